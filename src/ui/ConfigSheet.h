#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QGroupBox;
class QScrollArea;
class QVBoxLayout;

namespace zf {

class FormState;
class SheetHeader;
class WrapLabel;

// The frame of a camera's configuration sheet: a window-modal dialog with the header over one
// scrolling form of sections. Its Wi-Fi form is made with it, so every showing starts empty.
class ConfigSheet : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfigSheet)
public:
    static constexpr int sheetWidth = 480;
    static constexpr int sheetHeight = 660;

    ConfigSheet(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    ~ConfigSheet() override;

    SheetHeader* header() const { return m_header; }
    FormState& form() const { return *m_form; }
    QScrollArea* scrollArea() const { return m_scroll; }
    void setTitle(const QString& title);

    // A new section at the end of the form; an empty title gives a section without heading.
    QGroupBox* addSection(const QString& objectName, const QString& title);
    // A section made elsewhere (model picker, output, …), at the end of the form.
    void addSection(QWidget* section);
    // Scrolls the form so that `widget` is in view.
    void reveal(QWidget* widget);
    // One label column down the whole form: every field of a labelled row, in every section,
    // starts at the same place. Run again whenever sections come, go or are rebuilt.
    void lineUpLabels();
    // Return in `field` runs `action` and leaves the sheet open, instead of acting as "Done".
    void setReturnAction(QWidget* field, std::function<void()> action);

protected:
    // Escape, the window's close button and "Done" all end the sheet the same way.
    void reject() override { accept(); }
    // The wheel scrolls the form even when the pointer passes over a picker, focused or not; a
    // picker changes only on a choice from its open list.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SheetHeader* m_header;
    FormState* m_form;
    QScrollArea* m_scroll;
    QVBoxLayout* m_sections;
    std::vector<std::pair<QPointer<QWidget>, std::function<void()>>> m_returnActions;
};

} // namespace zf
