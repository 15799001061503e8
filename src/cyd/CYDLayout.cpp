/*
 * Builds, sends and stores the screen layouts of the camera status board. preset() computes the
 * parts for a list of cameras through Builder, which works in pixels on a 320 by 240 screen, or
 * 240 by 320 in portrait. lines() turns the parts into the board's text protocol, where a camera
 * is a slot number; cameraSlots() gives the ids in slot order. encode() and decode() convert the
 * same parts to and from JSON, and decode() rejects the whole layout if one part is malformed.
 */
#include "cyd/CYDLayout.h"

#include <QHashFunctions>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace zf {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using Kind = LayoutPart::Kind;

// These titles are also the keys presetFromRaw compares with, so after a change to one, the old
// text no longer finds its preset.
QString CYDLayout::rawValue(Preset preset)
{
    switch (preset) {
    case Preset::one:
        return QStringLiteral("1 camera, full screen");
    case Preset::two:
        return QStringLiteral("2 cameras");
    case Preset::oneBigTwoSmall:
        return QStringLiteral("1 big + 2 small");
    case Preset::four:
        return QStringLiteral("4 in a grid");
    case Preset::six:
        return QStringLiteral("6 small (status only)");
    case Preset::list:
        return QStringLiteral("Status list (up to 8)");
    }
    return {};
}

std::optional<CYDLayout::Preset> CYDLayout::presetFromRaw(const QString& title)
{
    for (Preset preset : allPresets()) {
        if (rawValue(preset) == title) {
            return preset;
        }
    }
    return std::nullopt;
}

const std::vector<CYDLayout::Preset>& CYDLayout::allPresets()
{
    static const std::vector<Preset> presets{Preset::one,  Preset::two, Preset::oneBigTwoSmall,
                                             Preset::four, Preset::six, Preset::list};
    return presets;
}

int CYDLayout::maxCameraCount(Preset preset)
{
    switch (preset) {
    case Preset::one:
        return 1;
    case Preset::two:
        return 2;
    case Preset::oneBigTwoSmall:
        return 3;
    case Preset::four:
        return 4;
    case Preset::six:
        return 6;
    case Preset::list:
        return 8;
    }
    return 0;
}

QStringList CYDLayout::cameraSlots() const
{
    QStringList slotIDs;
    for (const LayoutPart& part : parts) {
        // Slots follow the first appearance of each camera among the parts, so parts for cameras
        // B, A, B give B slot 0 and A slot 1. Reordering parts can therefore renumber the slots.
        if (part.cameraID && !slotIDs.contains(*part.cameraID)) {
            slotIDs.append(*part.cameraID);
            if (slotIDs.size() == maxCameras) {
                break;
            }
        }
    }
    return slotIDs;
}

QString CYDLayout::leadingCharacters(const QString& text, int count)
{
    // Cuts between grapheme clusters, so an emoji with modifiers is kept whole or dropped whole
    // and never split into broken halves.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // The text has fewer than count characters, so nothing needs cutting; an empty text also
        // ends here.
        if (next < 0) {
            return text;
        }
        end = next;
    }
    return text.left(end);
}

QStringList CYDLayout::lines(const QString& selfCameraID, const QStringList& slotIDs) const
{
    Q_UNUSED(selfCameraID)
    QStringList out;
    out.append(portrait ? QStringLiteral("LAYOUT BEGIN P") : QStringLiteral("LAYOUT BEGIN"));
    // Parts beyond maxParts are left out of the message but stay in the layout.
    const auto sent = std::min<size_t>(parts.size(), maxParts);
    for (size_t i = 0; i < sent; ++i) {
        const LayoutPart& part = parts[i];
        // The board gets -1 for a part without a camera, and also for one whose camera is not in
        // slotIDs.
        const qsizetype slot = part.cameraID ? slotIDs.indexOf(*part.cameraID) : -1;
        QString line = QStringLiteral("EL %1 %2 %3 %4 %5 %6")
                           .arg(LayoutPart::rawValue(part.kind))
                           .arg(slot)
                           .arg(part.x)
                           .arg(part.y)
                           .arg(part.w)
                           .arg(part.h);
        if (LayoutPart::hasText(part.kind)) {
            // The board reads one line per part, so a label must stay on it.
            QString label = part.text;
            label.replace(QLatin1Char('\n'), QLatin1Char(' '));
            if (!label.isEmpty()) {
                // The label is added after all arg() calls, so a "%1" typed in it is not taken for
                // a placeholder.
                line += QLatin1Char(' ') + leadingCharacters(label, 60);
            }
        }
        out.append(line);
    }
    out.append(QStringLiteral("LAYOUT END"));
    return out;
}

