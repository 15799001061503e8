/*
 * Stores the flag before emitting changed(), so slots read the new value.
 */
#include "ui/SheetState.h"

namespace zf {

void SheetState::setConfiguring(bool value)
{
    if (m_configuring == value)
        return;
    m_configuring = value;
    emit changed();
}

} // namespace zf
