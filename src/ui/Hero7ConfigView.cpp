#include "ui/Hero7ConfigView.h"

#include "catalog/CameraName.h"
#include "catalog/GoProModels.h"
#include "platform/PlatformWords.h"
#include "platform/WifiJoiner.h"
#include "rig/LogLineCap.h"
#include "rig/Rig.h"
#include "style/ViewStyle.h"
#include "ui/BusyMark.h"
#include "ui/ElidedLabel.h"
#include "ui/FormState.h"
#include "ui/Hero3ModeSection.h"
#include "ui/ModelPicker.h"
#include "ui/NameField.h"
#include "ui/OutputSettings.h"
#include "ui/SettingPicker.h"
#include "ui/WakeWifiButton.h"
#include "ui/WrapLabel.h"
#include "wifi/GoProBLE.h"
#include "wifi/Hero7Model.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zf {

namespace {

// Each press starts its own task; it runs on after the call returns, also past the sheet.
template <typename Start> void launch(const QPointer<Hero7Model>& hero7, Start start)
{
    if (hero7) [[maybe_unused]]
        QCoro::Task<> task = start(*hero7);
}

// Widest column of setting names; the pickers keep the rest of the sheet's width.
constexpr int maxNameWidth = 220;

QPushButton* button(const QString& text, const QString& name, QWidget* parent)
{
    auto* made = new QPushButton(text, parent);
    made->setObjectName(name);
    return made;
}

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// A heading the camera supplies may be of any length; the section keeps to the sheet's width.
QString sectionTitle(const QString& name, const QWidget* section)
{
    QString oneLine = name;
    for (QChar& c : oneLine) {
        if (c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph ||
            c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    return section->fontMetrics().elidedText(oneLine, Qt::ElideRight, 360);
}

// Lines of a failed join's tool output that go to the activity log besides the one the sheet
// shows: the log keeps 300 lines, which a tool flooding its output must not push out.
constexpr qsizetype joinLogLines = 20;

QCoro::Task<> storePassword(QPointer<Hero7Model> hero7, QString password)
{
    if (hero7)
        co_await hero7->setPassword(std::move(password));
}

// The lines of a join's text before the one the sheet shows, in the activity log.
void logJoinOutput(Rig& rig, const QString& camera, const QStringList& earlier)
{
    const QString prefix = camera + QStringLiteral(", Wi-Fi join: ");
    for (const QString& line : WifiJoiner::loggedLines(earlier, joinLogLines))
        rig.addLog(prefix + line);
}

// Stores a password first when one is handed over, so the join reads it; the result goes to the
// sheet's form only while the sheet is still open.
QCoro::Task<> joinTask(QPointer<Hero7ConfigView> self, QPointer<Rig> rig,
                       QPointer<Hero7Model> hero7, std::optional<QString> password)
{
    if (password && hero7)
        co_await hero7->setPassword(std::move(*password));
    Hero7ConfigView::JoinText text;
    bool answered = false;
    if (hero7) {
        text = Hero7ConfigView::joinText(co_await hero7->joinWifi());
        answered = !hero7.isNull();
    }
    if (answered && rig && !text.earlier.isEmpty())
        logJoinOutput(*rig, hero7->displayName(), text.earlier);
    if (!self)
        co_return;
    // A controller removed meanwhile gave no result worth showing.
    if (answered)
        self->form().setJoinMessage(text.shown);
    self->form().setJoining(false);
}

} // namespace

Hero7ConfigView::Hero7ConfigView(Rig& rig, Hero7Model& hero7, const QString& camID, GoProBLE& ble,
                                 QWidget* parent)
    : ConfigSheet(tr("Configure ") + hero7.displayName(), PlatformWords::talksOverWifi(), parent),
      m_rig(&rig), m_hero7(&hero7), m_camID(camID), m_ble(&ble)
{
    setObjectName(QStringLiteral("wifiSheet"));

    buildName();
    m_modelPicker = new ModelPicker(rig, camID);
    addSection(m_modelPicker);
    buildWifi();
    m_output = new OutputSettings(rig, camID);
    addSection(m_output);
    buildSettings();

    connect(&hero7, &Hero7Model::changed, this, [this] {
        refresh();
        // A password saved elsewhere announces itself here too.
        rereadPassword();
    });
    connect(&rig, &Rig::camerasChanged, this, &Hero7ConfigView::refresh);
    connect(&ble, &GoProBLE::changed, this, &Hero7ConfigView::refresh);
    connect(&form(), &FormState::changed, this, &Hero7ConfigView::refreshWifi);
    refresh();
    rereadPassword();
}

Hero7ConfigView::~Hero7ConfigView()
{
    // The dialog hides itself after this part is gone, taking the focus from the Wi-Fi name field;
    // its end of editing must not reach this object then.
    disconnect(m_ssid, nullptr, this, nullptr);
    // Gone with its window without closing first: what was typed is not dropped either. The form
    // is left alone, nothing may redraw now.
    const QString typed = form().password();
    if (m_hero7 && !typed.isEmpty() && isUsablePassword(typed)) [[maybe_unused]]
        QCoro::Task<> task = storePassword(m_hero7, typed);
}

void Hero7ConfigView::done(int result)
{
    save();
    ConfigSheet::done(result);
}

bool Hero7ConfigView::isUsableSsid(const QString& ssid)
{
    // No camera names its network so: such a name is a slip (mostly a paste) and would never be
    // found when joining.
    return wifiRefusals(ssid, QString()).isEmpty();
}

bool Hero7ConfigView::isUsablePassword(const QString& password)
{
    return wifiRefusals(QString(), password).isEmpty();
}

Hero7ConfigView::JoinText Hero7ConfigView::joinText(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        QString line = text.mid(start, i - start).trimmed();
        if (!line.isEmpty())
            lines << std::move(line);
        start = i + 1;
    }
    JoinText split;
    if (lines.isEmpty())
        return split;
    // A tool says how it ended last; a line of any length is cut as the log cuts its lines.
    split.shown = capLogLine(lines.takeLast());
    split.earlier = std::move(lines);
    return split;
}

void Hero7ConfigView::buildName()
{
    QGroupBox* section = addSection(QStringLiteral("name"), tr("Name"));
    auto* grid = new QGridLayout(section);
    grid->setColumnStretch(1, 1);
    m_name = new NameField(section);
    m_name->setObjectName(QStringLiteral("cameraName"));
    m_name->setAccessibleName(tr("Camera name"));
    grid->addWidget(fieldLabel(tr("Camera name"), section), 0, 0);
    grid->addWidget(m_name, 0, 1);
    connect(m_name, &NameField::nameEdited, this, [this](const QString& text) {
        if (m_hero7)
            m_hero7->setDisplayName(text);
    });
}

void Hero7ConfigView::buildWifi()
{
    QGroupBox* section = addSection(QStringLiteral("cameraWifi"), tr("Camera Wi-Fi"));
    auto* column = new QVBoxLayout(section);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    m_ssid = new QLineEdit(section);
    m_ssid->setObjectName(QStringLiteral("wifiName"));
    m_ssid->setAccessibleName(tr("Wi-Fi name"));
    grid->addWidget(fieldLabel(tr("Wi-Fi name"), section), 0, 0);
    grid->addWidget(m_ssid, 0, 1);
    m_ssidError = new WrapLabel(QString(), section);
    m_ssidError->setObjectName(QStringLiteral("wifiNameError"));
    style::setFont(m_ssidError, style::Text::caption);
    style::setTextColor(m_ssidError, style::red());
    m_ssidError->hide();

    m_passwordLabel = fieldLabel(tr("Password"), section);
    m_passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
    m_password = new QLineEdit(section);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(tr("Password"));
    grid->addWidget(m_passwordLabel, 2, 0);
    // Room for the longer label from the start, so the fields don't move once a password is saved.
    grid->setColumnMinimumWidth(
        0, m_passwordLabel->fontMetrics().horizontalAdvance(PlatformWords::passwordSaved()) + 1);
    grid->addWidget(m_password, 2, 1);
    // Under both fields: it may speak of either.
    grid->addWidget(m_ssidError, 3, 0, 1, 2);
    column->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    m_save = button(tr("Save"), QStringLiteral("save"), section);
    m_join = button(tr("Join this Wi-Fi now"), QStringLiteral("join"), section);
    // Return belongs to "Done"; these act only when pressed.
    m_save->setAutoDefault(false);
    m_join->setAutoDefault(false);
    buttons->addWidget(m_save);
    buttons->addWidget(m_join);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_wake = new WakeWifiButton(
        *m_ble, [this] { wake(); }, section);
    m_wake->setObjectName(QStringLiteral("wake"));
    column->addWidget(m_wake);

    m_joinMessage = captionLabel(QStringLiteral("joinMessage"), QString(), section);
    m_joinMessage->hide();
    column->addWidget(m_joinMessage);
    column->addWidget(
        captionLabel(QStringLiteral("wifiNote"), PlatformWords::leavesNormalWifi(), section));

    connect(m_ssid, &QLineEdit::textEdited, this, &Hero7ConfigView::editSsid);
    connect(m_ssid, &QLineEdit::editingFinished, this, [this] {
        // A refused name is not kept in the field once typing ends; its note goes with it.
        if (m_hero7 && m_ssid->text() != m_hero7->ssid()) {
            m_ssid->setText(m_hero7->ssid());
            refreshWifi();
        }
    });
    connect(m_password, &QLineEdit::textEdited, this,
            [this](const QString& text) { form().setPassword(text); });
    connect(m_save, &QPushButton::clicked, this, &Hero7ConfigView::save);
    // Return in the password field saves it; the sheet stays open.
    setReturnAction(m_password, [this] { save(); });
    connect(m_join, &QPushButton::clicked, this, &Hero7ConfigView::join);
}

void Hero7ConfigView::buildSettings()
{
    // One place in the form for the family's settings sections, so they keep their order
    // whatever is rebuilt.
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("settingsArea"));
    m_settingsColumn = new QVBoxLayout(area);
    m_settingsColumn->setContentsMargins(0, 0, 0, 0);
    m_settingsColumn->setSpacing(14);
    addSection(area);

