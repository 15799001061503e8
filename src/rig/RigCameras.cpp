/*
 * Changes the camera list and brings the boards, Hero7 controllers and live views into line with
 * it. Edits are made in m_cameras and followed by camerasEdited(), and the controller with the
 * same id is then adjusted where the change concerns it. Controllers are looked up again after a
 * live view is stopped, since the earlier pointer may no longer hold. A removed board whose port
 * was open moves to m_retired and stays there until it reports that it is disconnected.
 */
#include "board/BoardModel.h"
#include "catalog/CameraName.h"
#include "catalog/GoProModels.h"
#include "firmware/FirmwareManager.h"
#include "rig/LiveManager.h"
#include "rig/Rig.h"
#include "serial/SerialPort.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <memory>

namespace zf {

void Rig::add(CameraKind kind, const std::optional<QString>& model)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    CameraConfig config = CameraConfig::defaults(id, kind);
    if (model)
        config.model = *model;

    const QString modelName = GoProModels::model(config.model).name;
    // Counted before the new camera joins the list: with two cameras of this model present, the
    // new one is called "#3".
    const auto sameModel =
        std::count_if(m_cameras.begin(), m_cameras.end(),
                      [&](const CameraConfig& c) { return c.model == config.model; });
    const QString name = sameModel > 0
                             ? modelName + QStringLiteral(" #") + QString::number(sameModel + 1)
                             : modelName;

    makeModel(config, name);
    if (BoardModel* madeBoard = board(id))
        madeBoard->setDisplayName(name);
    else if (Hero7Model* madeCamera = hero7(id))
        madeCamera->setDisplayName(name);

    m_cameras.push_back(config);
    camerasEdited();
    assignOutputPorts();
    refreshPorts();
    addLog(QStringLiteral("Added ") + name);
    if (isBoardKind(kind)) {
        FirmwareManager& firmware = m_services.firmware;
        firmware.build(config);
        addLog(QStringLiteral("Building ") + name +
               QStringLiteral("'s board firmware in the background…"));
        // The build ends out of sight: a failure gets a line of its own, with its reason.
        auto watch = std::make_shared<QMetaObject::Connection>();
        *watch =
            connect(&firmware, &FirmwareManager::changed, this, [this, &firmware, watch, config] {
                // The signal isn't tied to one camera, so each time the state of this config is
                // looked up. Queued and building mean keep waiting; whatever else comes ends the
                // watch. The connection sits in a shared pointer because the lambda needs it to
                // disconnect itself, yet it is known only once connect() has returned.
                const FirmwareState state = firmware.state(config);
                if (state.kind == FirmwareState::Kind::queued ||
                    state.kind == FirmwareState::Kind::building)
                    return;
                disconnect(*watch);
                // A camera removed while its firmware was building gets no failure line.
                if (state.kind != FirmwareState::Kind::failed || indexOf(config.id) < 0)
                    return;
                addLog(QStringLiteral("Couldn't build ") + displayName(config.id) +
                       QStringLiteral("'s board firmware: ") +
                       oneLineName(FirmwareFiles::prefix(state.message, 160)));
            });
    }
}

// Takes over a board whose port is closing and keeps it alive until its status callback finds it
// disconnected. Both callbacks are replaced, so the board no longer calls the handlers it had
// while in use.
void Rig::retire(std::unique_ptr<BoardModel> board)
{
    BoardModel* retired = board.get();
    const QPointer<Rig> rig(this);
    retired->onConnected = nullptr;
    retired->onStatus = [rig, retired] {
        if (!rig || retired->connected())
            return;
        // Not from inside the board's own callback.
        QMetaObject::invokeMethod(
            rig.data(),
            [rig, retired] {
                // The pointer is only compared, not followed, so a second queued call for the same
                // board simply finds nothing to erase.
                std::erase_if(rig->m_retired, [retired](const std::unique_ptr<BoardModel>& b) {
                    return b.get() == retired;
                });
            },
            Qt::QueuedConnection);
    };
    m_retired.push_back(std::move(board));
}

// Shuts down and releases whatever controller belongs to the id, without touching m_cameras;
// remove() and followCameras() take care of the list.
void Rig::dropControllers(const QString& id)
{
    bool portWasOpen = false;
    if (BoardModel* found = board(id)) {
        found->setUserDisconnected(true);
        // Has to be read before close(), as it decides below whether the board is retired or
        // destroyed at once.
        portWasOpen = found->port().isOpen();
        found->port().close();
    }
    if (Hero7Model* found = hero7(id))
        found->stopPolling();

    if (const auto it = m_boards.find(id); it != m_boards.end()) {
        // Moved out first, so erasing the map entry doesn't destroy the board. If it isn't
        // retired, it goes at the end of this block.
        std::unique_ptr<BoardModel> dropped = std::move(it->second);
        m_boards.erase(it);
        // Its close notice is still on the way and brings the "disconnected" line.
        if (portWasOpen && dropped)
            retire(std::move(dropped));
    }
    m_hero7s.erase(id);
    m_feedBacklog.erase(id);
}

