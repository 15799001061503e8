#pragma once

#include <QString>
#include <QWidget>

class QTextLayout;

namespace zf {

// Text that wraps onto as many lines as it needs, at word boundaries and, for words longer than
// the width, anywhere, so no text can widen its layout.
class WrapLabel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WrapLabel)
public:
    explicit WrapLabel(const QString& text = {}, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lays the text out in `layout` at `width`; returns the height used.
    int layoutText(QTextLayout& layout, int width) const;

    QString m_text;
};

// A secondary caption under a control, found by `name` in tests.
WrapLabel* captionLabel(const QString& name, const QString& text, QWidget* parent);

} // namespace zf
