#include "style/ChoicePicker.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QWheelEvent>

namespace zf {

ChoicePicker::ChoicePicker(QWidget* parent) : QComboBox(parent)
{
    // The wheel neither gives it the focus nor turns it.
    setFocusPolicy(Qt::StrongFocus);
}

void ChoicePicker::wheelEvent(QWheelEvent* event)
{
    // Left to the scroll area around it.
    event->ignore();
}

void ChoicePicker::keyPressEvent(QKeyEvent* event)
{
    if (isEditable()) {
        QComboBox::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Space:
    case Qt::Key_Select:
    case Qt::Key_F4:
        showPopup();
        event->accept();
        return;
    default:
        break;
    }
    const QString text = event->text();
    const bool typed =
        !text.isEmpty() && text.at(0).isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (typed) {
        // The letter moves the open list's highlight to a matching row; Return still chooses.
        showPopup();
        if (view()->isVisible())
            view()->keyboardSearch(text);
        event->accept();
        return;
    }
    // Return, Escape, Tab and shortcuts go on to the sheet.
    QComboBox::keyPressEvent(event);
}

} // namespace zf
