/*
 * Holds two layouts and lets m_portrait decide which one the operations read and change. Changes
 * to a single part mostly go through edit(), which finds the part by id, applies the change and
 * clamps the result, after which the caller emits changed(). Drags keep an anchor from their first
 * event until endDrag() and work out each new position or size from it. load() fills the model
 * from the rig, and save() is the only place that writes back to it.
 */
#include "editor/LayoutEditorModel.h"

#include "board/BoardModel.h"
#include "rig/Rig.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zf {

namespace {

using Kind = LayoutPart::Kind;

// Size in screen pixels and starting text of a new part; add() overrides the width for a header.
struct Default {
    qint64 w;
    qint64 h;
    const char* text;
};

Default defaultFor(Kind kind)
{
    switch (kind) {
    case Kind::header:
        return {320, 26, "GoPro Status"};
    case Kind::frame:
        return {150, 110, ""};
    case Kind::name:
        return {120, 16, ""};
    case Kind::picture:
        return {144, 81, ""};
    case Kind::dot:
        return {16, 16, ""};
    case Kind::status:
        return {130, 64, ""};
    case Kind::text:
        return {120, 16, "Label"};
    case Kind::signal:
        return {44, 16, ""};
    }
    // Reached by a kind that has no case above, which then gets a small square without text.
    return {16, 16, ""};
}

// Stored layouts are outside input: positions may be anywhere in the 64-bit range.
qint64 plus(qint64 a, qint64 b)
{
    qint64 result = 0;
    // A sum can only overflow in the direction of b, so b's sign picks the end of the range: the
    // maximum plus 2 stays at the maximum.
    if (__builtin_add_overflow(a, b, &result))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return result;
}

qint64 minus(qint64 a, qint64 b)
{
    qint64 result = 0;
    // As in plus(), but subtracting a negative b is what overflows upwards.
    if (__builtin_sub_overflow(a, b, &result))
        return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return result;
}

// Whole screen pixels of a drag, the fraction dropped; absent for a translation that is no number.
std::optional<qint64> pixels(double points, double scale)
{
    const double value = points / scale;
    // A zero scale gives infinity or NaN and fails the first test; the second rejects negative
    // scales. At scale 2, 5 points are 2.5 and become 2, and -5 become -2.
    if (!std::isfinite(value) || !(scale > 0))
        return std::nullopt;
    // Far beyond any screen, and safely inside the integer range.
    constexpr double limit = 1e12;
    return static_cast<qint64>(std::trunc(std::clamp(value, -limit, limit)));
}

qint64 snapped(qint64 value)
{
    // Rounds towards zero, since % takes the sign of the value: 7 becomes 6 and -7 becomes -6.
    return value - value % LayoutEditorModel::snap;
}

qint64 draggedSize(qint64 n)
{
    // Clears the lowest bit, so 7 becomes 6, and never goes below 4, even when the handle is
    // dragged past the opposite edge. The mask fits a snap of 2 and has to change along with it.
    return n < 5 ? 4 : n & ~qint64{1};
}

} // namespace

LayoutEditorModel::LayoutEditorModel(CYDLayout landscape, CYDLayout portrait, bool showPortrait,
                                     QObject* parent)
    : QObject(parent), m_landscape(std::move(landscape)), m_portraitLayout(std::move(portrait)),
      m_portrait(showPortrait)
{
    // Each layout is saved under its own flag; a flag read wrongly from storage would otherwise
    // make one orientation overwrite the other.
    m_landscape.portrait = false;
    m_portraitLayout.portrait = true;
}

std::unique_ptr<LayoutEditorModel> LayoutEditorModel::load(Rig& rig, const QString& cydID)
{
    // The board may be absent, in which case the landscape layout is shown.
    const BoardModel* board = rig.board(cydID);
    return std::make_unique<LayoutEditorModel>(rig.layout(cydID, false), rig.layout(cydID, true),
                                               board && board->screenPortrait());
}

void LayoutEditorModel::save(Rig& rig, const QString& cydID) const
{
    rig.setLayout(m_landscape, cydID);
    rig.setLayout(m_portraitLayout, cydID);
    rig.sendLayout(cydID);
}

QStringList LayoutEditorModel::cameraChoices(const Rig& rig, const QString& cydID)
{
    // Two lists keep the rig's order within each group.
    QStringList own;
    QStringList others;
    for (const CameraConfig& config : rig.cameras())
        (config.id == cydID ? own : others).append(config.id);
    return own + others;
}

void LayoutEditorModel::setPortrait(bool portrait)
{
    if (portrait == m_portrait)
        return;
    m_portrait = portrait;
    // The selected id belongs to the layout being left.
    m_selected.reset();
    emit changed();
}

void LayoutEditorModel::setLayout(CYDLayout layout)
{
    // Whatever flag the caller's layout carries is replaced, so the slot and its flag stay in
    // agreement.
    layout.portrait = m_portrait;
    shown() = std::move(layout);
    emit changed();
}

