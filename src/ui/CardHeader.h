#pragma once

#include <QWidget>

namespace zf {

class ElidedLabel;
class RecordDot;

// The top of a camera card: the camera's name over its subtitle, the recording dot beside them.
class CardHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardHeader)
public:
    explicit CardHeader(QWidget* parent = nullptr);

    ElidedLabel* name() const { return m_name; }
    ElidedLabel* subtitle() const { return m_subtitle; }
    RecordDot* dot() const { return m_dot; }

private:
    ElidedLabel* m_name;
    ElidedLabel* m_subtitle;
    RecordDot* m_dot;
};

} // namespace zf
