#pragma once

#include "catalog/CameraConfig.h"
#include "firmware/FirmwareFiles.h"
#include "firmware/FirmwareSpec.h"
#include "firmware/FirmwareState.h"
#include "firmware/FlashBoard.h"
#include "firmware/Paths.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace zf {

class BoardModel;
class Clock;
class Scheduler;

// Each board camera's firmware state, the build queue (one build at a time on a worker thread)
// and flashing (each flash on its own worker). Every state change is published on the GUI thread.
class FirmwareManager final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirmwareManager)
public:
    using State = FirmwareState;
    using Spec = FirmwareSpec;

    FirmwareManager(Paths paths, Clock& clock, Scheduler& scheduler, QObject* parent = nullptr);
    FirmwareManager(Paths paths, FirmwareToolLimits limits, Clock& clock, Scheduler& scheduler,
                    QObject* parent = nullptr);
    // Ends a running build; waits for running flashes to finish, at most for the limits' grace.
    ~FirmwareManager() override;

    const FirmwareFiles& files() const { return m_files; }

    const QHash<QString, State>& states() const { return m_states; }
    // Ids waiting to build, in order.
    std::vector<QString> queuedIds() const;
    bool busy() const { return m_busy; }

    static std::optional<Spec> spec(const CameraConfig& camera)
    {
        return FirmwareFiles::spec(camera);
    }
    QString folder(const CameraConfig& camera) const { return m_files.folder(camera); }
    std::optional<QString> bundled(const CameraConfig& camera) const
    {
        return m_files.bundled(camera);
    }
    bool hasFiles(const CameraConfig& camera) const { return m_files.hasFiles(camera); }
    bool canBuild(const CameraConfig& camera) const { return m_files.canBuild(camera); }
    // Where the board's prebuilt images would be.
    QString imageFolder(const CameraConfig& camera) const { return m_files.imageFolder(camera); }
    // The held state, else ready with the date of "app.bin", else none.
    State state(const CameraConfig& camera) const;

    void build(const CameraConfig& camera);
    // Writes the camera's firmware to its board: the port is released, esptool runs 0.6 s later,
    // and a board that was connected is reconnected 2 s after the result.
    void flash(const CameraConfig& camera, BoardModel* board);
    void flash(const CameraConfig& camera, std::shared_ptr<FlashBoard> board);
    // Reveals the camera's firmware folder in the file browser, when it exists.
    void showInFinder(const CameraConfig& camera);

signals:
    void changed();

private:
    void setState(const QString& id, const State& state);
    // Tells a worker's waits for another copy of the application in the camera's state of that
    // kind.
    FirmwareFiles::Waiting waitingIn(const QString& id, State::Kind kind);
    void runNext();
    void buildFinished(const QString& id, const std::optional<QDateTime>& at, const QString& error);
    void startFlash(const QString& id, const Spec& spec, const QString& folder, const QString& port,
                    const std::shared_ptr<FlashBoard>& board, bool wasConnected);
    void flashFinished(QThread* worker, const QString& id, const std::optional<QString>& error,
                       const std::shared_ptr<FlashBoard>& board, bool wasConnected);

    FirmwareFiles m_files;
    Clock& m_clock;
    Scheduler& m_scheduler;

    QHash<QString, State> m_states;
    std::vector<CameraConfig> m_queue;
    bool m_busy = false;
    // Flashes running (or about to) per camera id; their builds wait.
    QHash<QString, int> m_flashing;

    QThread* m_buildWorker = nullptr;
    std::vector<QThread*> m_flashWorkers;
};

} // namespace zf