void LayoutEditorModel::setSelected(const std::optional<QUuid>& id)
{
    // Only a part of the shown layout can be selected.
    const std::optional<QUuid> value = index(id) ? id : std::nullopt;
    // Setting the same selection again emits nothing, so a listener that sets it in answer to
    // changed() does not loop.
    if (value == m_selected)
        return;
    m_selected = value;
    emit changed();
}

// The result is a position in the shown layout's parts and holds only until that list or the
// orientation changes.
std::optional<qsizetype> LayoutEditorModel::index(const std::optional<QUuid>& id) const
{
    if (!id)
        return std::nullopt;
    const auto& parts = layout().parts;
    const auto it = std::find_if(parts.begin(), parts.end(),
                                 [&](const LayoutPart& part) { return part.id == *id; });
    if (it == parts.end())
        return std::nullopt;
    return it - parts.begin();
}

// Looks the id up on each call and returns a copy, so the result is empty once the part is gone
// and does not follow later edits.
std::optional<LayoutPart> LayoutEditorModel::selectedPart() const
{
    const auto i = index(m_selected);
    if (!i)
        return std::nullopt;
    return layout().parts[static_cast<size_t>(*i)];
}

// Emits nothing itself: callers emit changed() afterwards, most of them only when this returns
// true. Clamping comes after the change, so the callback may set values that lie off the screen.
template <typename Edit> bool LayoutEditorModel::edit(const QUuid& id, Edit&& change)
{
    const auto i = index(id);
    if (!i)
        return false;
    LayoutPart& part = shown().parts[static_cast<size_t>(*i)];
    change(part);
    part.clamp(screenWidth(), screenHeight());
    return true;
}

void LayoutEditorModel::move(const QUuid& id, QSizeF translation, double scale)
{
    const auto i = index(id);
    const auto dx = pixels(translation.width(), scale);
    const auto dy = pixels(translation.height(), scale);
    if (!i || !dx || !dy)
        return;
    // The first event of a drag records where the part stood. Later ones add the total translation
    // to that anchor, so dropped fractions do not pile up and a part held at the screen edge
    // follows the pointer back correctly. From x 10 at scale 2, 7 points give 10 + 3 = 13, snapped
    // to 12; 9 points give 14.
    if (!m_moveStart || m_moveStart->id != id) {
        const LayoutPart& part = layout().parts[static_cast<size_t>(*i)];
        m_moveStart = MoveAnchor{id, part.x, part.y};
        m_selected = id;
    }
    const MoveAnchor anchor = *m_moveStart;
    edit(id, [&](LayoutPart& part) {
        part.x = snapped(plus(anchor.x, *dx));
        part.y = snapped(plus(anchor.y, *dy));
    });
    emit changed();
}

void LayoutEditorModel::resize(const QUuid& id, QSizeF translation, double scale)
{
    const auto i = index(id);
    const auto dx = pixels(translation.width(), scale);
    const auto dy = pixels(translation.height(), scale);
    if (!i || !dx || !dy)
        return;
    if (!m_sizeStart || m_sizeStart->id != id) {
        const LayoutPart& part = layout().parts[static_cast<size_t>(*i)];
        m_sizeStart = SizeAnchor{id, part.w, part.h};
        m_selected = id;
    }
    const SizeAnchor anchor = *m_sizeStart;
    const qint64 screenW = screenWidth();
    const qint64 screenH = screenHeight();
    edit(id, [&](LayoutPart& part) {
        // Each size is cut to the room left beyond the part's corner. On a screen 320 wide, a part
        // at x 300 that was 16 wide and is dragged by 10 pixels would be 26 but stops at 20.
        part.w = std::min(draggedSize(plus(anchor.w, *dx)), minus(screenW, part.x));
        part.h = std::min(draggedSize(plus(anchor.h, *dy)), minus(screenH, part.y));
    });
    emit changed();
}

void LayoutEditorModel::nudge(const QUuid& id, int stepsX, int stepsY)
{
    // Onto the snapping grid in the direction of travel, then whole steps along it.
    const auto along = [](qint64 value, int steps) {
        // An axis without steps keeps its value, even when that is off the grid.
        if (steps == 0)
            return value;
        // The double modulo keeps the offset from being negative: -3 gives 1, not -1.
        const qint64 offset = ((value % snap) + snap) % snap;
        // Starts from the grid line behind the direction of travel, so the first step lands on the
        // next line ahead. From 5, one step right starts at 4 and gives 6; one step left starts at
        // 6 and gives 4.
        const qint64 start = steps > 0 || offset == 0 ? value - offset : value - offset + snap;
        return plus(start, static_cast<qint64>(steps) * snap);
    };
    if (edit(id, [&](LayoutPart& part) {
            part.x = along(part.x, stepsX);
            part.y = along(part.y, stepsY);
        }))
        emit changed();
}

// move() and resize() take a new anchor only when none is held or the id differs, so without this
// call a second drag of the same part would start from the first one's origin.
void LayoutEditorModel::endDrag()
{
    m_moveStart.reset();
    m_sizeStart.reset();
}

