#pragma once

#include "style/ChoicePicker.h"

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace zf {

// A camera-settings picker that shows only the value the camera last accepted. Choosing another
// row hands it to `chosen()` and leaves the shown value alone until the accepted one changes; the
// "—" row (a setting without a known value) sends nothing.
class SettingPicker final : public ChoicePicker {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingPicker)
public:
    struct Row {
        QString label;
        QVariant value;
    };

    // `alwaysDash`: the "—" row stays first even once a value is known.
    SettingPicker(const QString& name, std::vector<Row> rows, bool alwaysDash,
                  QWidget* parent = nullptr);

    // The accepted value, or none. A value outside the rows shows no row at all.
    void setAccepted(const std::optional<QVariant>& value);
    const std::optional<QVariant>& accepted() const { return m_accepted; }
    bool hasDashRow() const;

signals:
    void chosen(const QVariant& value);

private:
    void redraw();
    void activate(int index);

    std::vector<Row> m_rows;
    bool m_alwaysDash;
    std::optional<QVariant> m_accepted;
    bool m_drawn = false;
};

} // namespace zf
