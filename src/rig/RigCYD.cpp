/*
 * Keeps the screen layouts of CYD boards and sends those boards the layouts, names and camera
 * status they show. A layout comes from m_layouts, then from the store, and failing both from a
 * preset. The slot order that slotIDs builds from both orientations numbers the cameras on the
 * wire, so layout, name and status lines must all take their numbers from it. Layouts and menus
 * are written straight to the port, while the repeated status feed is held to a backlog limit per
 * board and may be skipped.
 */
#include "board/BoardModel.h"
#include "catalog/CameraName.h"
#include "catalog/GoProModels.h"
#include "cyd/CYDMenu.h"
#include "platform/Store.h"
#include "rig/Rig.h"
#include "rig/StoredJson.h"
#include "serial/SerialPort.h"

#include <QPointer>

#include <algorithm>
#include <climits>

namespace zf {

namespace {

// Both orientations share one map: id "A1" is held as "A1" for landscape and "A1|P" for portrait.
QString cacheKey(const QString& cydID, bool portrait)
{
    return portrait ? cydID + QStringLiteral("|P") : cydID;
}

// The prefixes must match those follow() tests in RigFollow.cpp, or a layout saved in one window
// is not picked up by the others.
QString storeKey(const QString& cydID, bool portrait)
{
    return (portrait ? QStringLiteral("cydlayoutP.") : QStringLiteral("cydlayout.")) + cydID;
}

// nullopt stands for a missing entry as well as one that can't be decoded; setLayout has to test
// isValid() to tell them apart.
std::optional<CYDLayout> storedLayout(const QVariant& stored)
{
    const std::optional<QByteArray> json = storedJson(stored);
    return json ? CYDLayout::decode(*json) : std::nullopt;
}

// One line on the wire: a name or label holding a line break would otherwise split it in two.
QByteArray wireLine(QString line)
{
    for (QChar& c : line) {
        if (isLineBreak(c))
            c = u' ';
    }
    return line.toUtf8() + '\n';
}

QByteArray wireLines(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += wireLine(line);
    return bytes;
}

char flag(bool value)
{
    return value ? '1' : '0';
}

// Slot 2 with everything on except recording, in mode "Video", gives "CST 2 WIFI=1 CAM=1 REC=0
// MODE=Video LINK=1".
QString statusLine(int slot, bool wifi, bool cam, bool rec, const QString& mode, bool link)
{
    // One multi-argument arg(): a marker such as "%6" in the board's mode text stays as it is.
    const auto bit = [](bool value) { return QString(QLatin1Char(flag(value))); };
    return QStringLiteral("CST %1 WIFI=%2 CAM=%3 REC=%4 MODE=%5 LINK=%6")
        .arg(QString::number(slot), bit(wifi), bit(cam), bit(rec), mode, bit(link));
}

// Clamps instead of narrowing blindly: 3,000,000,000 becomes 2,147,483,647 and doesn't wrap to a
// negative size.
int pixels(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

} // namespace

void Rig::writeDirect(BoardModel& board, const QStringList& lines)
{
    // The lines of one call go out as one write: nothing can come between them, and the
    // connection cannot change while this runs on the GUI thread.
    if (board.connected() && !lines.isEmpty())
        board.port().send(wireLines(lines));
}

// Drops the whole batch when too many bytes are still waiting for this board. Nothing is queued
// for later, which is acceptable because updateCYD builds the complete state anew each time. The
// limit is tested before the new bytes are added, so one batch may carry the count past it.
void Rig::sendFeed(BoardModel& board, const QString& cydID, const QStringList& lines)
{
    if (!board.connected() || lines.isEmpty())
        return;
    // The counter is shared with the send callbacks, so one that runs after dropControllers has
    // erased this entry still has a valid counter to subtract from.
    std::shared_ptr<qsizetype>& backlog = m_feedBacklog[cydID];
    if (!backlog)
        backlog = std::make_shared<qsizetype>(0);
    if (*backlog >= feedBacklogLimit)
        return;
    const QByteArray bytes = wireLines(lines);
    *backlog += bytes.size();
    // The bytes are counted before the send, so the callback can only take off what was already
    // added.
    board.port().send(bytes, [backlog, size = bytes.size()] { *backlog -= size; });
}

CYDLayout Rig::layout(const QString& cydID, bool portrait)
{
    return cachedLayout(cydID, portrait);
}

// The result refers to an element of m_layouts, so use it before anything can change that map;
// layout() hands out a copy instead.
const CYDLayout& Rig::cachedLayout(const QString& cydID, bool portrait)
{
    const QString key = cacheKey(cydID, portrait);
    if (const auto it = m_layouts.constFind(key); it != m_layouts.constEnd())
        return *it;

    // Filling the cache changes nothing a view shows, so no change is announced here.
    if (auto stored = storedLayout(m_services.store.value(storeKey(cydID, portrait))))
        return *m_layouts.insert(key, std::move(*stored));
    // With a peer the list is peer, then this CYD, and the preset is "two"; alone, the CYD gets
    // preset "one". The preset is cached but not written to the store.
    QStringList cameras;
    if (const auto peer = peerCamera(cydID))
        cameras.append(peer->id);
    cameras.append(cydID);
    return *m_layouts.insert(key, CYDLayout::preset(cameras.size() == 2 ? CYDLayout::Preset::two
                                                                        : CYDLayout::Preset::one,
                                                    cameras, portrait, cydID));
}

// The cache is replaced first, so this window uses the new layout even when encoding gives empty
// JSON and nothing is stored.
void Rig::setLayout(const CYDLayout& layout, const QString& cydID)
{
    m_layouts.insert(cacheKey(cydID, layout.portrait), layout);
    const QByteArray json = layout.encode();
    if (!json.isEmpty()) {
        const QString key = storeKey(cydID, layout.portrait);
        // A stored layout that could not be read is kept before this one replaces it.
        if (const QVariant before = m_services.store.value(key);
            before.isValid() && !storedLayout(before)) {
            const QString kept = keepUnreadable(key, before);
            addLog(QStringLiteral("The stored ") +
                   (layout.portrait ? QStringLiteral("portrait") : QStringLiteral("landscape")) +
                   QStringLiteral(" screen layout of ") + displayName(cydID) +
                   QStringLiteral(" couldn't be read; it was kept as “") + kept +
                   QStringLiteral("”."));
        }
        m_services.store.setValue(key, json);
    }
    emit changed();
}

// A missing or unreadable entry leaves the current layout in place, and one equal to the cached
// layout causes neither a signal nor a send. When both orientations are saved in a row, the first
// call queues a send and the second only updates the cache, as the id is already in
// m_layoutsToSend.
void Rig::followLayout(const QString& cydID, bool portrait)
{
    std::optional<CYDLayout> stored =
        storedLayout(m_services.store.value(storeKey(cydID, portrait)));
    if (!stored)
        return;
    const QString key = cacheKey(cydID, portrait);
    if (const auto it = m_layouts.constFind(key); it != m_layouts.constEnd() && *it == *stored)
        return;
    m_layouts.insert(key, std::move(*stored));
    emit changed();

    // A CYD open in this window gets what the other window saved; both orientations in one go.
    const BoardModel* found = board(cydID);
    if (!found || !found->connected() || m_layoutsToSend.contains(cydID))
        return;
    m_layoutsToSend.insert(cydID);
    const QPointer<Rig> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, cydID] {
            if (!self)
                return;
            // Removed before sending, so that a layout arriving from here on can queue a send of
            // its own.
            self->m_layoutsToSend.remove(cydID);
            self->sendLayout(cydID);
        },
        Qt::QueuedConnection);
}

