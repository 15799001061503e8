/*
 * Runs firmware builds and flashes on worker threads and keeps each camera's state on the
 * manager's own thread. A build request joins a queue from which one build at a time is started,
 * and the end of each starts the next. A flash releases the board's port, pauses, runs on its own
 * worker and then reconnects the board if it was connected; builds of that camera are held back
 * meanwhile. Workers get copies of what they need and leave their result in shared storage, which
 * is read only after the thread has been waited for.
 */
#include "firmware/FirmwareManager.h"

#include "platform/Clock.h"
#include "platform/HandOff.h"
#include "platform/Scheduler.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <utility>

namespace zf {

namespace {

constexpr double flashPause = 0.6;
constexpr double reconnectDelay = 2.0;

// One job on a thread of its own; whoever has waited for it (`finish`) sees all the job did.
class Worker final : public QThread {
public:
    explicit Worker(std::function<void()> job) : m_job(std::move(job)) {}

    // QThread emits finished() from the thread itself, just before it ends, so the wait is needed
    // before deleting the worker even in a handler of that signal. It must also precede the
    // acquire, which pairs with the release at the end of run().
    static void finish(QThread* worker)
    {
        worker->wait();
        ZF_HANDOFF_ACQUIRE(worker);
    }

private:
    void run() override
    {
        m_job();
        ZF_HANDOFF_RELEASE(this);
    }

