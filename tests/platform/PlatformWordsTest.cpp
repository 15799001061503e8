// The texts that name a platform facility: a macOS build keeps the Mac's own words, this build
// names this computer's.
#include "platform/PlatformWords.h"

#include <functional>
#include <gtest/gtest.h>

using namespace zf;

namespace {

// Pairs one text with the wording expected of it on each kind of build. The text is held as a
// function, so it is built when a test calls it and not while the table is being initialised.
struct Row {
    std::function<QString()> text;
    const char* mac;
    // Compared on a build without Q_OS_MACOS. Both columns are compiled on each platform, so a
    // wording can be changed for both from either one.
    const char* other;
};

// Texts whose exact wording is pinned. Others, such as leavesNormalWifi, stand only in `all`,
// where they are just searched for Mac words.
const Row rows[] = {
    {PlatformWords::wifiConnection, "Mac Wi-Fi", "Computer Wi-Fi"},
    {PlatformWords::overWifiTitle, "Over the Mac's Wi-Fi", "Over this computer's Wi-Fi"},
    {PlatformWords::talksOverWifi, "Talks over your Mac's Wi-Fi",
     "Talks over this computer's Wi-Fi"},
    {PlatformWords::passwordSaved, "Password (saved in Keychain)",
     "Password (saved in the keyring)"},
    {PlatformWords::bluetoothWakeByComputer, "No (the Mac does it)", "No (this computer does it)"},
    {PlatformWords::bluetoothOff, "Bluetooth is off on this Mac",
     "Bluetooth is off or missing on this computer"},
    {PlatformWords::cantReachCamera, "Can't reach the camera — is the Mac on its Wi-Fi?",
     "Can't reach the camera — is this computer on its Wi-Fi?"},
    {PlatformWords::noWifiInterface, "Couldn't find the Mac's Wi-Fi interface",
     "Couldn't find this computer's Wi-Fi interface"},
    {PlatformWords::outputHowToEnd,
     ". Use 127.0.0.1 for apps on this Mac, or another computer's address to send it there.",
     ". Use 127.0.0.1 for apps on this computer, or another computer's address to send it there."},
    {PlatformWords::noBuildTool, "Arduino IDE not found in Applications (it brings the build tool).",
     "arduino-cli not found on PATH (it is the build tool)."},
};

// Every text of the header, for the checks that hold for all of them.
const std::function<QString()> all[] = {
    PlatformWords::wifiConnection,          PlatformWords::overWifiTitle,
    PlatformWords::talksOverWifi,           PlatformWords::leavesNormalWifi,
    PlatformWords::bluetoothWakeByComputer, PlatformWords::passwordSaved,
    PlatformWords::notAnOutputAddress,      PlatformWords::outputHowToEnd,
    PlatformWords::cantReachCamera,         PlatformWords::cantReachCameraWake,
    PlatformWords::cantReachCameraLive,     PlatformWords::cantReadSettings,
    PlatformWords::noWifiInterface,         PlatformWords::bluetoothOff,
    PlatformWords::bluetoothNotPermitted,   PlatformWords::noBuildTool,
    [] { return PlatformWords::noFirmwareImage("Vendrix", "/home/a/Arduino", "/usr/share/x"); },
};

} // namespace

TEST(PlatformWords, TextsNameThisPlatformsFacilities)
{
    for (const Row& row : rows) {
#ifdef Q_OS_MACOS
        // Decoding as UTF-8 matters for the dash in cantReachCamera: it takes three bytes, which
        // Latin-1 would turn into three characters.
        EXPECT_EQ(row.text(), QString::fromUtf8(row.mac));
#else
        EXPECT_EQ(row.text(), QString::fromUtf8(row.other));
#endif
    }
}

TEST(PlatformWords, NoMacWordsOffTheMac)
{
#ifdef Q_OS_MACOS
    // The skip returns from the test, so on a Mac the loop below is compiled but not run.
    GTEST_SKIP() << "a macOS build keeps the Mac's own words";
#endif
    for (const auto& text : all) {
        // Kept in a variable so that a failure prints the whole text beside the forbidden word
        // found in it.
        const QString shown = text();
        SCOPED_TRACE(shown.toStdString());
        // The search is case-sensitive and matches inside longer words, so "Mac" also catches
        // "Mac's".
        for (const char* word : {"Mac", "Keychain", "Finder", "System Settings", "Applications"})
            EXPECT_FALSE(shown.contains(QLatin1String(word))) << word;
    }
    // The text carries a place marker that its user fills in. The quotation marks around x come
    // from the argument, not from the text.
    EXPECT_EQ(PlatformWords::notAnOutputAddress().arg(QStringLiteral("\"x\"")),
              QStringLiteral("\"x\" is not an address the output can send to. Enter an IPv4 "
                             "address such as 192.168.1.20, or 127.0.0.1 for this computer. "
                             "Nothing was changed."));
}
