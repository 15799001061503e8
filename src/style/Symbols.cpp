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

// Draws the bundled picture in one colour, at the size asked for, when first asked for.
class TintedEngine final : public QIconEngine {
public:
    TintedEngine(QString path, QColor color) : m_path(std::move(path)), m_color(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        const QString key = QStringLiteral("zf-symbol:%1:%2:%3x%4:%5")
                                .arg(m_path, m_color.name(QColor::HexArgb))
                                .arg(size.width())
                                .arg(size.height())
                                .arg(static_cast<int>(mode));
        QPixmap cached;
        if (QPixmapCache::find(key, &cached))
            return cached;
        QPixmap drawn = QIcon(m_path).pixmap(size);
        if (!drawn.isNull()) {
            QPainter painter(&drawn);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QColor ink = m_color;
            if (mode == QIcon::Disabled)
                ink.setAlphaF(ink.alphaF() * 0.35f);
            painter.fillRect(drawn.rect(), ink);
        }
        QPixmapCache::insert(key, drawn);
        return drawn;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new TintedEngine(m_path, m_color); }
    QString key() const override { return QStringLiteral("zf-symbol"); }

private:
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
    const QColor ink =
        color.isValid() ? color : QApplication::palette().color(QPalette::ButtonText);
    return bundled(name, ink);
}

} // namespace zf