    m_videoMode = new Hero3ModeSection(
        [hero7 = m_hero7](std::vector<Hero3Command> commands) {
            launch(hero7,
                   [&commands](Hero7Model& m) { return m.setLegacySequence(std::move(commands)); });
        },
        area);
    m_settingsColumn->addWidget(m_videoMode);

    m_legacyResultSection = new QGroupBox(area);
    m_legacyResultSection->setObjectName(QStringLiteral("legacyResult"));
    auto* legacyColumn = new QVBoxLayout(m_legacyResultSection);
    m_legacyResult = captionLabel(QStringLiteral("result"), QString(), m_legacyResultSection);
    legacyColumn->addWidget(m_legacyResult);
    m_settingsColumn->addWidget(m_legacyResultSection);

    m_loadSection = new QGroupBox(tr("Camera settings"), area);
    m_loadSection->setObjectName(QStringLiteral("cameraSettings"));
    auto* loadColumn = new QVBoxLayout(m_loadSection);
    m_load = button(tr("Load settings from camera"), QStringLiteral("loadSettings"), m_loadSection);
    m_load->setAutoDefault(false);
    loadColumn->addWidget(m_load, 0, Qt::AlignLeft);
    m_settingsMessage = captionLabel(QStringLiteral("settingsMessage"), QString(), m_loadSection);
    loadColumn->addWidget(m_settingsMessage);
    m_settingsColumn->addWidget(m_loadSection);

