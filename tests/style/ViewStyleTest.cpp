#include "style/ViewStyle.h"

#include "Drawn.h"
#include "Palettes.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace zf;
using namespace zf::test;

namespace {

std::string hex(const QColor& color)
{
    return color.name().toStdString();
}

// The application's palette for one test, the default one back afterwards.
class AppPalette {
public:
    explicit AppPalette(const QPalette& palette) : m_before(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~AppPalette() { QApplication::setPalette(m_before); }

private:
    QPalette m_before;
};

// The contrast of the text drawn on a button as a person measures it: its most frequent colour
// (the fill) against the glyph pixel standing furthest from it.
double drawnTextContrast(QWidget* button)
{
    const QImage image = button->grab().toImage();
    const QRect inner = image.rect().adjusted(4, 4, -4, -4);
    return drawnContrast(image, inner, dominant(image, inner));
}

} // namespace

TEST(ViewStyle, ContrastFollowsTheGuidelinesFormula)
{
    EXPECT_DOUBLE_EQ(style::contrast(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(style::contrast(Qt::white, Qt::black), 21.0);
    EXPECT_DOUBLE_EQ(style::contrast(QColor(0x12, 0x34, 0x56), QColor(0x12, 0x34, 0x56)), 1.0);
    EXPECT_NEAR(style::contrast(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(style::contrast(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    // The colours the issue was measured with: white on the old record red and the old accent.
    EXPECT_LT(style::contrast(Qt::white, QColor(0xe5, 0x3a, 0x32)), 4.5);
    // Translucent black over white is a grey.
    QColor half(Qt::black);
    half.setAlphaF(0.5f);
    EXPECT_NEAR(style::contrast(half, Qt::white),
                style::contrast(QColor(0x80, 0x80, 0x80), Qt::white), 0.05);
}

TEST(ViewStyle, ReadableMovesAColourOnlyAsFarAsNeeded)
{
    struct Row {
        QColor color, background;
        double ratio;
    };
    const Row rows[] = {
        {style::red(), Qt::white, 4.5},
        {QColor(0xff, 0xcc, 0x00), Qt::white, 4.5},                // yellow on white: darkened
        {QColor(0x20, 0x40, 0x90), QColor(0x20, 0x20, 0x20), 4.5}, // dark blue on dark: lightened
        {QColor(0x80, 0x80, 0x80), QColor(0x77, 0x77, 0x77), 4.5}, // grey on grey
        {QColor(0x80, 0x80, 0x80), QColor(0x77, 0x77, 0x77), 3.0},
        {Qt::white, QColor(0x3d, 0xae, 0xe9), 4.5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(hex(r.color) + " on " + hex(r.background));
        const QColor made = style::readable(r.color, r.background, r.ratio);
        EXPECT_GE(style::contrast(made, r.background), r.ratio);
        if (style::contrast(r.color, r.background) >= r.ratio) {
            EXPECT_EQ(made, r.color);
        } else if (r.color.hslSaturation() > 0) {
            EXPECT_NEAR(made.hslHue(), r.color.hslHue(), 3); // the same hue, lighter or darker
        }
    }
}

TEST(ViewStyle, EveryColourOfTheViewsReadsInEveryPalette)
{
    for (const NamedPalette& named : palettes()) {
        SCOPED_TRACE(named.name.toStdString());
        const QPalette& p = named.palette;
        const QColor window = p.color(QPalette::Window);
        const QColor base = p.color(QPalette::Base);

        // Status and secondary texts on the window and in lists.
        for (const QColor& tint : {style::red(), style::green(), style::orange(), style::gray()}) {
            QLabel label(QStringLiteral("OK"));
            label.setPalette(p);
            style::setTextColor(&label, tint);
            EXPECT_GE(style::contrast(label.palette().color(QPalette::WindowText), window),
                      style::textContrast)
                << hex(tint);
        }
        EXPECT_GE(style::contrast(style::secondary(p), window), style::textContrast);
        EXPECT_GE(style::contrast(style::secondary(p), base), style::textContrast);

        // Texts on the selection colour.
        QLabel selected(QStringLiteral("HERO3+ #2"));
        selected.setPalette(p);
        const QColor highlight = p.color(QPalette::Highlight);
        for (const style::Ink ink :
             {style::Ink::highlightedText, style::Ink::highlightedSecondary}) {
            style::setTextColor(&selected, ink);
            ASSERT_EQ(selected.palette().color(QPalette::Highlight), highlight);
            EXPECT_GE(style::contrast(selected.palette().color(QPalette::WindowText), highlight),
                      style::textContrast);
        }

        // Filled buttons: "Record", "Stop" (grey) and "Stop all" (the accent).
        for (const QColor& tint : {style::red(), style::gray(), QColor()}) {
            const style::Fill fill = style::prominent(p, tint);
            EXPECT_GE(style::contrast(fill.text, fill.fill), style::textContrast) << hex(tint);
            EXPECT_EQ(fill.text, QColor(Qt::white));
        }

        // The selected segment stands apart from the others and carries its text.
        const style::Fill segment = style::selectedSegment(p);
        EXPECT_GE(style::contrast(segment.fill, p.color(QPalette::Button)), style::stateContrast);
        EXPECT_GE(style::contrast(segment.text, segment.fill), style::textContrast);

        // Recording against not recording, on the card's background.
        EXPECT_GE(style::contrast(style::recordingDot(window), style::idleDot(window)),
                  style::stateContrast);
        // And it is still a red.
        const QColor dot = style::recordingDot(window).toHsl();
        EXPECT_TRUE(dot.hslHue() <= 10 || dot.hslHue() >= 350) << dot.hslHue();
    }
}

TEST(ViewStyle, LightDefaultsAreKeptAsTheyAre)
{
    // On the light default palette the base colours already read, so they are used unchanged.
    QLabel label(QStringLiteral("—"));
    label.setPalette(palettes().front().palette);
    for (const QColor& tint : {style::red(), style::green(), style::orange()}) {
        style::setTextColor(&label, tint);
        EXPECT_EQ(label.palette().color(QPalette::Text), tint) << hex(tint);
    }
}

TEST(ViewStyle, DrawnButtonsReadInEveryPalette)
{
    for (const NamedPalette& named : palettes()) {
        SCOPED_TRACE(named.name.toStdString());
        AppPalette shown(named.palette);
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* record = new QPushButton(QStringLiteral("Record all"), &window);
        style::setProminent(record, style::red());
        auto* stop = new QPushButton(QStringLiteral("Stop all"), &window);
        style::setProminent(stop);
        auto* grey = new QPushButton(QStringLiteral("Stop"), &window);
        style::setProminent(grey, style::gray());
        QPushButton* segments[2] = {new QPushButton(QStringLiteral("Video"), &window),
                                    new QPushButton(QStringLiteral("Photo"), &window)};
        for (QPushButton* segment : segments) {
            segment->setCheckable(true);
            style::setSegment(segment);
        }
        segments[0]->setChecked(true);
        for (QPushButton* button : {record, stop, grey, segments[0], segments[1]}) {
            button->setMinimumSize(110, 32);
            row->addWidget(button);
        }
        window.show();
        QApplication::processEvents();

        for (QPushButton* button : {record, stop, grey, segments[0], segments[1]})
            EXPECT_GE(drawnTextContrast(button), style::textContrast)
                << button->text().toStdString();
        const auto fillOf = [](QWidget* button) {
            const QImage image = button->grab().toImage();
            return dominant(image, image.rect().adjusted(4, 4, -4, -4));
        };
        EXPECT_GE(style::contrast(fillOf(segments[0]), fillOf(segments[1])), style::stateContrast);

        // Disabled, a filled button looks like any disabled button.
        record->setEnabled(false);
        QPushButton plain(QStringLiteral("Record all"), &window);
        plain.setEnabled(false);
        plain.resize(record->size());
        EXPECT_EQ(fillOf(record), fillOf(&plain));
    }
}

TEST(ViewStyle, TextColoursFollowAPaletteChange)
{
    AppPalette light(palettes().front().palette);
    QWidget window;
    auto* status = new QLabel(QStringLiteral("OK"), &window);
    style::setTextColor(status, style::green());
    auto* caption = new QLabel(QStringLiteral("4 shown"), &window);
    style::setSecondary(caption);
    window.show();
    EXPECT_EQ(status->palette().color(QPalette::WindowText), style::green());

    for (const NamedPalette& named : palettes()) {
        SCOPED_TRACE(named.name.toStdString());
        QApplication::setPalette(named.palette);
        // The palette reaches every widget, then each works its colours out again.
        QApplication::processEvents();
        QApplication::processEvents();
        const QColor back = named.palette.color(QPalette::Window);
        EXPECT_EQ(status->palette().color(QPalette::Window), back);
        EXPECT_GE(style::contrast(status->palette().color(QPalette::WindowText), back),
                  style::textContrast);
        EXPECT_EQ(caption->palette().color(QPalette::WindowText), style::secondary(named.palette));
    }
}

TEST(ViewStyle, CardTextsAreChosenAgainstTheCardsDrawnFill)
{
    // Every text colour a card shows, on the fill of a card in every palette: a card made in the
    // first palette and shown while the palette changes, and a card made in each.
    const std::vector<NamedPalette> all = palettes();
    AppPalette first(all.front().palette);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* card = new QGroupBox(&window);
    style::setCard(card);
    auto* inside = new QVBoxLayout(card);
    std::vector<std::pair<QLabel*, std::string>> labels;
    const auto add = [&](const QString& text, const std::string& what) {
        auto* label = new QLabel(text, card);
        inside->addWidget(label);
        labels.emplace_back(label, what);
        return label;
    };
    style::setSecondary(add(QStringLiteral("Live \u00b7 32 fps"), "secondary"));
    for (const QColor& tint : {style::red(), style::green(), style::orange(), style::gray()})
        style::setTextColor(add(QStringLiteral("OK"), hex(tint)), tint);
    add(QStringLiteral("HERO3+ #1"), "text");
    column->addWidget(card);
    window.resize(240, 240);
    window.show();
    QApplication::processEvents();

    for (const NamedPalette& named : all) {
        SCOPED_TRACE(named.name.toStdString());
        AppPalette shown(named.palette);
        QApplication::processEvents();
        QApplication::processEvents();
        const QColor fill = style::cardFill(named.palette);
        QGroupBox fresh;
        style::setCard(&fresh);
        EXPECT_EQ(fresh.palette().color(QPalette::Window), fill);
        // Set off from the window, as a group box is.
        EXPECT_NE(fill, named.palette.color(QPalette::Window));
        EXPECT_LT(style::contrast(fill, named.palette.color(QPalette::Window)), 1.3);
        EXPECT_EQ(card->palette().color(QPalette::Window), fill);
        // The card draws what its texts were chosen against.
        const QImage image = card->grab().toImage();
        EXPECT_EQ(dominant(image, image.rect().adjusted(4, 4, -4, -4)).name(), fill.name());
        for (const auto& [label, what] : labels) {
            const QColor ink = label->palette().color(QPalette::WindowText);
            EXPECT_GE(style::contrast(ink, fill), style::textContrast)
                << what << ": " << hex(ink) << " on " << hex(fill);
        }
        EXPECT_EQ(labels.front().first->palette().color(QPalette::WindowText),
                  style::secondary(card->palette()));
    }
}

TEST(ViewStyle, ThinTextOnTheSelectionStandsFurtherOff)
{
    for (const NamedPalette& named : palettes()) {
        SCOPED_TRACE(named.name.toStdString());
        QListView list;
        list.setPalette(named.palette);
        style::setReadableSelection(&list, style::thinTextContrast);
        const QColor highlight = named.palette.color(QPalette::Highlight);
        const QColor text = list.palette().color(QPalette::HighlightedText);
        // As far as the palette's accent allows: the ratio, or black or white.
        const double best =
            std::max(style::contrast(Qt::black, highlight), style::contrast(Qt::white, highlight));
        EXPECT_GE(style::contrast(text, highlight), std::min(style::thinTextContrast, best - 0.01))
            << hex(text) << " on " << hex(highlight);
    }
}
