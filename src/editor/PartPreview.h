#pragma once

#include "cyd/LayoutPart.h"

#include <QColor>
#include <QWidget>

namespace zf {

// One part of a CYD screen layout as the board will roughly draw it: fixed samples instead of live
// data, scaled from screen pixels to points. Fills whatever rectangle the canvas gives it.
class PartPreview final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PartPreview)

public:
    static constexpr int handleSize = 12;
    // The board's own bright colours, on its black screen; not the window's text colours.
    static QColor screenGreen() { return {0x28, 0xa7, 0x45}; }
    static QColor screenRed() { return {0xe5, 0x3a, 0x32}; }
    static QColor screenGray() { return {0x8e, 0x8e, 0x93}; }

    // Bars of a signal part, in points.
    struct Signal {
        double barHeight = 0; // the tallest bar
        double barWidth = 0;
        double gap = 0;
        bool showsStrength = false;
        double strengthFontSize = 0;
    };

    explicit PartPreview(QWidget* parent = nullptr);

    // `name` is the display name of the part's camera, empty when it has none.
    void setPart(const LayoutPart& part, const QString& name, double scale);
    const LayoutPart& part() const { return m_part; }
    double scale() const { return m_scale; }
    // The selected part shows the accent outline and the resize handle.
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // Where the resize handle is, in the preview's own coordinates (empty when not selected).
    QRect handleRect() const;

    // The board's text size step for a part `pixels` high, and the font size it gives.
    static int textMultiplier(qint64 pixels);
    static double fontSize(qint64 pixels, double scale);
    // The text drawn by header, name and text parts (empty for the others).
    QString shownText() const;
    // A picture part names itself when it is tall enough.
    bool showsCaption() const;
    static Signal signal(double width, double height, double scale);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LayoutPart m_part;
    QString m_name;
    double m_scale = 2;
    bool m_selected = false;
};

} // namespace zf
