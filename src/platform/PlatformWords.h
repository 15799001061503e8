#pragma once

#include <QString>
#include <QtGlobal>

// The user-facing texts that name a facility of the platform: this computer, its Wi-Fi, its
// Bluetooth, its password store. Chosen when building, so a macOS build keeps the Mac's own words
// (the Mac, Keychain) and every other build names its own. Each text is written here whole, both
// ways, so every such text is found and reviewed in this one place.
#ifdef Q_OS_MACOS
#define ZF_PLATFORM_TEXT(mac, other) QStringLiteral(mac)
#else
#define ZF_PLATFORM_TEXT(mac, other) QStringLiteral(other)
#endif

namespace zf::PlatformWords {

// --- how a camera is reached
inline QString wifiConnection()
{
    return ZF_PLATFORM_TEXT("Mac Wi-Fi", "Computer Wi-Fi");
}
inline QString overWifiTitle()
{
    return ZF_PLATFORM_TEXT("Over the Mac's Wi-Fi", "Over this computer's Wi-Fi");
}
inline QString talksOverWifi()
{
    return ZF_PLATFORM_TEXT("Talks over your Mac's Wi-Fi", "Talks over this computer's Wi-Fi");
}
inline QString leavesNormalWifi()
{
    return ZF_PLATFORM_TEXT("Your Mac leaves its normal Wi-Fi while it's on the camera's. Stay on "
                            "it for live view.",
                            "This computer leaves its normal Wi-Fi while it's on the camera's. "
                            "Stay on it for live view.");
}
inline QString bluetoothWakeByComputer()
{
    return ZF_PLATFORM_TEXT("No (the Mac does it)", "No (this computer does it)");
}

// --- the password store
inline QString passwordSaved()
{
    return ZF_PLATFORM_TEXT("Password (saved in Keychain)", "Password (saved in the keyring)");
}

// --- stream output; %1 is the address typed
inline QString notAnOutputAddress()
{
    return ZF_PLATFORM_TEXT("%1 is not an address the output can send to. Enter an IPv4 address "
                            "such as 192.168.1.20, or 127.0.0.1 for this Mac. Nothing was changed.",
                            "%1 is not an address the output can send to. Enter an IPv4 address "
                            "such as 192.168.1.20, or 127.0.0.1 for this computer. Nothing was "
                            "changed.");
}
inline QString outputHowToEnd()
{
    return ZF_PLATFORM_TEXT(". Use 127.0.0.1 for apps on this Mac, or another computer's address "
                            "to send it there.",
                            ". Use 127.0.0.1 for apps on this computer, or another computer's "
                            "address to send it there.");
}

// --- reaching a camera on this computer's Wi-Fi
inline QString cantReachCamera()
{
    return ZF_PLATFORM_TEXT("Can't reach the camera — is the Mac on its Wi-Fi?",
                            "Can't reach the camera — is this computer on its Wi-Fi?");
}
inline QString cantReachCameraWake()
{
    return ZF_PLATFORM_TEXT("Can't reach the camera — is the Mac on its Wi-Fi? (Use Wake Wi-Fi if "
                            "it's off)",
                            "Can't reach the camera — is this computer on its Wi-Fi? (Use Wake "
                            "Wi-Fi if it's off)");
}
inline QString cantReachCameraLive()
{
    return ZF_PLATFORM_TEXT(
        "Can't reach the camera — is the Mac on its Wi-Fi? (⚙︎ → Join this "
        "Wi-Fi)",
        "Can't reach the camera — is this computer on its Wi-Fi? (⚙︎ → Join "
        "this Wi-Fi)");
}
inline QString cantReadSettings()
{
    return ZF_PLATFORM_TEXT("Couldn't read settings — is the Mac on the camera's Wi-Fi?",
                            "Couldn't read settings — is this computer on the camera's Wi-Fi?");
}
inline QString noWifiInterface()
{
    return ZF_PLATFORM_TEXT("Couldn't find the Mac's Wi-Fi interface",
                            "Couldn't find this computer's Wi-Fi interface");
}

// --- Bluetooth
inline QString bluetoothOff()
{
    // Without an adapter at all the central reports Bluetooth as off.
    return ZF_PLATFORM_TEXT("Bluetooth is off on this Mac",
                            "Bluetooth is off or missing on this computer");
}
inline QString bluetoothNotPermitted()
{
    return ZF_PLATFORM_TEXT("Bluetooth permission is off for Zanfrey (System Settings → Privacy & "
                            "Security → Bluetooth)",
                            "Bluetooth permission is off for Zanfrey (ask this computer's "
                            "administrator for Bluetooth access)");
}

// --- board firmware
inline QString noBuildTool()
{
    return ZF_PLATFORM_TEXT("Arduino IDE not found in Applications (it brings the build tool).",
                            "arduino-cli not found on PATH (it is the build tool).");
}
// Where a board's firmware comes from when none came with the app.
inline QString noFirmwareImage(const QString& sketch, const QString& sketchbook,
                               const QString& imageFolder)
{
    return ZF_PLATFORM_TEXT("No firmware image comes with the app for this board. To build it, "
                            "install the Arduino IDE with its esp32 boards and put the %1 sketch "
                            "in %2; or put the images (app.bin, bootloader.bin, partitions.bin) "
                            "in %3.",
                            "No firmware image comes with the app for this board. To build it, "
                            "install arduino-cli with its esp32 core and put the %1 sketch in %2; "
                            "or put the images (app.bin, bootloader.bin, partitions.bin) in %3.")
        .arg(sketch, sketchbook, imageFolder);
}

} // namespace zf::PlatformWords

#undef ZF_PLATFORM_TEXT