    m_reloadSection = new QGroupBox(area);
    m_reloadSection->setObjectName(QStringLiteral("reload"));
    auto* reloadColumn = new QVBoxLayout(m_reloadSection);
    m_reload = button(tr("Reload from camera"), QStringLiteral("reloadSettings"), m_reloadSection);
    m_reload->setAutoDefault(false);
    reloadColumn->addWidget(m_reload, 0, Qt::AlignLeft);
    m_lastResult = captionLabel(QStringLiteral("lastResult"), QString(), m_reloadSection);
    reloadColumn->addWidget(m_lastResult);
    m_settingsColumn->addWidget(m_reloadSection);

    const auto load = [this] { launch(m_hero7, [](Hero7Model& m) { return m.loadSettings(); }); };
    connect(m_load, &QPushButton::clicked, this, load);
    connect(m_reload, &QPushButton::clicked, this, load);
}

void Hero7ConfigView::editSsid(const QString& typed)
{
    if (!m_hero7)
        return;
    if (!isUsableSsid(typed)) {
        // The last good name stays stored (and joinable); the field keeps what was typed so it
        // can be corrected, with the reason under it.
        refreshWifi();
        return;
    }
    m_hero7->setSsid(typed);
    refreshWifi();
}

void Hero7ConfigView::save()
{
    const QString typed = form().password();
    // A refused password stays in the field with its reason, to be corrected.
    if (!m_hero7 || typed.isEmpty() || !isUsablePassword(typed))
        return;
    form().setPassword(QString());
    [[maybe_unused]] QCoro::Task<> task = storePassword(m_hero7, typed);
}

