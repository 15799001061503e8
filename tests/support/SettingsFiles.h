/*
 * Builds a table of settings file contents, each with a label and the expected verdict on whether
 * a rewrite would lose something. The harmless cases come first, then the lossy ones, and many are
 * variations on one good file.
 */
#pragma once

#include <QByteArray>

#include <vector>

namespace zf::test {

// A settings file as a person, an editor or an older version may leave it, and whether QSettings
// would lose something of it on its next rewrite.
struct SettingsFile {
    const char* what;
    QByteArray bytes;
    // Repeating a line with the same value loses nothing, so "the same line twice" is false;
    // "repeated key" gives cameras two different values, of which a rewrite can keep only one.
    bool lossy;
};

inline std::vector<SettingsFile> settingsFiles()
{
    // Ends in a line feed with [General] still the open section, so a case can append whole lines
    // to it.
    const QByteArray good = "[General]\nname.A=Helmet\n";
    return {
        {"readable", good + "name.B=Chest\n", false},
        {"keys in another order", "[General]\nname.B=Chest\nname.A=Helmet\n", false},
        {"keys before [General]", "name.B=Chest\n" + good, false},
        {"[General] twice, other keys", good + "[General]\nname.B=Chest\n", false},
        {"the same line twice", good + "name.A=Helmet\n", false},
        {"Windows line ends", "[General]\r\nname.A=Helmet\r\n", false},
        {"blanks around a line", good + "\tname.B=Chest  \n\n", false},
        {"another section", good + "[board]\nport=1\n", false},
        {"repeated key", good + "cameras=A B C D\nname.B=Chest\ncameras=[{\n", true},
        {"repeated [General]", good + "cameras=A B C D\n[General]\ncameras=[{\n", true},
        {"a second name.<id>", good + "name.B=Chest\nname.A=Chest mount\n", true},
        {"; line", good + "; a note\n", true},
        {"value cut at ;", good + "name.B=Chest;mount\n", true},
        {"# line", good + "# a note\n", true},
        {"byte-order mark", "\xEF\xBB\xBF" + good, true},
        {"not UTF-8", good + "name.B=\xff\xfe\n", true},
        {"line without =", good + "garbage line\nname.B=Chest\n", true},
        {"section without ]", good + "[broken\nname.B=Chest\n", true},
        {"value that doesn't decode", good + "h3settings.A=@Variant(\\0\\0)\n", true},
    };
}

} // namespace zf::test
