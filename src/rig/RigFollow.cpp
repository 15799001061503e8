// Several windows, one set of stored entries: each window's Rig follows what the others write.

#include "board/BoardModel.h"
#include "catalog/GoProModels.h"
#include "platform/Store.h"
#include "rig/LiveManager.h"
#include "rig/Rig.h"
#include "rig/StoredJson.h"
#include "serial/SerialPort.h"

#include <QHash>
#include <QPointer>

#include <cmath>
#include <vector>

namespace zf {

namespace {

const QString camerasKey = QStringLiteral("cameras");
const QString namePrefix = QStringLiteral("name.");
// The dot keeps the two layout prefixes apart: "cydlayoutP.A1" doesn't start with "cydlayout.", so
// the order of the tests in follow() doesn't matter.
const QString landscapePrefix = QStringLiteral("cydlayout.");
const QString portraitPrefix = QStringLiteral("cydlayoutP.");
const QString wifiPrefix = QStringLiteral("wifi.");
const QString ssidSuffix = QStringLiteral(".ssid");

// The Rigs of this process, GUI thread only.
std::vector<Rig*>& liveRigs()
{
    static std::vector<Rig*> rigs;
    return rigs;
}

// First element per id.
QHash<QString, CameraConfig> byID(const std::vector<CameraConfig>& cameras)
{
    QHash<QString, CameraConfig> found;
    found.reserve(static_cast<qsizetype>(cameras.size()));
    for (const CameraConfig& config : cameras) {
        if (!found.contains(config.id))
            found.insert(config.id, config);
    }
    return found;
}

// NaN is not equal to itself, so without the extra test two configs with NaN smoothing would
// differ every time and the output would be applied again for nothing.
bool sameOutput(const CameraConfig& a, const CameraConfig& b)
{
    return a.outputEnabled == b.outputEnabled && a.outputHost == b.outputHost &&
           a.outputPort == b.outputPort &&
           (a.smoothing == b.smoothing || (std::isnan(a.smoothing) && std::isnan(b.smoothing)));
}

// Keeps m_following above zero while a change from another window is applied, and lowers it on
// every way out of the scope. A depth rather than a flag lets one follow run inside another
// without ending the outer one early.
class Following {
public:
    explicit Following(int& depth) : m_depth(depth) { ++m_depth; }
    ~Following() { --m_depth; }
    Q_DISABLE_COPY_MOVE(Following)

private:
    int& m_depth;
};

} // namespace

// Leaving the list first means a Rig that enlists twice still has one entry and is told of a write
// once.
void Rig::enlist()
{
    delist();
    liveRigs().push_back(this);
}

void Rig::delist()
{
    std::erase(liveRigs(), this);
}

// Following emits signals, and their handlers may create or destroy Rigs. The loop therefore runs
// over a snapshot of guarded pointers, in which a destroyed Rig reads as null, instead of over
// liveRigs() itself.
void Rig::wrote(const QString& key)
{
    std::vector<QPointer<Rig>> others;
    for (Rig* rig : liveRigs()) {
        if (rig != this)
            others.emplace_back(rig);
    }
    for (const QPointer<Rig>& other : others) {
        if (other)
            other->follow(key);
    }
}

// Picks the handler by the key's prefix and passes on the id inside it; other keys are ignored.
// "wifi.AB.ssid" has 12 characters, so 12 - 5 - 5 leaves the 2 of "AB".
void Rig::follow(const QString& key)
{
    if (key == camerasKey)
        followCameras();
    else if (key.startsWith(namePrefix))
        followName(key.mid(namePrefix.size()));
    else if (key.startsWith(landscapePrefix))
        followLayout(key.mid(landscapePrefix.size()), false);
    else if (key.startsWith(portraitPrefix))
        followLayout(key.mid(portraitPrefix.size()), true);
    else if (key.startsWith(wifiPrefix) && key.endsWith(ssidSuffix))
        followSsid(key.mid(wifiPrefix.size(), key.size() - wifiPrefix.size() - ssidSuffix.size()));
}

// Compares the new list with the current one by id: controllers that no longer fit are dropped,
// the list is replaced, then missing controllers are made and remaining ones adjusted.
void Rig::followCameras()
{
    const std::optional<QByteArray> json = storedJson(m_services.store.value(camerasKey));
    if (!json || *json == m_storedCameras)
        return;
    // A list this Rig cannot read is not followed: it keeps its own.
    std::optional<std::vector<CameraConfig>> read = CameraConfig::decodeList(*json);
    if (!read)
        return;
    // Remembered even if the decoded list turns out equal, so the same text is skipped next time
    // without decoding.
    m_storedCameras = *json;
    if (*read == m_cameras)
        return;

    const Following following(m_following);
    // Both maps hold copies, so they stay usable after *read is moved into m_cameras.
    const QHash<QString, CameraConfig> was = byID(m_cameras);
    const QHash<QString, CameraConfig> now = byID(*read);
    // Cameras that went (or came back as another kind) close their ports and live views.
    for (auto it = was.cbegin(); it != was.cend(); ++it) {
        const auto kept = now.constFind(it.key());
        // A changed kind needs another sort of controller, so the old one is dropped here and the
        // loop below makes its successor.
        if (kept != now.cend() && kept->kind == it->kind)
            continue;
        if (m_live)
            m_live->stop(it.key());
        dropControllers(it.key());
    }

    // Must come before followCamera(), whose sendMenu() call looks up the model in m_cameras.
    m_cameras = std::move(*read);
    bool madeBoard = false;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const CameraConfig& config = it.value();
        if (!board(config.id) && !hero7(config.id)) {
            // Its name, when the other window gave one, is already stored.
            makeModel(config, defaultName(config.id, config.kind));
            // Remembered so that the ports are refreshed once after the loop, not once per new
            // board.
            madeBoard = madeBoard || isBoardKind(config.kind);
        } else if (const auto before = was.constFind(config.id); before != was.cend()) {
            followCamera(*before, config);
        }
    }
    if (madeBoard)
        refreshPorts();
    emit camerasChanged();
    emit changed();
}

