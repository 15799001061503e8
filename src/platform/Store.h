#pragma once

#include <QString>
#include <QVariant>

namespace zf {

// The application's stored entries ("cameras", "name.<id>", …). Every write is persisted at once.
class Store {
public:
    virtual ~Store() = default;
    // An invalid QVariant when the entry is absent.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;

    bool contains(const QString& key) const { return value(key).isValid(); }
};

} // namespace zf
