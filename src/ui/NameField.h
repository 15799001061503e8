#pragma once

#include <QLineEdit>

namespace zf {

// The "Camera name" field of the configuration sheets. Tabs and line breaks typed or pasted into
// it turn into blanks as it is edited, so a name always keeps to one row; `nameEdited` hands on
// each edit as it then reads.
class NameField final : public QLineEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NameField)
public:
    explicit NameField(QWidget* parent = nullptr);

signals:
    void nameEdited(const QString& name);
};

} // namespace zf
