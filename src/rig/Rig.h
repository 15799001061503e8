#pragma once

#include "catalog/CameraConfig.h"
#include "cyd/CYDLayout.h"
#include "platform/Scheduler.h"
#include "rig/LogLineCap.h"
#include "wifi/Hero7Model.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zf {

class BoardModel;
class Clock;
class FirmwareManager;
class LiveManager;
class SecretStore;
class Store;
class WifiJoiner;

// What a window's hub is handed by the application entry: the process-wide single instances and
// the seams. Tests make their own.
struct RigServices {
    Clock& clock;
    Scheduler& scheduler;
    Store& store;
    SecretStore& secrets;
    WifiJoiner& wifi;
    FirmwareManager& firmware;
    // Where serial devices are listed.
    QString deviceDir = QStringLiteral("/dev");
    // Where Wi-Fi cameras are reached (host, HTTP ports, time-out); always the real camera address
    // outside tests.
    Hero7Endpoint camera = {};
    // UDP port of the cameras' live stream.
    int streamPort = 8554;
};

// The same services over another store; every field above is carried over here.
inline RigServices withStore(const RigServices& s, Store& store)
{
    return RigServices{s.clock,    s.scheduler, store,    s.secrets,   s.wifi,
                       s.firmware, s.deviceDir, s.camera, s.streamPort};
}

// One CYD picture part showing a camera: the board, the part's index in its layout (the slot of
// the "IMG" line) and the part's size in screen pixels.
struct CYDTarget {
    BoardModel* board = nullptr;
    int index = 0;
    int width = 0;
    int height = 0;
};

// The hub of one window: the camera list, one controller per camera, the serial ports, the
// activity log, the CYD screen feed and, made on first use, the window's live views.
// Every window has its own Rig over the same stored entries: what one writes (the camera list,
// names, Wi-Fi names, layouts) the others of this process read back and follow at once, so none of
// them writes back what another changed. GUI thread only.
class Rig final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Rig)
public:
    static constexpr int logLimit = 300;
    // Longest activity-log line, in UTF-16 units; longer ones are cut and end in "…".
    static constexpr qsizetype logLineLimit = zf::logLineLimit;
    static constexpr double cydInterval = 2.0;
    // A CYD that does not keep up with its feed misses updates rather than queueing them.
    static constexpr qsizetype feedBacklogLimit = 64 * 1024;

    explicit Rig(RigServices services, QObject* parent = nullptr);
    ~Rig() override;

    // What init() leaves for later: the firmware checks and builds and the first status polls.
    enum class Background { now, later };
    // Start-up: camera list, output ports, controllers, ports, firmware builds, CYD timer. With
    // `later` the builds and polls wait for startBackground(); a window runs it right after its
    // first paint, which needs none of them.
    void init(Background background = Background::now);
    // The part of start-up init() left for later; does nothing once done.
    void startBackground();
    // Writes `cameras` under "cameras".
    void save();

    // --- published fields
    const QStringList& ports() const { return m_ports; }
    const QStringList& log() const { return m_log; }
    const std::vector<CameraConfig>& cameras() const { return m_cameras; }
    // Replaces the whole list (the camera manager's drag reordering) and writes it.
    void setCameras(std::vector<CameraConfig> cameras);

    // --- registry
    BoardModel* board(const QString& id) const;
    Hero7Model* hero7(const QString& id) const;
    QStringList boardIDs() const;
    QStringList hero7IDs() const;
    QString displayName(const QString& id) const;
    QString name(const CameraConfig& config) const;
    std::optional<CameraConfig> config(const QString& id) const;
    std::vector<CameraConfig> visibleCameras() const;
    // Made on first use and kept for the life of the Rig.
    LiveManager& live();
    const RigServices& services() const { return m_services; }

    void refreshPorts();
    void addLog(const QString& text);

    // --- camera-list operations and group commands
    void add(CameraKind kind, const std::optional<QString>& model = std::nullopt);
    void remove(const CameraConfig& config);
    void move(const CameraConfig& config, int offset);
    void setVisible(const CameraConfig& config, bool visible);
    void setModel(const QString& id, const QString& model);
    void update(const CameraConfig& config);
    void recAll(bool on);

    // --- CYD screen feed
    CYDLayout layout(const QString& cydID, bool portrait);
    void setLayout(const CYDLayout& layout, const QString& cydID);
    void sendLayout(const QString& cydID);
    void sendMenu(const QString& id);
    void updateCYDs();
    // The CYD's camera slots (at most 8); named slotIDs since `slots` is a Qt keyword.
    QStringList slotIDs(const QString& cydID);
    std::optional<CameraConfig> peerCamera(const QString& cydID) const;
    std::vector<CYDTarget> cydTargets(const QString& cameraID);
    const QMap<QString, CYDLayout>& layouts() const { return m_layouts; }