void Hero7ConfigView::join()
{
    if (!m_hero7 || form().joining() || m_hero7->ssid().isEmpty() ||
        !isUsableSsid(m_ssid->text()) || !isUsablePassword(form().password()))
        return;
    std::optional<QString> typed;
    if (!form().password().isEmpty()) {
        typed = form().password();
        form().setPassword(QString());
    }
    form().setJoining(true);
    [[maybe_unused]] QCoro::Task<> task = joinTask(this, m_rig, m_hero7, std::move(typed));
}

void Hero7ConfigView::wake()
{
    if (!m_ble || !m_hero7)
        return;
    m_ble->wakeWifi([self = QPointer<Hero7ConfigView>(this), rig = m_rig, hero7 = m_hero7](
                        std::optional<QString> ssid, std::optional<QString> password) {
        woke(self, rig, hero7, ssid, password);
    });
}

void Hero7ConfigView::woke(QPointer<Hero7ConfigView> self, QPointer<Rig> rig,
                           QPointer<Hero7Model> hero7, const std::optional<QString>& ssid,
                           const std::optional<QString>& password)
{
    // No name, or one no network can have (the wake refuses those itself): the wake's own
    // message says why.
    if (!ssid || ssid->isEmpty() || !isUsableSsid(*ssid) || !hero7)
        return;
    hero7->setSsid(*ssid);
    if (!hero7)
        return;
    std::optional<QString> handed;
    if (password && !password->isEmpty() && isUsablePassword(*password))
        handed = *password;
    if (self) {
        // What the camera reported replaces whatever was in the field, also while it has focus.
        self->m_ssid->setText(*ssid);
        self->refreshWifi();
        self->form().setJoining(true);
    }
    [[maybe_unused]] QCoro::Task<> task = joinTask(self, rig, hero7, std::move(handed));
}

void Hero7ConfigView::rereadPassword()
{
    if (!m_hero7)
        return;
    if (m_readingPassword) {
        m_readAgain = true;
        return;
    }
    m_readingPassword = true;
    [[maybe_unused]] QCoro::Task<> task = readPassword();
}

QCoro::Task<> Hero7ConfigView::readPassword()
{
    QPointer<Hero7ConfigView> self(this);
    QPointer<Hero7Model> hero7 = m_hero7;
    do {
        m_readAgain = false;
        const QString stored = co_await hero7->password();
        if (!self)
            co_return;
        m_hasPassword = !stored.isEmpty();
    } while (m_readAgain && hero7);
    m_readingPassword = false;
    refreshWifi();
}

