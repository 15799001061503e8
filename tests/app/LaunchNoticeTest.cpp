/*
 * Checks how a launcher's start-up id and activation token travel from the environment to the
 * window they belong to, and how two displays are told apart. The pair is taken from the
 * environment, can cross a bus as a map, and is spent while a window is shown. Spending needs a
 * fixed order: an X11 id is handed over before the window appears, a Wayland token sits in the
 * environment just while it appears. The tests change the environment of the whole process, so the
 * parameterised ones clear both variables first. The display tests build their own environments
 * and leave the process's alone.
 */
#include "app/LaunchNotice.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>
#include <optional>
#include <ostream>

using namespace zf;

namespace {

constexpr auto startupIdVariable = "DESKTOP_STARTUP_ID";
constexpr auto tokenVariable = "XDG_ACTIVATION_TOKEN";

const QByteArray startupId = "zanfrey-1234-host-5_TIME678";
const QByteArray token = "c2lkZS0xNzg2NQ";

// Keeps unset apart from set but empty: qgetenv returns an empty array for both, so the presence
// check has to come first. The table's empty optional therefore means that the variable did not
// exist.
std::optional<QByteArray> variable(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

// What the windowing system saw while the window was shown.
struct Seen {
    QStringList startupIds;
    std::optional<QByteArray> tokenWhileShown;
    std::optional<QByteArray> startupIdWhileShown;
    bool shown = false;
};

Seen spend(const LaunchNotice& notice, const QString& platform)
{
    Seen seen;
    LaunchNotice::Windowing windowing;
    windowing.platform = platform;
    windowing.setStartupId = [&seen](const QByteArray& id) {
        // The show callback sets the flag, so this fails if the id arrives after the window, when
        // X11 could no longer tie the two together at start-up.
        EXPECT_FALSE(seen.shown) << "set after the window was shown";
        seen.startupIds << QString::fromLatin1(id);
    };
    notice.spend(windowing, [&seen] {
        seen.shown = true;
        seen.tokenWhileShown = variable(tokenVariable);
        seen.startupIdWhileShown = variable(startupIdVariable);
    });
    return seen;
}

struct Case {
    const char* what;
    const char* platform;
    QByteArray startupId;
    QByteArray token;
    // The start-up id handed to X11 before the window was shown.
    QStringList startupIds;
    // The token in the environment while it was shown.
    std::optional<QByteArray> tokenWhileShown;
};

void PrintTo(const Case& row, std::ostream* out)
{
    *out << row.what;
}

class LaunchNoticeSpend : public ::testing::TestWithParam<Case> {
protected:
    // The environment outlives a single test, and the desktop that started the test run may have
    // set these variables too. Clearing them makes sure that a value seen while the window is
    // shown was put there by spend.
    void SetUp() override
    {
        qunsetenv(startupIdVariable);
        qunsetenv(tokenVariable);
    }
};

// The notice reaches the windowing system for the one window and is gone from the environment
// afterwards, so no tool the application starts later inherits it.
TEST_P(LaunchNoticeSpend, ServesTheOneWindowAndLeavesNothingBehind)
{
    const Case& row = GetParam();
    const Seen seen =
        spend(LaunchNotice(row.startupId, row.token), QString::fromLatin1(row.platform));

    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.startupIds, row.startupIds);
    EXPECT_EQ(seen.tokenWhileShown, row.tokenWhileShown);
    // The start-up id does not appear under its own variable on any platform of the table. On
    // Wayland it can still appear as the token, which is checked on the line before.
    EXPECT_EQ(seen.startupIdWhileShown, std::nullopt);
    // Read after spend has returned, because this is the environment a child process would inherit
    // from then on.
    const QProcessEnvironment tools = QProcessEnvironment::systemEnvironment();
    EXPECT_FALSE(tools.contains(QString::fromLatin1(tokenVariable)));
    EXPECT_FALSE(tools.contains(QString::fromLatin1(startupIdVariable)));
}

// On xcb just the start-up id counts. On the wayland names a token wins over the id, and without a
// token the id takes its place: with wayland-egl the id is what tokenWhileShown holds. The
// offscreen platform receives neither, although both are given.
INSTANTIATE_TEST_SUITE_P(
    Platforms, LaunchNoticeSpend,
    ::testing::Values(
        Case{"x11_startup_id", "xcb", startupId, {}, {QString::fromLatin1(startupId)}, {}},
        Case{"x11_ignores_a_wayland_token", "xcb", {}, token, {}, {}},
        Case{"x11_without_a_notice", "xcb", {}, {}, {}, {}},
        Case{"wayland_token", "wayland", startupId, token, {}, token},
        Case{"wayland_startup_id_as_token", "wayland-egl", startupId, {}, {}, startupId},
        Case{"wayland_without_a_notice", "wayland", {}, {}, {}, {}},
        Case{"offscreen", "offscreen", startupId, token, {}, {}}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.what); });

TEST(LaunchNotice, IsTakenOutOfTheEnvironment)
{
    qputenv(startupIdVariable, startupId);
    qputenv(tokenVariable, token);
    const LaunchNotice notice = LaunchNotice::take();
    EXPECT_EQ(notice.startupId(), startupId);
    EXPECT_EQ(notice.activationToken(), token);
    EXPECT_FALSE(qEnvironmentVariableIsSet(startupIdVariable));
    EXPECT_FALSE(qEnvironmentVariableIsSet(tokenVariable));

    // The first take removed both variables, so a second one finds nothing. Its map is empty too,
    // rather than holding two keys with empty values.
    const LaunchNotice none = LaunchNotice::take();
    EXPECT_TRUE(none.startupId().isEmpty());
    EXPECT_TRUE(none.activationToken().isEmpty());
    EXPECT_TRUE(none.toMap().isEmpty());
}

