#include "catalog/CameraName.h"

namespace zf {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isTabOrLineBreak(QChar c) { return c == u'\t' || isLineBreak(c); }

QString oneLineName(QString name)
{
    for (QChar& c : name) {
        if (isTabOrLineBreak(c))
            c = u' ';
    }
    return name;
}

} // namespace zf