signals:
    // Any published field changed (ports, log, cameras, layouts).
    void changed();
    // Finer signals for views that follow one field.
    void logChanged();
    void camerasChanged();

private:
    class FollowedStore;

    // Into and out of the process's list of live Rigs.
    void enlist();
    void delist();
    // This Rig (or one of its controllers) wrote `key`: the other Rigs follow.
    void wrote(const QString& key);
    // Another Rig wrote `key`: re-read it and follow.
    void follow(const QString& key);
    void followCameras();
    void followName(const QString& id);
    void followSsid(const QString& id);
    void followLayout(const QString& cydID, bool portrait);
    // The controllers of a camera of the list replaced by `now`, brought in step with it.
    void followCamera(const CameraConfig& was, const CameraConfig& now);
    // Closes the camera's port by request, stops its polling and drops its controllers.
    void dropControllers(const QString& id);
    // Copies the unreadable stored `value` of `key` aside before it is written over; the key it
    // is kept under. `fresh` tells whether it was not kept already.
    QString keepUnreadable(const QString& key, const QVariant& value, bool* fresh = nullptr);
    // Before a write: a list that something outside these windows stored meanwhile and that
    // cannot be read is kept.
    void keepForeignList();

    void makeModel(const CameraConfig& config, const QString& defaultName);
    void assignOutputPorts();
    // Writes the list and tells the views.
    void camerasEdited();
    // Index of the first camera with `id`, -1 when none.
    int indexOf(const QString& id) const;
    // Drops a board whose port was just closed once its close notice (and log line) came through.
    void retire(std::unique_ptr<BoardModel> board);
    // Lines straight to a board's port, dropped while it is not connected.
    static void writeDirect(BoardModel& board, const QStringList& lines);
    // The name and status feed of one CYD; skipped while earlier feed bytes are still queued.
    void sendFeed(BoardModel& board, const QString& cydID, const QStringList& lines);
    void updateCYD(BoardModel& board, const QString& cydID);
    // The cached layout, read or built first when missing; valid until the cache changes.
    const CYDLayout& cachedLayout(const QString& cydID, bool portrait);
    static QString defaultName(const QString& id, CameraKind kind);
    static QStringList portHints(CameraKind kind);
    // A stored speed as the board takes it.
    static int serialSpeed(qint64 baud);

    // The window's store, telling the other Rigs what this one wrote.
    std::unique_ptr<FollowedStore> m_store;
    RigServices m_services;
    // The list as last read or written here; another Rig's write differs from it.
    QByteArray m_storedCameras;
    // Set while following another Rig: what would be written meanwhile is only an echo, and is
    // not written.
    int m_following = 0;
    // CYDs whose layouts another Rig stored, to be sent on once.
    QSet<QString> m_layoutsToSend;
    QStringList m_ports;
    QStringList m_log;
    std::vector<CameraConfig> m_cameras;
    std::map<QString, std::unique_ptr<BoardModel>> m_boards;
    std::map<QString, std::unique_ptr<Hero7Model>> m_hero7s;
    QMap<QString, CYDLayout> m_layouts;
    std::unique_ptr<LiveManager> m_live;
    Scheduler::TimerId m_timer = 0;
    QString m_timeFormat;
    // Start-up work held back by init(Background::later): visible Wi-Fi cameras that poll and
    // board cameras whose firmware is checked, by id.
    bool m_holdPolls = false;
    QStringList m_heldPolls;
    QStringList m_heldBuilds;
    // Removed boards kept until their port's close notice arrives.
    std::vector<std::unique_ptr<BoardModel>> m_retired;
    // Feed bytes written to each CYD and not yet through its write queue.
    std::map<QString, std::shared_ptr<qsizetype>> m_feedBacklog;
};

} // namespace zf
