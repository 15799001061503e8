#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace zf {

// One status line of a camera card: the label in the secondary colour, then "OK" in green or an
// em dash in orange.
class StatusRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusRow)
public:
    StatusRow(const QString& label, bool ok, QWidget* parent = nullptr);

    QString label() const;
    bool ok() const { return m_ok; }
    void setOk(bool ok);
    // "OK" or "—" as shown.
    QString valueText() const;

private:
    QLabel* m_label;
    QLabel* m_value;
    bool m_ok = false;
};

} // namespace zf
