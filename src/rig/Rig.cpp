/*
 * Runs start-up, storage and lookup for one window's cameras. init() reads the stored list or
 * falls back to three default cameras, fills in output ports, builds one controller per camera,
 * picks serial ports and starts the CYD timer; startBackground() then does the polls and firmware
 * builds held back. Controllers get a wrapper around the store, which the Rig uses too, so writes
 * pass through one place that drops them while another Rig is followed and otherwise reports the
 * key. Edits made through camerasEdited() are saved before the views are told.
 */
#include "rig/Rig.h"

#include "board/BoardModel.h"
#include "catalog/GoProModels.h"
#include "firmware/FirmwareManager.h"
#include "platform/Clock.h"
#include "platform/Store.h"
#include "rig/LiveManager.h"
#include "rig/StoredJson.h"
#include "serial/SerialPort.h"

#include <QLocale>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <climits>
#include <utility>

namespace zf {

namespace {

const QString camerasKey = QStringLiteral("cameras");

// The locale's standard time of day with seconds, without the time zone that its long form adds.
QString timeOfDayFormat(const QLocale& locale)
{
    // With a long format of "h:mm:ss AP t" the loop drops the t, trimming removes the space it
    // leaves, and "h:mm:ss AP" remains.
    const QString longFormat = locale.timeFormat(QLocale::LongFormat);
    QString format;
    bool quoted = false;
    for (const QChar c : longFormat) {
        // The quote itself is kept, so literal text stays quoted and a t inside it survives.
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && c == u't')
            continue;
        format += c;
    }
    format = format.trimmed();
    // Repeated because one pass only halves a run of spaces: four become two, then one.
    while (format.contains(QStringLiteral("  ")))
        format.replace(QStringLiteral("  "), QStringLiteral(" "));
    if (!format.contains(u's'))
        return QStringLiteral("HH:mm:ss");
    return format;
}

std::vector<CameraConfig> startupCameras()
{
    return {CameraConfig::defaults(QStringLiteral("Uno"), CameraKind::uno),
            CameraConfig::defaults(QStringLiteral("CYD"), CameraKind::cyd),
            CameraConfig::defaults(QStringLiteral("HERO7"), CameraKind::hero7)};
}

// The stored list, absent when missing or unreadable.
std::optional<std::vector<CameraConfig>> storedCameras(const QVariant& stored)
{
    // Absent for two reasons that the caller treats alike: no JSON in the value, or JSON that does
    // not decode as a list.
    const std::optional<QByteArray> json = storedJson(stored);
    return json ? CameraConfig::decodeList(*json) : std::nullopt;
}

} // namespace

// Every write through it goes on to the store, then the Rig tells the others. While the Rig
// follows another one, what its controllers would write is that other's change, already stored:
// nothing is written.
class Rig::FollowedStore final : public Store {
public:
    // Runs while the Rig is still being constructed, so it does nothing but bind the references.
    FollowedStore(Store& inner, Rig& rig) : m_inner(inner), m_rig(rig) {}

    QVariant value(const QString& key) const override { return m_inner.value(key); }
    void setValue(const QString& key, const QVariant& value) override
    {
        // The write is dropped, not put off. m_following is a count, so nested follows stay
        // covered until the outermost one ends.
        if (m_rig.m_following > 0)
            return;
        // Stored before it is reported: the other Rigs read the key back from the store.
        m_inner.setValue(key, value);
        m_rig.wrote(key);
    }
    void remove(const QString& key) override
    {
        if (m_rig.m_following > 0)
            return;
        m_inner.remove(key);
        m_rig.wrote(key);
    }
    QString damagedCopy() const override { return m_inner.damagedCopy(); }

private:
    Store& m_inner;
    Rig& m_rig;
};

// m_store is declared before m_services and so is built first, which withStore() needs. From here
// on m_services.store is the wrapper, while the parameter's store is the one beneath it.
Rig::Rig(RigServices services, QObject* parent)
    : QObject(parent), m_store(std::make_unique<FollowedStore>(services.store, *this)),
      m_services(withStore(services, *m_store)), m_timeFormat(timeOfDayFormat(QLocale::system()))
{}

Rig::~Rig()
{
    // Off the list first, so that no other Rig's write is followed by one that is being taken
    // apart.
    delist();
    if (m_timer != 0)
        m_services.scheduler.cancel(m_timer);
    // The live views go first: they still look boards up while they stop.
    m_live.reset();
    // Cleared here rather than left to member destruction: the QPointers in the board callbacks
    // stay set until QObject's own destructor, so a late log line still needs the log and the
    // services in place.
    m_hero7s.clear();
    m_boards.clear();
    m_retired.clear();
}