namespace {

// Collects the parts of one preset. W and H are the screen size that each part is clamped to, and
// self is the camera that gets a signal part in place of the dot when its panel is wide enough.
struct Builder {
    qint64 W;
    qint64 H;
    std::optional<QString> self;
    CYDLayout layout;

    void add(Kind kind, const std::optional<QString>& cam, qint64 x, qint64 y, qint64 w, qint64 h)
    {
        LayoutPart part = LayoutPart::make(kind, cam, x, y, w, h);
        part.clamp(W, H);
        layout.parts.push_back(std::move(part));
    }

    // Draws one camera's box: a frame, a title row with name and dot or signal, then picture and
    // status side by side in a wide panel or stacked in a narrow one. The frame goes in first, and
    // the rest are placed inside it.
    void panel(const QString& cam, qint64 x, qint64 y, qint64 w, qint64 h)
    {
        add(Kind::frame, cam, x, y, w, h);
        const qint64 g = h < 150 ? 12 : 18;
        const bool bigSelf = self && *self == cam && w >= 120;
        // The name stops short of what stands to its right: at x + w - 56 before the signal at x +
        // w - 50, or at x + w - 24 before the dot at x + w - 20.
        add(Kind::name, cam, x + 6, y + 5, bigSelf ? w - 62 : w - 30, g);
        if (bigSelf) {
            add(Kind::signal, cam, x + w - 50, y + 5, 42, g);
        } else {
            add(Kind::dot, cam, x + w - 20, y + 5, 14, 14);
        }
        // The halving is in whole numbers: a 157 by 105 panel needs a width of 315 / 2 = 157 and
        // just counts as wide, while 316 by 212 needs 318 and is stacked.
        const bool wide = w >= (3 * h) / 2 && h >= 100;
        if (wide) {
            // The picture takes 11/20 of the inner width at 16:9, as far as the height allows. For
            // 157 by 105, pw is 141 * 11 / 20 = 77 and ph is the smaller of 79 and 43; the status
            // gets the remaining 62 pixels of width.
            const qint64 pw = ((w - 16) * 11) / 20;
            const qint64 ph = std::min(h - g - 14, (pw * 9) / 16);
            add(Kind::picture, cam, x + 5, y + g + 9, pw, ph);
            add(Kind::status, cam, x + pw + 11, y + g + 9, w - pw - 18, h - g - 14);
        } else {
            // From a height of 170 on, 76 pixels are kept free for the status below the picture.
            // At h = 212 the limit is 118, so the status starts at y + 148 and its 64 rows end
            // exactly at the frame's bottom.
            const qint64 limit = h < 170 ? h - g - 12 : h - g - 76;
            const qint64 ph = std::min(((w - 10) * 9) / 16, limit);
            // In a low panel the limit can get tiny or negative: at h = 40 it is 16, and the
            // picture is left out.
            if (ph > 19) {
                add(Kind::picture, cam, x + 5, y + g + 9, w - 10, ph);
            }
            if (h >= 170) {
                add(Kind::status, cam, x + 8, y + 30 + ph, w - 16, 64);
            }
        }
    }
};

} // namespace