void Hero7ConfigView::refresh()
{
    if (m_hero7) {
        const Hero7Model& hero7 = *m_hero7;
        setTitle(tr("Configure ") + hero7.displayName());
        // What is being typed is already the stored name; never reset a field under the cursor.
        if (!m_name->hasFocus() && m_name->text() != hero7.displayName())
            m_name->setText(hero7.displayName());
    }
    m_name->setEnabled(!m_hero7.isNull());

    // Only the stream output follows the camera list; it goes with the camera.
    const bool listed = m_rig && m_rig->config(m_camID).has_value();
    m_output->setVisible(listed);

    refreshWifi();
    refreshSettings();
    lineUpLabels();
}

void Hero7ConfigView::refreshWifi()
{
    const bool present = !m_hero7.isNull();
    const FormState& f = form();
    if (present) {
        const Hero7Model& hero7 = *m_hero7;
        if (!m_ssid->hasFocus() && m_ssid->text() != hero7.ssid())
            m_ssid->setText(hero7.ssid());
        m_wake->setVisible(hero7.api() == GoProAPI::openGoPro);
    }
    m_ssid->setEnabled(present);

    m_passwordLabel->setText(m_hasPassword ? PlatformWords::passwordSaved() : tr("Password"));
    if (m_password->text() != f.password())
        m_password->setText(f.password());
    m_password->setEnabled(present);

    // Every reason the fields can't be used is said under them: a refused name in the field is
    // not what a join would use, and a refused password is neither saved nor joined with.
    const QStringList refusals = wifiRefusals(m_ssid->text(), f.password());
    if (m_ssidError->text() != refusals.join(QLatin1Char(' ')))
        m_ssidError->setText(refusals.join(QLatin1Char(' ')));
    m_ssidError->setVisible(!refusals.isEmpty());
    const bool passwordUsable = isUsablePassword(f.password());
    m_save->setEnabled(present && !f.password().isEmpty() && passwordUsable);
    m_join->setText(f.joining() ? tr("Joining\u2026") : tr("Join this Wi-Fi now"));
    m_join->setEnabled(present && !f.joining() && !m_hero7->ssid().isEmpty() && refusals.isEmpty());
    m_wake->refresh();
    m_wake->setEnabled(present);

    m_joinMessage->setText(f.joinMessage());
    m_joinMessage->setVisible(!f.joinMessage().isEmpty());
}

void Hero7ConfigView::refreshSettings()
{
    if (!m_hero7) {
        // Nothing can reach the camera any more; what was shown stays readable.
        m_videoMode->setEnabled(false);
        m_load->setEnabled(false);
        m_reload->setEnabled(false);
        for (const auto& [id, picker] : m_pickers)
            picker->setEnabled(false);
        return;
    }
    const Hero7Model& hero7 = *m_hero7;
    const bool legacy = hero7.api() == GoProAPI::legacy;
    const QString notJoined = tr("Join the camera's Wi-Fi first.");

    m_videoMode->setVisible(legacy);
    m_legacyResultSection->setVisible(legacy);
    if (legacy) {
        m_videoMode->refresh(hero7.modelID(), hero7.legacyValues(), hero7.reachable());
        m_legacyResult->setText(hero7.lastResult().isEmpty() ? notJoined : hero7.lastResult());
    }

    if (hero7.groups() != m_drawnGroups)
        rebuildGroups();
    const bool listed = !legacy && !hero7.groups().empty();
    m_loadSection->setVisible(!legacy && hero7.groups().empty());
    m_settingsMessage->setText(hero7.settingsMessage().isEmpty() ? notJoined
                                                                 : hero7.settingsMessage());
    for (QGroupBox* section : m_groupSections)
        section->setVisible(listed);
    for (const auto& [id, picker] : m_pickers) {
        const auto value = hero7.current().find(id);
        picker->setAccepted(value == hero7.current().end()
                                ? std::nullopt
                                : std::optional<QVariant>(QVariant::fromValue(value->second)));
    }
    m_reloadSection->setVisible(listed);
    m_lastResult->setText(hero7.lastResult());
    m_lastResult->setVisible(!hero7.lastResult().isEmpty());
}