TEST(LaunchNotice, CrossesTheBusAsPlatformData)
{
    const LaunchNotice notice(startupId, token);
    const LaunchNotice back = LaunchNotice::fromMap(notice.toMap());
    EXPECT_EQ(back.startupId(), startupId);
    EXPECT_EQ(back.activationToken(), token);

    // Another type than a string is no notice.
    const LaunchNotice odd = LaunchNotice::fromMap(
        {{QStringLiteral("desktop-startup-id"), 42}, {QStringLiteral("activation-token"), true}});
    // QVariant would turn 42 and true into the texts "42" and "true", so an empty result shows
    // that the stored type is checked before the value is used.
    EXPECT_TRUE(odd.startupId().isEmpty());
    EXPECT_TRUE(odd.activationToken().isEmpty());
}

// A value no launcher makes would go into an X11 message or the environment as it is: dropped.
TEST(LaunchNotice, DropsWhatNoLauncherMakes)
{
    // The same bytes are tried as id and as token. The explicit length 8 keeps the text after the
    // zero byte, which would otherwise end the array at "nul". The last entry is one byte longer
    // than the 1024 used below.
    for (const QByteArray& bad :
         {QByteArray("with blank"), QByteArray("quote\"d"), QByteArray("back\\slash"),
          QByteArray("line\nbreak"), QByteArray("nul\0byte", 8), QByteArray("\xc3\xa9t\xc3\xa9"),
          QByteArray(1025, 'a')}) {
        SCOPED_TRACE(bad.left(40).toStdString());
        const LaunchNotice notice(bad, bad);
        EXPECT_TRUE(notice.startupId().isEmpty());
        EXPECT_TRUE(notice.activationToken().isEmpty());
    }
    // Percent signs are allowed and come back untouched, so the value must not pass through a
    // QString::arg pattern on its way.
    EXPECT_EQ(LaunchNotice(QByteArray(1024, 'a'), "%1%2").activationToken(), "%1%2");
}

struct Displays {
    const char* what;
    const char* x11a;
    const char* waylandA;
    const char* x11b;
    const char* waylandB;
    bool same;
};

void PrintTo(const Displays& row, std::ostream* out)
{
    *out << row.what;
}

class DisplayIdSame : public ::testing::TestWithParam<Displays> {};

TEST_P(DisplayIdSame, FromTheEnvironment)
{
    const Displays& row = GetParam();
    // A null pointer leaves the variable out altogether, which differs from inserting it with an
    // empty value.
    const auto of = [](const char* x11, const char* wayland) {
        QProcessEnvironment environment;
        if (x11)
            environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x11));
        if (wayland)
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(wayland));
        return DisplayId::of(environment);
    };
    const DisplayId a = of(row.x11a, row.waylandA);
    const DisplayId b = of(row.x11b, row.waylandB);
    EXPECT_EQ(a == b, row.same) << a.text().toStdString() << " / " << b.text().toStdString();
    // What the bus carries names the same display.
    EXPECT_EQ(DisplayId::fromMap(a.toMap()), a);
}

// The screen number and the unix prefix do not count, so ":0.0" and "unix:0" both equal ":0". The
// host does: "localhost:10.0" and ":10" share a number but differ. A Wayland name present on one
// side alone also makes two displays, even with the same X11 name.
INSTANTIATE_TEST_SUITE_P(
    Pairs, DisplayIdSame,
    ::testing::Values(Displays{"screen_number", ":0", nullptr, ":0.0", nullptr, true},
                      Displays{"unix_spelling", "unix:0", nullptr, ":0", nullptr, true},
                      Displays{"another_display", ":0", nullptr, ":1", nullptr, false},
                      Displays{"forwarded_over_ssh", "localhost:10.0", nullptr, ":10", nullptr,
                               false},
                      Displays{"none_and_one", nullptr, nullptr, ":0", nullptr, false},
                      Displays{"neither", nullptr, nullptr, nullptr, nullptr, true},
                      Displays{"wayland_same", ":0", "wayland-0", ":0", "wayland-0", true},
                      Displays{"wayland_other", ":0", "wayland-0", ":0", "wayland-1", false},
                      Displays{"wayland_and_x11_only", ":0", "wayland-0", ":0", nullptr, false}),
    [](const ::testing::TestParamInfo<Displays>& row) { return std::string(row.param.what); });

TEST(DisplayId, ReadsAsAPersonNamesIt)
{
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments. With both names present the Wayland one is read first.
    EXPECT_EQ((DisplayId{QStringLiteral(":0"), {}}).text(), QStringLiteral(":0"));
    EXPECT_EQ((DisplayId{QStringLiteral(":0"), QStringLiteral("wayland-0")}).text(),
              QStringLiteral("wayland-0 and :0"));
    // A flood is cut before it reaches a message.
    QProcessEnvironment flood;
    // The value is 100002 characters long, yet the text made from it must stay within 300.
    flood.insert(QStringLiteral("DISPLAY"), QString(100000, u'x') + QStringLiteral(":0"));
    EXPECT_LE(DisplayId::of(flood).text().size(), 300);
}

} // namespace