// The first visible uno wins wherever it stands in the list; otherwise the first other visible
// camera is taken, with hero7 cameras passed over. For the list CYD A, CYD B, uno C, the peer of A
// is C, and without C it is B.
std::optional<CameraConfig> Rig::peerCamera(const QString& cydID) const
{
    std::optional<CameraConfig> first;
    for (const CameraConfig& config : m_cameras) {
        if (!config.visible || config.id == cydID || config.kind == CameraKind::hero7)
            continue;
        if (config.kind == CameraKind::uno)
            return config;
        if (!first)
            first = config;
    }
    return first;
}

// Landscape cameras come first and portrait adds the ones not yet listed: a, b and b, c give a, b,
// c, so c has slot 2. Ids past maxCameras are cut off and get no slot.
QStringList Rig::slotIDs(const QString& cydID)
{
    QStringList ids = cachedLayout(cydID, false).cameraSlots();
    for (const QString& id : cachedLayout(cydID, true).cameraSlots()) {
        if (!ids.contains(id))
            ids.append(id);
    }
    if (ids.size() > CYDLayout::maxCameras)
        ids.resize(CYDLayout::maxCameras);
    return ids;
}

// The layouts must go out before the names and status, which refer to their slots. SELF carries
// the CYD's own slot, or -1 when it has none.
void Rig::sendLayout(const QString& cydID)
{
    const QPointer<BoardModel> found(board(cydID));
    if (!found || !found->connected())
        return;
    // Taken now so the log line still has a name if the board is gone after updateCYDs().
    const QString name = found->displayName();
    const QStringList ids = slotIDs(cydID);
    QStringList lines = cachedLayout(cydID, false).lines(cydID, ids);
    lines += cachedLayout(cydID, true).lines(cydID, ids);
    lines.append(QStringLiteral("SELF %1").arg(ids.indexOf(cydID)));
    writeDirect(*found, lines);
    const QPointer<Rig> self(this);
    updateCYDs();
    if (!self)
        return;
    addLog((found ? found->displayName() : name) + QStringLiteral(": screen layouts sent"));
}