CYDLayout CYDLayout::preset(Preset preset, const QStringList& cameras, bool portrait,
                            const std::optional<QString>& selfCamera)
{
    Builder b{portrait ? 240 : 320, portrait ? 320 : 240, selfCamera, {}};
    b.layout.portrait = portrait;
    const qint64 W = b.W;
    // The height below the 24-pixel header, less small margins: 212 in landscape and 292 in
    // portrait.
    const qint64 A = b.H - 28;
    b.add(Kind::header, std::nullopt, 0, 0, W, 24);
    // Relies on the header being the part just added, so no other add() may come between.
    b.layout.parts.back().text = QStringLiteral("GoPro Status");

    // Surplus cameras are ignored, and with none the layout is just the header.
    const qint64 n = std::min<qint64>(cameras.size(), maxCameraCount(preset));
    for (qint64 j = 0; j < n; ++j) {
        const QString& cam = cameras.at(j);
        switch (preset) {
        case Preset::one:
            b.panel(cam, 2, 26, W - 4, A);
            break;
        case Preset::two:
            if (portrait) {
                b.panel(cam, 2, 26 + j * (A / 2 + 1), 236, A / 2 - 1);
            } else {
                // Panels start at x = 2 and 161 and are 157 wide, which leaves a gap of 2 pixels
                // and ends at 318.
                b.panel(cam, 2 + 159 * j, 26, 157, A);
            }
            break;
        case Preset::oneBigTwoSmall:
            if (portrait) {
                // The big panel takes 3/5 of the height: e is 175, so it ends at 201, and the two
                // small ones run from 203 to 318, whatever e is.
                const qint64 e = (3 * A) / 5;
                if (j == 0) {
                    b.panel(cam, 2, 26, 236, e);
                } else {
                    b.panel(cam, 2 + 119 * (j - 1), e + 28, 117, 290 - e);
                }
            } else if (j == 0) {
                b.panel(cam, 2, 26, 210, A);
            } else {
                b.panel(cam, 214, 26 + 107 * (j - 1), 104, 105);
            }
            break;
        case Preset::four: {
            const qint64 d = (W - 4) / 2;
            // Odd j goes to the right column, and j / 2 is the row. In landscape d is 158, so j =
            // 3 lands at x 161, y 133 with a size of 157 by 105.
            b.panel(cam, j % 2 == 1 ? d + 3 : 2, 26 + (j / 2) * (A / 2 + 1), d - 1, A / 2 - 1);
            break;
        }
        case Preset::six: {
            const qint64 columns = portrait ? 2 : 3;
            const qint64 rows = portrait ? 3 : 2;
            const qint64 d = (W - 4) / columns;
            const qint64 e = A / rows;
            // Cells fill row by row. In landscape d is 105 and e is 106, so j = 5 gives column 2
            // and row 1, with cx 210 and cy 132.
            const qint64 cx = (j % columns) * d;
            const qint64 cy = 26 + (j / columns) * e;
            b.add(Kind::frame, cam, cx + 2, cy, d - 2, e - 2);
            b.add(Kind::name, cam, cx + 7, cy + 5, d - 26, 12);
            b.add(Kind::dot, cam, cx + d - 18, cy + 4, 14, 14);
            b.add(Kind::status, cam, cx + 7, cy + 22, d - 12, e - 28);
            break;
        }
        case Preset::list: {
            // The height is shared among the cameras: eight in landscape get 212 / 8 = 26 rows
            // each, and the last one starts at 208. The loop runs only when n is at least 1.
            const qint64 r = n >= 2 ? std::max<qint64>(26, A / n) : A;
            const qint64 y = 26 + j * r;
            b.add(Kind::dot, cam, 4, y + 4, 14, 14);
            b.add(Kind::name, cam, 24, y + 2, portrait ? 110 : 154, 18);
            // With few cameras a row is higher than the status needs, so it stops at 64: three in
            // landscape have r = 70.
            b.add(Kind::status, cam, portrait ? 136 : 180, y, portrait ? 100 : 136,
                  std::min<qint64>(r, 64));
            break;
        }
        }
    }
    return b.layout;
}