QString Rig::defaultName(const QString& id, CameraKind kind)
{
    // These three ids decide the name whatever the kind; other ids get the name of their kind's
    // default model.
    if (id == QLatin1String("Uno"))
        return QStringLiteral("HERO3+ #1");
    if (id == QLatin1String("CYD"))
        return QStringLiteral("HERO3+ #2");
    if (id == QLatin1String("HERO7"))
        return QStringLiteral("HERO7 White");
    return GoProModels::model(CameraConfig::defaults(id, kind).model).name;
}

int Rig::serialSpeed(qint64 baud)
{
    // A stored 3000000000 becomes 2147483647 and a negative speed becomes 0, where a plain cast
    // would change the number unpredictably.
    return static_cast<int>(std::clamp<qint64>(baud, 0, INT_MAX));
}

QStringList Rig::portHints(CameraKind kind)
{
    switch (kind) {
    case CameraKind::uno:
        return {QStringLiteral("usbmodem")};
    case CameraKind::cyd:
        return {QStringLiteral("usbserial"), QStringLiteral("wchusb")};
    case CameraKind::board:
        return {QStringLiteral("usbserial"), QStringLiteral("wchusb"), QStringLiteral("SLAB"),
                QStringLiteral("usbmodem")};
    // Reached over Wi-Fi, so it has no serial port to hint at and gets the empty list.
    case CameraKind::hero7:
        break;
    }
    return {};
}

void Rig::init(Background background)
{
    // A second init() would otherwise leave two timers feeding the CYDs. Zero stands for no timer.
    if (m_timer != 0)
        m_services.scheduler.cancel(m_timer);
    m_timer = 0;

    // QSettings drops lines it cannot read at its next write; the store kept the file aside first.
    if (const QString copy = m_services.store.damagedCopy(); !copy.isEmpty())
        addLog(QStringLiteral("The settings file had lines that couldn't be read; a copy was kept as ") +
               copy);

    const QVariant stored = m_services.store.value(camerasKey);
    if (auto read = storedCameras(stored)) {
        m_cameras = std::move(*read);
        // The bytes as stored, not encoded afresh, since keepForeignList() compares byte for byte.
        m_storedCameras = storedJson(stored).value_or(QByteArray());
    } else {
        m_cameras = startupCameras();
        // Whatever could not be read is kept before the defaults are written over it.
        if (stored.isValid()) {
            // An invalid value means nothing was stored, as on a first start, and then there is
            // nothing to keep or report.
            const QString kept = keepUnreadable(camerasKey, stored);
            addLog(QStringLiteral("The stored camera list couldn't be read; it was kept as “") +
                   kept + QStringLiteral("” and the default cameras are shown."));
        }
    }
    // On a first start no controllers exist yet, so a handler that looks one up here gets null.
    emit camerasChanged();
    emit changed();
    assignOutputPorts();

    // A copy, taken once the ports are filled in: making controllers and picking ports can run
    // handlers, and a change to m_cameras would break a loop over it.
    const std::vector<CameraConfig> cameras = m_cameras;
    m_heldPolls.clear();
    // Set just for the loop below; a camera made later starts polling at once.
    m_holdPolls = background == Background::later;
    for (const CameraConfig& config : cameras)
        makeModel(config, defaultName(config.id, config.kind));
    m_holdPolls = false;
    // Needs the boards made above, since it picks a port for each one that lacks it.
    refreshPorts();
    m_heldBuilds.clear();
    for (const CameraConfig& config : cameras) {
        // Hidden boards are queued too, and with Background::now the queue is simply worked off
        // straight away.
        if (isBoardKind(config.kind))
            m_heldBuilds.append(config.id);
    }
    if (background == Background::now)
        startBackground();

    const QPointer<Rig> self(this);
    m_timer = m_services.scheduler.every(cydInterval, this, [self] {
        if (self)
            self->updateCYDs();
    });
    // From here on this Rig follows what the other windows' Rigs write.
    enlist();
}

void Rig::startBackground()
{
    // The list may have changed since init(): only what is still there, as it is now.
    for (const QString& id : std::exchange(m_heldPolls, {})) {
        // The queue was emptied before the loop began, so a second call finds nothing to do. An id
        // whose camera has since been removed or hidden, or already polls, is passed over.
        const std::optional<CameraConfig> config = this->config(id);
        Hero7Model* camera = hero7(id);
        if (camera && config && config->visible && !camera->isPolling())
            camera->startPolling();
    }
    for (const QString& id : std::exchange(m_heldBuilds, {})) {
        const std::optional<CameraConfig> config = this->config(id);
        // Built from the current settings, and only when the firmware files for them are not there
        // yet.
        if (config && board(id) && !m_services.firmware.hasFiles(*config))
            m_services.firmware.build(*config);
    }
}