// The model is read from the stored config, so callers have to update m_cameras before calling
// this.
void Rig::sendMenu(const QString& id)
{
    BoardModel* found = board(id);
    const auto camera = config(id);
    if (!found || !found->connected() || !camera)
        return;
    const GoProModel& model = GoProModels::model(camera->model);
    writeDirect(*found, CYDMenu::lines(model));
    addLog(found->displayName() + QStringLiteral(": settings menu sent (") + model.name +
           QLatin1Char(')'));
}

void Rig::updateCYD(BoardModel& cyd, const QString& cydID)
{
    const QStringList ids = slotIDs(cydID);
    QStringList lines;
    for (int i = 0; i < ids.size(); ++i) {
        const QString& id = ids[i];
        lines.append(QStringLiteral("CNAME %1 %2").arg(i).arg(displayName(id)));
        // The CYD's own slot gets a name but no status line.
        if (id == cydID)
            continue;
        if (const BoardModel* other = board(id)) {
            const CamStatus& status = other->status();
            lines.append(statusLine(i, status.wifi, status.cam, status.rec, status.mode,
                                    other->connected()));
        } else if (const Hero7Model* camera = hero7(id)) {
            // A Hero7 has one reachability value here, which fills WIFI, CAM and LINK alike.
            const bool reachable = camera->reachable();
            lines.append(statusLine(i, reachable, reachable, camera->recording(), camera->mode(),
                                    reachable));
        }
    }
    sendFeed(cyd, cydID, lines);
}

void Rig::updateCYDs()
{
    // Iterates over a copy, so a change to m_cameras during the loop can't invalidate the
    // iteration.
    for (const CameraConfig& config : std::vector<CameraConfig>(m_cameras)) {
        if (!config.visible || config.kind != CameraKind::cyd)
            continue;
        if (BoardModel* cyd = board(config.id); cyd && cyd->connected())
            updateCYD(*cyd, config.id);
    }
}

// A camera shown in two pictures yields two targets. The index counts all parts of the layout, not
// just pictures: if only the second part shows the camera, its target has index 1.
std::vector<CYDTarget> Rig::cydTargets(const QString& cameraID)
{
    std::vector<CYDTarget> targets;
    for (const CameraConfig& config : std::vector<CameraConfig>(m_cameras)) {
        if (!config.visible || config.kind != CameraKind::cyd)
            continue;
        BoardModel* cyd = board(config.id);
        if (!cyd || !cyd->connected())
            continue;
        const CYDLayout& shown = cachedLayout(config.id, cyd->screenPortrait());
        const auto count = std::min<std::size_t>(shown.parts.size(), CYDLayout::maxParts);
        for (std::size_t i = 0; i < count; ++i) {
            const LayoutPart& part = shown.parts[i];
            if (part.kind == LayoutPart::Kind::picture && part.cameraID == cameraID)
                targets.push_back({cyd, static_cast<int>(i), pixels(part.w), pixels(part.h)});
        }
    }
    return targets;
}

} // namespace zf