    std::function<void()> m_job;
};

} // namespace

FirmwareManager::FirmwareManager(Paths paths, Clock& clock, Scheduler& scheduler, QObject* parent)
    : FirmwareManager(std::move(paths), FirmwareToolLimits{}, clock, scheduler, parent)
{}

FirmwareManager::FirmwareManager(Paths paths, FirmwareToolLimits limits, Clock& clock,
                                 Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_files(std::move(paths), clock, limits), m_clock(clock),
      m_scheduler(scheduler)
{}

FirmwareManager::~FirmwareManager()
{
    // Must come before the waits: it ends the build and starts the grace period of the flashes.
    // The waits then keep `m_files` alive until no worker uses it.
    m_files.shutDown();
    if (m_buildWorker) {
        Worker::finish(m_buildWorker);
        delete m_buildWorker;
    }
    // esptool stopped mid-write can leave the board without a bootable application: a flash
    // gets a grace period to finish, then it is ended too.
    for (QThread* worker : m_flashWorkers) {
        Worker::finish(worker);
        delete worker;
    }
}

std::vector<QString> FirmwareManager::queuedIds() const
{
    std::vector<QString> ids;
    for (const CameraConfig& camera : m_queue)
        ids.push_back(camera.id);
    return ids;
}

// The date found on disk is not stored in `m_states`, so it is read anew on each call until a
// build or flash sets a state.
FirmwareManager::State FirmwareManager::state(const CameraConfig& camera) const
{
    if (const auto it = m_states.constFind(camera.id); it != m_states.cend())
        return *it;
    if (const auto date = m_files.appImageDate(camera))
        return State::ready(*date);
    return State::none();
}

void FirmwareManager::setState(const QString& id, const State& state)
{
    const auto it = m_states.constFind(id);
    // An unchanged state emits nothing.
    if (it != m_states.cend() && *it == state)
        return;
    // Stored before the signal, so that slots already read the new state.
    m_states.insert(id, state);
    emit changed();
}

void FirmwareManager::build(const CameraConfig& camera)
{
    if (!spec(camera))
        return;
    // A running build finishes with the configuration it started with.
    if (m_states.value(camera.id).kind == State::Kind::building)
        return;
    // One entry per camera, holding its latest configuration, and a repeated request goes to the
    // back: with A, B queued, building A again gives B, A.
    std::erase_if(m_queue, [&](const CameraConfig& queued) { return queued.id == camera.id; });
    m_queue.push_back(camera);
    setState(camera.id, State::queued());
    runNext();
}

void FirmwareManager::runNext()
{
    // buildFinished() calls this again once the running build is done.
    if (m_busy)
        return;
    // Starts the first camera that may build now. One being flashed keeps its place while those
    // behind it may pass: with A flashing and B idle, B is built and A stays first.
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        const auto recipe = spec(*it);
        if (!recipe) {
            it = m_queue.erase(it);
            continue;
        }
        // Building now would rewrite the images esptool is reading; wait for the flash to end.
        if (m_flashing.contains(it->id)) {
            ++it;
            continue;
        }
        // Copied, because erasing the entry ends the life of what `it` refers to.
        const CameraConfig camera = *it;
        m_queue.erase(it);

        // Set before setState(), whose signal may lead a slot to call build(): that call then only
        // queues and does not start a second build.
        m_busy = true;
        setState(camera.id, State::building());
        const QString folder = m_files.folder(camera);
        // Prebuilt images are used only when the camera cannot be built here. With neither,
        // compile() still runs and its failure is what gets shown.
        const std::optional<QString> source =
            m_files.canBuild(camera) ? std::nullopt : m_files.bundled(camera);

        // Shared by the worker, which writes it, and the finished handler, which reads it after
        // Worker::finish().
        auto result = std::make_shared<std::pair<std::optional<QDateTime>, QString>>();
        const FirmwareFiles::Waiting waiting = waitingIn(camera.id, State::Kind::building);
        m_buildWorker = new Worker([this, result, recipe = *recipe, folder, source, waiting] {
            QString failure;
            result->first = source ? m_files.copyBundled(*source, folder, recipe, &failure, waiting)
                                   : m_files.compile(recipe, folder, &failure, waiting);
            if (!result->first) {
                result->second =
                    !failure.isEmpty()
                        ? failure
                        : FirmwareFiles::lastError(folder, m_files.limits().errorReadLimit);
            }
        });
        // With `this` as context, the handler runs on the manager's thread and is dropped if the
        // manager goes first.
        connect(m_buildWorker, &QThread::finished, this, [this, id = camera.id, result] {
            Worker::finish(m_buildWorker);
            buildFinished(id, result->first, result->second);
        });
        m_buildWorker->start(QThread::LowPriority);
        return;
    }
}

void FirmwareManager::buildFinished(const QString& id, const std::optional<QDateTime>& at,
                                    const QString& error)
{
    // Cleared as well as deleted, or the destructor would wait for a worker that is gone.
    if (m_buildWorker) {
        delete m_buildWorker;
        m_buildWorker = nullptr;
    }
    // A failure carries the time of the try, so a try that fails the same way again shows.
    setState(id, at ? State::ready(*at) : State::failed(error, m_clock.now()));
    // Cleared only after the state is published: a slot that calls build() on that signal just
    // queues, and runNext() below picks it up.
    m_busy = false;
    runNext();
}

// The returned function is called on the worker's thread, so it only posts; the state is touched
// later, on the manager's thread.
FirmwareFiles::Waiting FirmwareManager::waitingIn(const QString& id, State::Kind kind)
{
    return [this, id, kind](const QString& why) {
        postQueued(this, [this, id, kind, why] {
            // The run's own state, now told whether it waits for another copy.
            if (m_states.value(id).kind == kind)
                setState(id, State{kind, {}, why});
        });
    };
}

void FirmwareManager::flash(const CameraConfig& camera, std::shared_ptr<FlashBoard> board)
{
    const auto recipe = spec(camera);
    if (!recipe || !board)
        return;
    if (!hasFiles(camera))
        return;
    const QString port = board->selectedPort();
    if (port.isEmpty()) {
        setState(camera.id, State::flashFailed("Pick the board's USB port first"));
        return;
    }
    // Asked before release(), so it tells how the board was when the flash was requested.
    const bool wasConnected = board->isConnected();
    board->release();
    setState(camera.id, State::flashing());
    // Counted from here and not from startFlash(), so a build asked for during the pause waits
    // too. It is a count because one camera may have several flashes under way.
    ++m_flashing[camera.id];

    const QString folder = m_files.folder(camera);
    // The captured `board` pointer keeps the board alive through the pause, the flash and the
    // reconnect.
    m_scheduler.after(flashPause, this,
                      [this, id = camera.id, recipe = *recipe, folder, port, board, wasConnected] {
                          startFlash(id, recipe, folder, port, board, wasConnected);
                      });
}

void FirmwareManager::startFlash(const QString& id, const Spec& spec, const QString& folder,
                                 const QString& port, const std::shared_ptr<FlashBoard>& board,
                                 bool wasConnected)
{
    // Stays absent when the flash succeeds; otherwise holds the error text.
    auto result = std::make_shared<std::optional<QString>>();
    QThread* worker = new Worker(
        [this, result, spec, folder, port, waiting = waitingIn(id, State::Kind::flashing)] {
            *result = m_files.writeFlash(spec, folder, port, waiting);
        });
    // Flashes may overlap, so their workers are kept in a list for the destructor to wait for.
    m_flashWorkers.push_back(worker);
    connect(worker, &QThread::finished, this, [this, worker, id, result, board, wasConnected] {
        Worker::finish(worker);
        flashFinished(worker, id, *result, board, wasConnected);
    });
    worker->start(QThread::HighPriority);
}

void FirmwareManager::flashFinished(QThread* worker, const QString& id,
                                    const std::optional<QString>& error,
                                    const std::shared_ptr<FlashBoard>& board, bool wasConnected)
{
    // Taken off the list before the delete, so the destructor never meets a deleted worker.
    std::erase(m_flashWorkers, worker);
    delete worker;

    // Shown even when a build of the camera waits: that build shows its own states when it runs.
    setState(id, error ? State::flashFailed(*error) : State::flashed(m_clock.now()));
    // runNext() asks whether the id is present, not how high the count is, so an entry left at 0
    // would hold the camera's builds back for good. With two flashes, the first end leaves 1 and
    // the second removes the entry.
    if (--m_flashing[id] <= 0)
        m_flashing.remove(id);
    // Reconnects after a failed flash too.
    if (wasConnected)
        m_scheduler.after(reconnectDelay, this, [board] { board->reconnect(); });
    // Starts a build that was passed over while this camera was being flashed.
    runNext();
}

void FirmwareManager::showInFinder(const CameraConfig& camera)
{
    const QString folder = m_files.folder(camera);
    if (!QFileInfo(folder).isDir())
        return;
    const QUrl url = QUrl::fromLocalFile(folder);
    // ShowItems asks the file manager to show the folder selected within its parent.
    QDBusMessage message = QDBusMessage::createMethodCall(
        "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems");
    message << QStringList{url.toString()} << QString();
    // Asynchronous so a slow file manager never holds up the window.
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [url](QDBusPendingCallWatcher* call) {
                // When no file manager answers the call, the folder itself is opened instead.
                if (call->isError())
                    QDesktopServices::openUrl(url);
                // Deleted later, because the watcher is still emitting the signal that runs this.
                call->deleteLater();
            });
}

} // namespace zf
