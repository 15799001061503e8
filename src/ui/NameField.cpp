#include "ui/NameField.h"

#include "catalog/CameraName.h"

namespace zf {

NameField::NameField(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const QString name = oneLineName(typed);
        if (name != typed) {
            // Same length, so the cursor stays where the edit left it.
            const int cursor = cursorPosition();
            setText(name);
            setCursorPosition(cursor);
        }
        emit nameEdited(name);
    });
}

} // namespace zf