void Rig::remove(const CameraConfig& config)
{
    // A copy, because config may refer to the very element of m_cameras that is erased below.
    const QString id = config.id;
    // The live view is stopped before the controller it may depend on goes away.
    live().stop(id);
    // Taken while the controller still exists; its "disconnected" line comes after this one.
    const QString removed = name(config);
    dropControllers(id);
    addLog(QStringLiteral("Removed ") + removed);

    const auto before = m_cameras.size();
    std::erase_if(m_cameras, [&id](const CameraConfig& c) { return c.id == id; });
    if (m_cameras.size() != before)
        camerasEdited();
}

// Looks for an equal config, not just an equal id, so an outdated copy moves nothing. The two
// places are swapped: moving a by 2 in a, b, c gives c, b, a.
void Rig::move(const CameraConfig& config, int offset)
{
    const auto it = std::find(m_cameras.begin(), m_cameras.end(), config);
    if (it == m_cameras.end())
        return;
    // Signed arithmetic lets index 0 with offset -1 become -1 and be refused, where an unsigned
    // index would wrap.
    const qint64 index = it - m_cameras.begin();
    const qint64 target = index + offset;
    if (target < 0 || target >= static_cast<qint64>(m_cameras.size()))
        return;
    std::swap(m_cameras[static_cast<std::size_t>(index)],
              m_cameras[static_cast<std::size_t>(target)]);
    camerasEdited();
}

// Hiding stops the live view and polling and closes the port. Showing restarts polling for a
// Hero7, but a board's port is not opened here.
void Rig::setVisible(const CameraConfig& config, bool visible)
{
    const QString id = config.id;
    const int index = indexOf(id);
    if (index < 0)
        return;
    m_cameras[static_cast<std::size_t>(index)].visible = visible;
    camerasEdited();
    if (!visible)
        live().stop(id);
    if (Hero7Model* found = hero7(id)) {
        if (visible)
            found->startPolling();
        else
            found->stopPolling();
    }
    if (BoardModel* found = board(id); found && !visible) {
        found->setUserDisconnected(true);
        found->port().close();
    }
}

// The config is changed first because sendMenu reads the model from it. A live view is stopped
// only when the new model uses a different API; a change within the same API leaves it running.
void Rig::setModel(const QString& id, const QString& model)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    m_cameras[static_cast<std::size_t>(index)].model = model;
    const CameraKind kind = m_cameras[static_cast<std::size_t>(index)].kind;
    camerasEdited();
    const GoProModel& catalogued = GoProModels::model(model);

    if (BoardModel* found = board(id)) {
        // Read before setApi() overwrites it, or the comparison below would never see a change.
        const GoProAPI before = found->api();
        found->setApi(catalogued.api);
        if (before != catalogued.api) {
            live().stop(id);
            if (BoardModel* still = board(id))
                still->sendGen();
        }
        if (kind == CameraKind::cyd)
            sendMenu(id);
    }
    if (Hero7Model* found = hero7(id)) {
        // The controller still holds the old model here, so this test must come before
        // setModelID().
        if (GoProModels::model(found->modelID()).api != catalogued.api)
            live().stop(id);
        if (Hero7Model* still = hero7(id))
            still->setModelID(model);
    }
    addLog(displayName(id) + QStringLiteral(" is now a ") + catalogued.name);
}

// Replaces the whole config, but applies only the baud rate and output settings to what is
// running. Changes of visibility or model need setVisible() or setModel(), which also adjust the
// controllers.
void Rig::update(const CameraConfig& config)
{
    const int index = indexOf(config.id);
    if (index < 0)
        return;
    m_cameras[static_cast<std::size_t>(index)] = config;
    camerasEdited();
    if (BoardModel* found = board(config.id))
        found->setBaud(serialSpeed(config.baud));
    live().applyOutput(config);
}

void Rig::recAll(bool on)
{
    const QString command = on ? QStringLiteral("REC") : QStringLiteral("STOP");
    const std::vector<CameraConfig> cameras = visibleCameras();
    // Every board's line goes out before anything slower (starting requests, log lines), so the
    // boards start as close together as their links allow; the log reads as if each was sent
    // with its own line.
    QStringList sentTo;
    for (const CameraConfig& config : cameras) {
        if (!isBoardKind(config.kind))
            continue;
        if (BoardModel* found = board(config.id)) {
            // Set for unconnected boards too, although only connected ones are sent the command
            // and listed in the log.
            found->wantRecording(on);
            if (found->connected()) {
                found->send(command, true);
                sentTo.append(found->displayName());
            }
        }
    }
    for (const CameraConfig& config : cameras) {
        if (isBoardKind(config.kind))
            continue;
        if (Hero7Model* found = hero7(config.id)) {
            // Not awaited: each camera reports its own result.
            found->shutter(on);
        }
    }
    const QPointer<Rig> self(this);
    // Works on saved names, so no board has to exist any more; self is tested each time in case
    // logging leads to the Rig's destruction.
    for (const QString& name : sentTo) {
        if (!self)
            return;
        addLog(QStringLiteral("→ ") + name + QStringLiteral(": ") + command);
    }
}

} // namespace zf
