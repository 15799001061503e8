#include "catalog/CameraName.h"

namespace zf {

QString oneLineName(QString name)
{
    for (QChar& c : name) {
        switch (c.unicode()) {
        case u'\t':
        case u'\n':
        case u'\v':
        case u'\f':
        case u'\r':
        case 0x85:
        case 0x2028:
        case 0x2029:
            c = u' ';
            break;
        default:
            break;
        }
    }
    return name;
}

} // namespace zf
