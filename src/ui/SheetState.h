#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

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

// Shows the dialog `make` builds while `state` is on and takes it away when `state` goes off; the
// dialog ending by itself turns `state` off. `shown` holds the dialog while it is up. `make` may
// give null (nothing left to show), which turns `state` off again.
template <typename Dialog, typename Make>
void present(SheetState& state, QPointer<Dialog>& shown, Make make)
{
    if (state.configuring() && !shown) {
        Dialog* made = make();
        if (!made) {
            state.setConfiguring(false);
            return;
        }
        shown = made;
        QObject::connect(made, &QDialog::finished, &state,
                         [on = &state] { on->setConfiguring(false); });
        QObject::connect(made, &QDialog::finished, made, &QObject::deleteLater);
        made->open();
    } else if (!state.configuring() && shown) {
        Dialog* closing = shown;
        shown = nullptr;
        closing->hide();
        closing->deleteLater();
    }
}

} // namespace zf
