/*
 * Keeps the form's values apart from the widgets that show them. Each setter goes through
 * publish(), and the one signal carries no value, so listeners read what they need again through
 * the getters.
 */
#pragma once

#include <QObject>
#include <QString>

namespace zf {

// The Wi-Fi form of a configuration sheet: what is being typed and the last join's result.
class FormState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FormState)
public:
    explicit FormState(QObject* parent = nullptr) : QObject(parent) {}

    const QString& ssid() const { return m_ssid; }
    void setSsid(const QString& value);
    const QString& password() const { return m_password; }
    void setPassword(const QString& value);
    bool showPassword() const { return m_showPassword; }
    void setShowPassword(bool value);
    const QString& joinMessage() const { return m_joinMessage; }
    void setJoinMessage(const QString& value);
    bool joining() const { return m_joining; }
    void setJoining(bool value);

signals:
    void changed();

private:
    // Defined in the .cpp file, so it can be called only from there, where its instances are made.
    template <typename T> void publish(T& field, const T& value);

    QString m_ssid;
    QString m_password;
    bool m_showPassword = false;
    QString m_joinMessage;
    bool m_joining = false;
};

} // namespace zf