void LayoutEditorModel::add(LayoutPart::Kind kind, const std::optional<QString>& camera)
{
    if (atPartLimit())
        return;
    const Default size = defaultFor(kind);
    const qint64 screenW = screenWidth();
    const qint64 screenH = screenHeight();
    // Centred on the screen: a frame 150 wide on a screen of 320 starts at x 85. The camera is
    // dropped for kinds that do not follow one.
    LayoutPart part = LayoutPart::make(
        kind, LayoutPart::followsCamera(kind) ? camera : std::nullopt, (screenW - size.w) / 2,
        (screenH - size.h) / 2, size.w, size.h, QString::fromUtf8(size.text));
    if (kind == Kind::header) {
        part.w = screenW;
        part.x = 0;
        part.y = 0;
    }
    part.clamp(screenW, screenH);
    // Read before the part is moved into the list; being last there, the new part is drawn on top.
    m_selected = part.id;
    shown().parts.push_back(std::move(part));
    emit changed();
}

void LayoutEditorModel::remove(const QUuid& id)
{
    auto& parts = shown().parts;
    std::erase_if(parts, [&](const LayoutPart& part) { return part.id == id; });
    // Stays after the erase, because id may be a reference to the value inside m_selected. The
    // selection is cleared whichever part was removed.
    m_selected.reset();
    emit changed();
}

void LayoutEditorModel::duplicate(const QUuid& id)
{
    const auto i = index(id);
    if (!i || atPartLimit())
        return;
    auto& parts = shown().parts;
    LayoutPart copy = parts[static_cast<size_t>(*i)];
    // Lookups stop at the first part with a matching id, so a copy with the old id could not be
    // edited on its own.
    copy.id = QUuid::createUuid();
    copy.x = plus(copy.x, 8);
    copy.y = plus(copy.y, 8);
    copy.clamp(screenWidth(), screenHeight());
    m_selected = copy.id;
    // Placed directly after the original, so the copy is drawn just above it and still below the
    // parts that covered it.
    parts.insert(parts.begin() + *i + 1, std::move(copy));
    emit changed();
}

void LayoutEditorModel::reorder(const QUuid& id, int step)
{
    const auto i = index(id);
    if (!i)
        return;
    auto& parts = shown().parts;
    const qsizetype last = static_cast<qsizetype>(parts.size()) - 1;
    // j is the final position, limited to the ends of the list. With three parts, moving index 1
    // by +1 gives 2: the erase leaves two parts and the insert at 2 appends. Index 2 by +1 stays
    // at 2 and emits nothing.
    const qsizetype j = std::max<qsizetype>(0, std::min<qsizetype>(*i + step, last));
    if (j == *i)
        return;
    LayoutPart part = std::move(parts[static_cast<size_t>(*i)]);
    parts.erase(parts.begin() + *i);
    parts.insert(parts.begin() + j, std::move(part));
    emit changed();
}

void LayoutEditorModel::applyPreset(CYDLayout::Preset preset, const QStringList& cameras,
                                    const std::optional<QString>& selfCamera)
{
    // The preset is built for the current orientation, so its flag needs no correction as in
    // setLayout().
    shown() = CYDLayout::preset(preset, cameras, m_portrait, selfCamera);
    m_selected.reset();
    emit changed();
}

void LayoutEditorModel::setCamera(const QUuid& id, const std::optional<QString>& camera)
{
    // An empty id is stored as no camera, leaving one form of "none" for code that tests cameraID.
    const std::optional<QString> value =
        camera && !camera->isEmpty() ? camera : std::optional<QString>();
    if (edit(id, [&](LayoutPart& part) {
            if (LayoutPart::followsCamera(part.kind))
                part.cameraID = value;
        }))
        emit changed();
}

void LayoutEditorModel::setText(const QUuid& id, const QString& text)
{
    const QString value = CYDLayout::leadingCharacters(text, maxTextLength);
    if (edit(id, [&](LayoutPart& part) {
            // Other kinds keep their text, but edit() still succeeds for them and changed() is
            // emitted.
            if (LayoutPart::hasText(part.kind))
                part.text = value;
        }))
        emit changed();
}

// The value goes in as typed, odd numbers included, and edit() then clamps the part, so a caller
// showing the number has to read it back.
void LayoutEditorModel::setNumber(const QUuid& id, Field field, qint64 value)
{
    if (edit(id, [&](LayoutPart& part) {
            switch (field) {
            case Field::x:
                part.x = value;
                break;
            case Field::y:
                part.y = value;
                break;
            case Field::w:
                part.w = value;
                break;
            case Field::h:
                part.h = value;
                break;
            }
        }))
        emit changed();
}

bool LayoutEditorModel::atPartLimit() const
{
    // At or above the limit, so a loaded layout that already exceeds it blocks add() and
    // duplicate() too.
    return layout().parts.size() >= static_cast<size_t>(CYDLayout::maxParts);
}

// Only reports the state; add() and setCamera() do not consult it.
bool LayoutEditorModel::atCameraLimit() const
{
    return layout().cameraSlots().size() >= CYDLayout::maxCameras;
}

} // namespace zf
