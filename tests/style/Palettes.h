/*
 * Builds the palettes that style tests loop over, so one check runs against light and dark colours
 * alike. One function spreads seven colours over the palette roles; the other calls it once per
 * theme and pairs each result with a name for failure messages.
 */
#pragma once

#include <QPalette>
#include <QString>

#include <vector>

namespace zf::test {

// Palettes the views are checked in: the light one a desktop without a theme gives, and the light
// and dark palettes of common desktop themes.
struct NamedPalette {
    QString name;
    QPalette palette;
};

// Every parameter is a QColor, so two swapped arguments still compile and only show up as odd
// colours.
inline QPalette themed(QColor window, QColor view, QColor text, QColor button, QColor highlight,
                       QColor highlightedText, QColor disabledText)
{
    // The constructor derives the roles not set below, such as Light, Mid and Dark, from these two
    // colours.
    QPalette p(button, window);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, view);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, highlightedText);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    // The calls above name no group and so set the disabled group too; this has to follow them or
    // the disabled text would be overwritten.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

// The default light palette has to stay first: tests take front() as their light starting point.
inline std::vector<NamedPalette> palettes()
{
    return {
        {"default light",
         themed(QColor(0xef, 0xef, 0xef), Qt::white, Qt::black, QColor(0xef, 0xef, 0xef),
                QColor(0x30, 0x8c, 0xc6), Qt::white, QColor(0xbe, 0xbe, 0xbe))},
        {"Breeze light", themed(QColor(0xef, 0xf0, 0xf1), Qt::white, QColor(0x23, 0x26, 0x29),
                                QColor(0xfc, 0xfc, 0xfc), QColor(0x3d, 0xae, 0xe9), Qt::white,
                                QColor(0xa0, 0xa2, 0xa4))},
        {"Breeze Dark",
         themed(QColor(0x31, 0x36, 0x3b), QColor(0x23, 0x26, 0x29), QColor(0xef, 0xf0, 0xf1),
                QColor(0x31, 0x36, 0x3b), QColor(0x3d, 0xae, 0xe9), QColor(0xef, 0xf0, 0xf1),
                QColor(0x6e, 0x71, 0x75))},
        {"Breeze Dark (Plasma 6)",
         themed(QColor(0x20, 0x23, 0x26), QColor(0x14, 0x16, 0x18), QColor(0xfc, 0xfc, 0xfc),
                QColor(0x29, 0x2c, 0x30), QColor(0x3d, 0xae, 0xe9), QColor(0xfc, 0xfc, 0xfc),
                QColor(0x6e, 0x71, 0x75))},
        {"Fusion dark", themed(QColor(0x35, 0x35, 0x35), QColor(0x19, 0x19, 0x19), Qt::white,
                               QColor(0x35, 0x35, 0x35), QColor(0x2a, 0x82, 0xda), Qt::black,
                               QColor(0x7f, 0x7f, 0x7f))},
    };
}

} // namespace zf::test
