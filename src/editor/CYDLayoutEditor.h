#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

class QButtonGroup;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QWidget;

namespace zf {

class LayoutCanvas;
class LayoutEditorModel;
class Rig;

// The sheet in which the user edits a CYD's landscape and portrait screen layouts. Nothing is
// stored until "Save"; closing it any other way drops every edit.
class CYDLayoutEditor final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CYDLayoutEditor)

public:
    CYDLayoutEditor(Rig& rig, QString cydID, QWidget* parent = nullptr);
    ~CYDLayoutEditor() override;

    LayoutEditorModel& model() const { return *m_model; }
    LayoutCanvas* canvas() const { return m_canvas; }
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildScreenRow();
    QWidget* buildSidebar();
    QWidget* buildInspector();
    void refreshList();
    void refreshInspector();
    void save();
    // Stores what number field `i` (X, Y, W, H) holds and shows the value as clamped.
    void commitNumber(int i);
    QString nameOf(const QString& cameraID) const;

    QPointer<Rig> m_rig;
    QString m_cydID;
    std::unique_ptr<LayoutEditorModel> m_model;

    QPushButton* m_save = nullptr;
    QButtonGroup* m_screen = nullptr;
    LayoutCanvas* m_canvas = nullptr;
    QLabel* m_canvasCaption = nullptr;
    QPushButton* m_add = nullptr;
    QListWidget* m_list = nullptr;
    QWidget* m_inspector = nullptr;
    QFormLayout* m_form = nullptr;
    QLabel* m_noSelection = nullptr;
    QComboBox* m_camera = nullptr;
    QLineEdit* m_text = nullptr;
    QSpinBox* m_numbers[4] = {};
    QLabel* m_cameraWarning = nullptr;
    QLabel* m_count = nullptr;
    QStringList m_rows; // what the list shows, to rebuild it only when that changes
};

} // namespace zf