QCoro::Task<> Hero7ConfigView::sendSetting(qint64 id, qint64 value)
{
    // The request runs on past the sheet; only a sheet still open hears of its end.
    QPointer<Hero7ConfigView> self(this);
    QPointer<Hero7Model> hero7 = m_hero7;
    ++m_pending[id];
    showPending(id);
    co_await hero7->set(id, value);
    if (!self)
        co_return;
    if (--m_pending[id] <= 0)
        m_pending.erase(id);
    showPending(id);
}

void Hero7ConfigView::showPending(qint64 id)
{
    const auto mark = m_pendingMarks.find(id);
    if (mark != m_pendingMarks.end())
        mark->second->setBusy(m_pending.count(id) > 0);
}

void Hero7ConfigView::rebuildGroups()
{
    for (QGroupBox* section : m_groupSections)
        delete section;
    m_groupSections.clear();
    m_pickers.clear();
    m_pendingMarks.clear();
    m_drawnGroups = m_hero7->groups();

    // The groups go between the load section and "Reload from camera".
    int at = m_settingsColumn->indexOf(m_reloadSection);
    QWidget* area = m_settingsColumn->parentWidget();
    // One name column for every group, so the pickers line up from section to section; a name
    // longer than it is shortened (the whole name in its tooltip).
    int nameWidth = 0;
    for (const Hero7SettingGroup& group : m_drawnGroups) {
        for (const Hero7Setting& setting : group.settings)
            nameWidth = std::max(nameWidth, area->fontMetrics().horizontalAdvance(setting.name));
    }
    nameWidth = std::min(nameWidth + 1, maxNameWidth);
    for (const Hero7SettingGroup& group : m_drawnGroups) {
        auto* section = new QGroupBox(area);
        section->setObjectName(QStringLiteral("settingsGroup"));
        section->setTitle(sectionTitle(group.name, section));
        section->setToolTip(group.name);
        section->setAccessibleName(group.name);
        auto* grid = new QGridLayout(section);
        grid->setColumnStretch(1, 1);
        grid->setColumnMinimumWidth(0, nameWidth);
        int row = 0;
        for (const Hero7Setting& setting : group.settings) {
            std::vector<SettingPicker::Row> rows;
            rows.reserve(setting.options.size());
            for (const Hero7Option& option : setting.options)
                rows.push_back({option.label, QVariant::fromValue(option.value)});
            auto* picker = new SettingPicker(setting.name, std::move(rows), false, section);
            picker->setObjectName(QStringLiteral("setting.") + QString::number(setting.id));
            auto* label = new ElidedLabel(setting.name, section);
            label->setObjectName(QStringLiteral("settingName"));
            label->setMaximumWidth(maxNameWidth);
            auto* mark = new BusyMark(section);
            mark->setObjectName(QStringLiteral("pending.") + QString::number(setting.id));
            grid->addWidget(label, row, 0);
            grid->addWidget(picker, row, 1);
            grid->addWidget(mark, row++, 2);
            connect(picker, &SettingPicker::chosen, this,
                    [this, id = setting.id](const QVariant& value) {
                        const qint64 chosen = value.toLongLong();
                        // Negative values stand for no choice.
                        if (chosen < 0 || !m_hero7)
                            return;
                        [[maybe_unused]] QCoro::Task<> task = sendSetting(id, chosen);
                    });
            m_pickers.emplace(setting.id, picker);
            m_pendingMarks.emplace(setting.id, mark);
            showPending(setting.id);
        }
        m_settingsColumn->insertWidget(at++, section);
        m_groupSections.push_back(section);
    }
}

} // namespace zf