void Rig::save()
{
    const QByteArray json = CameraConfig::encodeList(m_cameras);
    // An empty encoding leaves the stored list as it was.
    if (json.isEmpty())
        return;
    // Has to come before the write, as it looks at the value about to be replaced.
    keepForeignList();
    // Set ahead of the write, so it already matches when the other Rigs are told.
    m_storedCameras = json;
    m_services.store.setValue(camerasKey, json);
}

void Rig::keepForeignList()
{
    const QVariant stored = m_services.store.value(camerasKey);
    if (!stored.isValid())
        return;
    const std::optional<QByteArray> json = storedJson(stored);
    // The comparison comes first and spares decoding in the usual case. A different list that
    // decodes is written over without a copy; one that does not is kept.
    if (json && (*json == m_storedCameras || CameraConfig::decodeList(*json)))
        return;
    bool fresh = false;
    const QString kept = keepUnreadable(camerasKey, stored, &fresh);
    // Not fresh means the same value was kept earlier, so repeated saves do not repeat the log
    // line.
    if (fresh)
        addLog(QStringLiteral("The stored camera list couldn't be read; it was kept as “") + kept +
               QStringLiteral("”."));
}

QString Rig::keepUnreadable(const QString& key, const QVariant& value, bool* fresh)
{
    // The first copy stays; a later, different one goes under the next number.
    const QString base = key + QStringLiteral(".unreadable");
    // For "cameras" the keys tried are "cameras.unreadable", "cameras.unreadable.2",
    // "cameras.unreadable.3" and so on, up to the first that is free or already holds this value.
    for (int n = 1;; ++n) {
        const QString candidate = n == 1 ? base : base + QLatin1Char('.') + QString::number(n);
        const QVariant kept = m_services.store.value(candidate);
        if (!kept.isValid()) {
            m_services.store.setValue(candidate, value);
            if (fresh)
                *fresh = true;
            return candidate;
        }
        // `fresh` is left untouched here, so the caller must set it to false beforehand.
        if (kept == value)
            return candidate;
    }
}

void Rig::camerasEdited()
{
    // Saved before the signals, so a handler that reads the store finds the new list.
    save();
    emit camerasChanged();
    emit changed();
}

void Rig::setCameras(std::vector<CameraConfig> cameras)
{
    // Taken as given: no controllers are made or dropped and no output ports assigned, which suits
    // a reordering of the same cameras.
    m_cameras = std::move(cameras);
    camerasEdited();
}

