#include "style/Symbols.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>

namespace zf {

namespace {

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

// Draws the bundled picture in one colour, at the size and pixel density asked for, when first
// asked for. Without a colour of its own it takes the button text colour of the application's
// palette each time it is drawn, so it follows a palette change.
class TintedEngine final : public QIconEngine {
public:
    TintedEngine(QString path, QColor color) : m_path(std::move(path)), m_color(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(
            rect, scaledPixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state, ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        const QColor ink = this->ink(mode);
        const QString key = QStringLiteral("zf-symbol:%1:%2:%3x%4")
                                .arg(m_path, ink.name(QColor::HexArgb),
                                     QString::number(size.width()), QString::number(size.height()));
        QPixmap cached;
        if (QPixmapCache::find(key, &cached))
            return cached;
        // Rendered from the drawing at this very size, never scaled from a smaller pixmap.
        QPixmap drawn = QIcon(m_path).pixmap(size, 1.0);
        drawn.setDevicePixelRatio(1.0);
        if (!drawn.isNull()) {
            QPainter painter(&drawn);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(drawn.rect(), ink);
        }
        QPixmapCache::insert(key, drawn);
        return drawn;
    }

    // `size` in device pixels, as QIcon::pixmap asks for it.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        QPixmap drawn = pixmap(size, mode, state);
        drawn.setDevicePixelRatio(scale > 0 ? scale : 1.0);
        return drawn;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new TintedEngine(m_path, m_color); }
    QString key() const override { return QStringLiteral("zf-symbol"); }

private:
    QColor ink(QIcon::Mode mode) const
    {
        const QPalette palette = QApplication::palette();
        // Disabled, any icon looks like disabled text.
        if (mode == QIcon::Disabled)
            return palette.color(QPalette::Disabled, QPalette::ButtonText);
        return m_color.isValid() ? m_color : palette.color(QPalette::ButtonText);
    }

    QString m_path;
    QColor m_color;
};

} // namespace

QString Symbols::themeName(const QString& name)
{
    return themeNames().value(name);
}

QIcon Symbols::bundled(const QString& name, const QColor& color)
{
    const QString path = QStringLiteral(":/symbols/%1.svg").arg(name);
    if (!QFile::exists(path))
        return {};
    return QIcon(new TintedEngine(path, color));
}

QIcon Symbols::icon(const QString& name, const QColor& color)
{
    const QString theme = themeName(name);
    // A tinted button needs the drawing in its own colour, whatever the theme offers.
    if (!color.isValid() && !theme.isEmpty() && QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    return bundled(name, color);
}

} // namespace zf