namespace {

std::string toStd(const QString& text)
{
    return text.toStdString();
}

QString toQString(const Json& value)
{
    // get_ref throws if the value is not a string, so callers must check is_string first.
    return QString::fromStdString(value.get_ref<const std::string&>());
}

std::optional<qint64> readInt64(const Json& value)
{
    // Must come first, because is_number_integer is also true for unsigned values. Numbers from
    // 2^63 on don't fit and are refused instead of wrapping to negative; fractions fail both
    // tests.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(u);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

std::optional<QUuid> readUuid(const Json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString text = toQString(value);
    // QUuid also reads the form in braces, which has 38 characters; the length check leaves only
    // the plain form.
    if (text.size() != 36) {
        return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // fromString gives a null id for unreadable text as well as for the all-zero id, so the text
    // has to tell them apart.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000")) {
        return std::nullopt;
    }
    return id;
}

std::optional<LayoutPart> partFromJson(const Json& o)
{
    if (!o.is_object()) {
        return std::nullopt;
    }
    auto field = [&o](const char* key) -> const Json* {
        const auto it = o.find(key);
        return it == o.end() ? nullptr : &*it;
    };
    const Json* id = field("id");
    const Json* kind = field("kind");
    const Json* text = field("text");
    if (!id || !kind || !text || !kind->is_string() || !text->is_string()) {
        return std::nullopt;
    }
    LayoutPart part;
    const auto uuid = readUuid(*id);
    const auto k = LayoutPart::kindFromRaw(toQString(*kind));
    if (!uuid || !k) {
        return std::nullopt;
    }
    part.id = *uuid;
    part.kind = *k;
    part.text = toQString(*text);
    // A missing cameraID and a null one both mean no camera, but any other type rejects the part.
    // Unlike it, id, kind, text and the four numbers are required.
    if (const Json* cam = field("cameraID"); cam && !cam->is_null()) {
        if (!cam->is_string()) {
            return std::nullopt;
        }
        part.cameraID = toQString(*cam);
    }
    const std::pair<const char*, qint64*> numbers[] = {
        {"x", &part.x}, {"y", &part.y}, {"w", &part.w}, {"h", &part.h}};
    for (const auto& [key, target] : numbers) {
        const Json* v = field(key);
        const auto n = v ? readInt64(*v) : std::nullopt;
        if (!n) {
            return std::nullopt;
        }
        *target = *n;
    }
    return part;
}

OrderedJson partToJson(const LayoutPart& part)
{
    OrderedJson o = OrderedJson::object();
    o["id"] = toStd(part.id.toString(QUuid::WithoutBraces).toUpper());
    o["kind"] = toStd(LayoutPart::rawValue(part.kind));
    // The key is left out when there is no camera, which partFromJson reads back as none.
    if (part.cameraID) {
        o["cameraID"] = toStd(*part.cameraID);
    }
    o["x"] = static_cast<std::int64_t>(part.x);
    o["y"] = static_cast<std::int64_t>(part.y);
    o["w"] = static_cast<std::int64_t>(part.w);
    o["h"] = static_cast<std::int64_t>(part.h);
    o["text"] = toStd(part.text);
    return o;
}

} // namespace

QByteArray CYDLayout::encode() const
{
    OrderedJson o = OrderedJson::object();
    OrderedJson list = OrderedJson::array();
    for (const LayoutPart& part : parts) {
        list.push_back(partToJson(part));
    }
    o["parts"] = std::move(list);
    o["portrait"] = portrait;
    // The replace handler puts a replacement character where a string is not valid UTF-8, where
    // the default handler would throw. The indent of -1 keeps everything on one line.
    return QByteArray::fromStdString(o.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<CYDLayout> CYDLayout::decode(const QByteArray& json)
{
    // The parser takes a NUL byte for the end of the text and would accept whatever follows it;
    // raw NULs are never valid JSON.
    if (json.contains('\0')) {
        return std::nullopt;
    }
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next check
    // catches.
    const Json value = Json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return std::nullopt;
    }
    CYDLayout layout;
    // A missing or null key keeps the default, so "{}" decodes to a layout without parts; a value
    // of the wrong type is an error.
    if (const auto it = value.find("portrait"); it != value.end() && !it->is_null()) {
        if (!it->is_boolean()) {
            return std::nullopt;
        }
        layout.portrait = it->get<bool>();
    }
    if (const auto it = value.find("parts"); it != value.end() && !it->is_null()) {
        if (!it->is_array()) {
            return std::nullopt;
        }
        layout.parts.reserve(it->size());
        for (const Json& element : *it) {
            auto part = partFromJson(element);
            if (!part) {
                return std::nullopt;
            }
            layout.parts.push_back(std::move(*part));
        }
    }
    return layout;
}

size_t qHash(const CYDLayout& layout, size_t seed) noexcept
{
    size_t h = qHashMulti(seed, layout.portrait);
    for (const LayoutPart& part : layout.parts) {
        // Each step seeds the next, so the order of the parts counts, as it does on the screen and
        // in the slot numbers.
        h = qHashMulti(h, zf::qHash(part, seed));
    }
    return h;
}

} // namespace zf
