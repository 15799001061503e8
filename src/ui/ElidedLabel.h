#pragma once

#include <QString>
#include <QWidget>

namespace zf {

// One line of text that never widens its layout: shortened with "…" when it does not fit, the
// whole text then in its tooltip. Line breaks in the text show as blanks.
class ElidedLabel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString oneLine() const;
    void updateTip();

    QString m_text;
};

} // namespace zf
