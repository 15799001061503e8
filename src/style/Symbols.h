#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace zf {

// Icons named by the design's symbol names ("arrow.clockwise", "trash", …): the desktop's icon
// theme where it has an equivalent, else a bundled drawing in `color` (the text colour by default),
// so a button never ends up empty.
class Symbols {
public:
    static QIcon icon(const QString& name, const QColor& color = {});
    // The freedesktop icon-theme name used for a symbol; empty when the theme has no equivalent.
    static QString themeName(const QString& name);
    // The bundled drawing in `color` (the palette's button text colour when invalid); null for an
    // unknown name.
    static QIcon bundled(const QString& name, const QColor& color);
};

} // namespace zf
