#pragma once

#include <QObject>

namespace zf {

// Whether the sheet bound to it is shown; the sheet's own dismissal sets it back to false.
class SheetState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SheetState)
public:
    explicit SheetState(QObject* parent = nullptr) : QObject(parent) {}

    bool configuring() const { return m_configuring; }
    void setConfiguring(bool value);

signals:
    void changed();

private:
    bool m_configuring = false;
};

} // namespace zf
