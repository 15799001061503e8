/*
 * Passes every setter through one template that stores a value and emits changed() only when it
 * differs, so a listener that writes the same text back starts no loop.
 */
#include "ui/FormState.h"

namespace zf {

template <typename T> void FormState::publish(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void FormState::setSsid(const QString& value)
{
    publish(m_ssid, value);
}
void FormState::setPassword(const QString& value)
{
    publish(m_password, value);
}
void FormState::setShowPassword(bool value)
{
    publish(m_showPassword, value);
}
void FormState::setJoinMessage(const QString& value)
{
    publish(m_joinMessage, value);
}
void FormState::setJoining(bool value)
{
    publish(m_joining, value);
}

} // namespace zf
