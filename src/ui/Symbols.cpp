/*
 * Turns a symbol name into an icon. icon() takes the desktop theme's icon when no colour is asked
 * for and the name has a theme counterpart; otherwise bundled() renders the SVG from the resources
 * in a single colour at several sizes. A name with neither source gives a null icon.
 */
#include "ui/Symbols.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace zf {

namespace {

// A name missing from this table gives an empty string in themeName(), which sends icon() to the
// bundled drawing.
const QHash<QString, QString>& themeNames()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("chevron.up"), QStringLiteral("go-up")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("play.rectangle"), QStringLiteral("media-playback-start")},
        {QStringLiteral("record.circle"), QStringLiteral("media-record")},
        {QStringLiteral("stop.circle"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("preferences-other")},
        {QStringLiteral("video.slash"), QStringLiteral("camera-disabled")},
    };
    return names;
}

QPixmap tinted(const QIcon& source, int size, const QColor& color)
{
    QPixmap pixmap = source.pixmap(size, size);
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps the drawing's alpha and replaces its colour, so soft edges stay soft in the
    // new colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

} // namespace

QString Symbols::themeName(const QString& name) { return themeNames().value(name); }

QIcon Symbols::bundled(const QString& name, const QColor& color)
{
    const QString path = QStringLiteral(":/symbols/%1.svg").arg(name);
    if (!QFile::exists(path))
        return {};
    const QIcon source(path);
    QIcon icon;
    // The tint is baked into pixels, so the sizes are rendered up front. QIcon scales pixmaps down
    // but not up, which makes the last size the largest on offer.
    for (const int size : {16, 20, 24, 32, 48, 64}) {
        const QPixmap pixmap = tinted(source, size, color);
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon Symbols::icon(const QString& name, const QColor& color)
{
    const QString theme = themeName(name);
    // A tinted button needs the drawing in its own colour, whatever the theme offers.
    if (!color.isValid() && !theme.isEmpty() && QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    // The palette is read once, here, so an icon already made keeps its colour when the palette
    // changes later.
    const QColor ink = color.isValid() ? color : QApplication::palette().color(QPalette::ButtonText);
    return bundled(name, ink);
}

} // namespace zf