int Rig::indexOf(const QString& id) const
{
    for (std::size_t i = 0; i < m_cameras.size(); ++i) {
        if (m_cameras[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

void Rig::assignOutputPorts()
{
    // Ports already set are gathered first, so one further down the list is not handed out twice.
    // Ports 0, 5001, 0 become 5002, 5001, 5003.
    QSet<qint64> used;
    for (const CameraConfig& config : m_cameras) {
        if (config.outputPort > 0)
            used.insert(config.outputPort);
    }
    qint64 next = 5001;
    bool assigned = false;
    for (CameraConfig& config : m_cameras) {
        // Zero means unassigned. A negative port is neither reserved above nor replaced here.
        if (config.outputPort != 0)
            continue;
        while (used.contains(next))
            ++next;
        config.outputPort = next;
        used.insert(next);
        assigned = true;
    }
    // One write for all of them: a write per port costs the whole list each time.
    if (assigned)
        camerasEdited();
}

void Rig::makeModel(const CameraConfig& config, const QString& defaultName)
{
    const QString id = config.id;
    if (config.kind == CameraKind::hero7) {
        auto model = std::make_unique<Hero7Model>(id, defaultName, config.model, m_services.store,
                                                  m_services.secrets, m_services.wifi,
                                                  m_services.scheduler, m_services.camera);
        // Taken before the move, which leaves `model` empty.
        Hero7Model* made = model.get();
        // Replaces, and thereby destroys, an earlier controller with the same id.
        m_hero7s[id] = std::move(model);
        // A hidden camera gets its controller but does not poll.
        if (config.visible && m_holdPolls)
            m_heldPolls.append(id);
        else if (config.visible)
            made->startPolling();
        return;
    }

    auto board = std::make_unique<BoardModel>(id, defaultName, portHints(config.kind),
                                              serialSpeed(config.baud), m_services.clock,
                                              m_services.scheduler, m_services.store);
    board->setApi(GoProModels::model(config.model).api);
    // The callbacks belong to the board, which may outlive its place in the list or the Rig
    // itself, so they hold weak pointers and check them.
    const QPointer<Rig> rig(this);
    const QPointer<BoardModel> weakBoard(board.get());
    const CameraKind kind = config.kind;
    board->onLog = [rig](const QString& text) {
        if (rig)
            rig->addLog(text);
    };
    // A status change reaches the CYD screens at once instead of at the next timer tick.
    board->onStatus = [rig] {
        if (rig)
            rig->updateCYDs();
    };
    board->onConnected = [rig, weakBoard, id, kind] {
        if (!rig)
            return;
        if (weakBoard)
            weakBoard->sendGen();
        // Checked again after each step, because the calls may run handlers that end up destroying
        // the Rig.
        if (!rig)
            return;
        rig->live().boardConnected(id);
        if (!rig || kind != CameraKind::cyd)
            return;
        // The CYD gets its layout before its menu; other kinds stop at the live view.
        rig->sendLayout(id);
        if (rig)
            rig->sendMenu(id);
    };
    // The new board starts with no feed bytes counted; a count left from an earlier board with
    // this id could hold its feed back.
    m_feedBacklog.erase(id);
    m_boards[id] = std::move(board);
}

BoardModel* Rig::board(const QString& id) const
{
    // Null for an unknown id or a Wi-Fi camera. The map owns the board, so the pointer is good
    // only until the entry is replaced or dropped.
    const auto it = m_boards.find(id);
    return it == m_boards.end() ? nullptr : it->second.get();
}

Hero7Model* Rig::hero7(const QString& id) const
{
    const auto it = m_hero7s.find(id);
    return it == m_hero7s.end() ? nullptr : it->second.get();
}

QStringList Rig::boardIDs() const
{
    // In the map's order, sorted by id, not in the order of the camera list.
    QStringList ids;
    for (const auto& entry : m_boards)
        ids.append(entry.first);
    return ids;
}

QStringList Rig::hero7IDs() const
{
    QStringList ids;
    for (const auto& entry : m_hero7s)
        ids.append(entry.first);
    return ids;
}

QString Rig::displayName(const QString& id) const
{
    if (const BoardModel* found = board(id))
        return found->displayName();
    if (const Hero7Model* found = hero7(id))
        return found->displayName();
    return QStringLiteral("?");
}

QString Rig::name(const CameraConfig& config) const
{
    // Unlike displayName(), which gives "?" without a controller, this falls back to the model
    // name that is the default for the camera's kind.
    if (const BoardModel* found = board(config.id))
        return found->displayName();
    if (const Hero7Model* found = hero7(config.id))
        return found->displayName();
    return GoProModels::model(CameraConfig::defaults(config.id, config.kind).model).name;
}

std::optional<CameraConfig> Rig::config(const QString& id) const
{
    const int index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    // A copy, so it stays valid, though possibly out of date, when the list changes.
    return m_cameras[static_cast<std::size_t>(index)];
}

std::vector<CameraConfig> Rig::visibleCameras() const
{
    std::vector<CameraConfig> visible;
    std::copy_if(m_cameras.begin(), m_cameras.end(), std::back_inserter(visible),
                 [](const CameraConfig& config) { return config.visible; });
    return visible;
}

LiveManager& Rig::live()
{
    if (!m_live)
        m_live = std::make_unique<LiveManager>(*this, defaultCameraGet());
    return *m_live;
}

void Rig::refreshPorts()
{
    const QStringList ports = SerialPort::availablePorts(m_services.deviceDir);
    if (ports != m_ports) {
        m_ports = ports;
        emit changed();
    }

    // Boards whose chosen port is present reserve it first, so that a board without one cannot be
    // given it.
    QSet<QString> taken;
    for (const auto& entry : m_boards) {
        if (m_ports.contains(entry.second->selectedPort()))
            taken.insert(entry.second->selectedPort());
    }
    // Goes by the camera list, so cameras higher up choose first. The list is copied because
    // picking a port may run handlers that change it.
    for (const CameraConfig& config : std::vector<CameraConfig>(m_cameras)) {
        BoardModel* found = board(config.id);
        if (!found || m_ports.contains(found->selectedPort()))
            continue;
        found->pickDefaultPort(m_ports, taken);
        // Reserved at once, so the next board in this loop picks another port.
        if (!found->selectedPort().isEmpty())
            taken.insert(found->selectedPort());
    }
}

void Rig::addLog(const QString& text)
{
    const QString time = QLocale::system().toString(m_services.clock.now().time(), m_timeFormat);
    // The limit covers the time as well as the text.
    m_log.append(capLogLine(time + QStringLiteral("  ") + text));
    // With 300 lines kept, the 301st pushes out the oldest.
    if (m_log.size() > logLimit)
        m_log.erase(m_log.begin(), m_log.begin() + (m_log.size() - logLimit));
    emit logChanged();
    emit changed();
}

} // namespace zf