// Does for a change already in the list what setVisible(), setModel() and update() do for a local
// one, but without camerasEdited(). Each field is compared on its own, so a new baud rate, for
// example, leaves the live view and polling alone.
void Rig::followCamera(const CameraConfig& was, const CameraConfig& now)
{
    const QString& id = now.id;
    if (was.visible != now.visible) {
        if (!now.visible && m_live)
            m_live->stop(id);
        if (Hero7Model* found = hero7(id)) {
            if (now.visible)
                found->startPolling();
            else
                found->stopPolling();
        }
        if (BoardModel* found = board(id); found && !now.visible) {
            found->setUserDisconnected(true);
            found->port().close();
        }
    }
    if (was.model != now.model) {
        const GoProAPI api = GoProModels::model(now.model).api;
        if (BoardModel* found = board(id)) {
            // The old API must be read before setApi(), and the board is looked up again after the
            // live view stops, as it may be gone by then.
            const GoProAPI before = found->api();
            found->setApi(api);
            if (before != api) {
                if (m_live)
                    m_live->stop(id);
                if (BoardModel* still = board(id))
                    still->sendGen();
            }
            if (now.kind == CameraKind::cyd)
                sendMenu(id);
        }
        if (Hero7Model* found = hero7(id)) {
            if (GoProModels::model(found->modelID()).api != api && m_live)
                m_live->stop(id);
            if (Hero7Model* still = hero7(id))
                still->setModelID(now.model);
        }
    }
    if (was.baud != now.baud) {
        if (BoardModel* found = board(id))
            found->setBaud(serialSpeed(now.baud));
    }
    if (!sameOutput(was, now) && m_live)
        m_live->applyOutput(now);
}

// An entry that is missing or isn't a string leaves the name as it is, and changed() is emitted
// only if a controller really got a new name.
void Rig::followName(const QString& id)
{
    const QVariant stored = m_services.store.value(namePrefix + id);
    if (stored.typeId() != QMetaType::QString)
        return;
    const QString name = stored.toString();
    const Following following(m_following);
    bool renamed = false;
    if (BoardModel* found = board(id); found && found->displayName() != name) {
        found->setDisplayName(name);
        renamed = true;
    }
    if (Hero7Model* found = hero7(id); found && found->displayName() != name) {
        found->setDisplayName(name);
        renamed = true;
    }
    if (renamed)
        emit changed();
}

void Rig::followSsid(const QString& id)
{
    Hero7Model* found = hero7(id);
    const QVariant stored = m_services.store.value(wifiPrefix + id + ssidSuffix);
    // An unchanged SSID is not set again; an id without a Hero7 controller is ignored.
    if (!found || stored.typeId() != QMetaType::QString || found->ssid() == stored.toString())
        return;
    const Following following(m_following);
    found->setSsid(stored.toString());
}

} // namespace zf
