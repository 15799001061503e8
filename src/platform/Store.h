#pragma once

#include <QString>
#include <QVariant>

namespace zf {

// The application's stored entries ("cameras", "name.<id>", …). A write is seen at once by every
// store of the process over the same entries; it reaches the disk shortly after, and at the
// latest when the store goes or the application quits.
class Store {
public:
    virtual ~Store() = default;
    // An invalid QVariant when the entry is absent.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;

    // Where the stored entries were copied aside before this run could write over something it
    // could not read; empty when nothing was copied.
    virtual QString damagedCopy() const { return {}; }

    bool contains(const QString& key) const { return value(key).isValid(); }
};

} // namespace zf
