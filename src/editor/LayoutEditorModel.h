#pragma once

#include "cyd/CYDLayout.h"

#include <QObject>
#include <QSizeF>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace zf {

class Rig;

// The editing state of one CYD's two screen layouts while the layout editor is open. Every
// operation acts on the shown orientation only; nothing is stored until save().
class LayoutEditorModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LayoutEditorModel)

public:
    // The step, in screen pixels, to which dragged positions and sizes are rounded.
    static constexpr qint64 snap = 2;
    // Longest label a header or text part keeps.
    static constexpr int maxTextLength = 60;

    struct MoveAnchor {
        QUuid id;
        qint64 x = 0;
        qint64 y = 0;
    };
    struct SizeAnchor {
        QUuid id;
        qint64 w = 0;
        qint64 h = 0;
    };
    enum class Field { x, y, w, h };

    LayoutEditorModel(CYDLayout landscape, CYDLayout portrait, bool showPortrait,
                      QObject* parent = nullptr);

    // Both stored layouts of the CYD (or their defaults), showing the orientation its board last
    // reported.
    static std::unique_ptr<LayoutEditorModel> load(Rig& rig, const QString& cydID);
    // Stores both layouts, then sends them to the board when it is connected.
    void save(Rig& rig, const QString& cydID) const;
    // The rig's cameras, the CYD's own first, hidden ones included.
    static QStringList cameraChoices(const Rig& rig, const QString& cydID);

    const CYDLayout& landscape() const { return m_landscape; }
    const CYDLayout& portraitLayout() const { return m_portraitLayout; }
    bool portrait() const { return m_portrait; }
    // Switching orientation clears the selection.
    void setPortrait(bool portrait);

    // The shown layout; assigning replaces it (its orientation flag is kept).
    const CYDLayout& layout() const { return m_portrait ? m_portraitLayout : m_landscape; }
    void setLayout(CYDLayout layout);
    qint64 screenWidth() const { return layout().screenWidth(); }
    qint64 screenHeight() const { return layout().screenHeight(); }

    const std::optional<QUuid>& selected() const { return m_selected; }
    // An id that is not in the shown layout clears the selection.
    void setSelected(const std::optional<QUuid>& id);
    std::optional<qsizetype> index(const std::optional<QUuid>& id) const;
    std::optional<LayoutPart> selectedPart() const;

    const std::optional<MoveAnchor>& moveStart() const { return m_moveStart; }
    const std::optional<SizeAnchor>& sizeStart() const { return m_sizeStart; }

    // A drag on a part: the total translation since it began, in view points, at `scale` points
    // per screen pixel.
    void move(const QUuid& id, QSizeF translation, double scale);
    // A drag on the resize handle.
    void resize(const QUuid& id, QSizeF translation, double scale);
    // The arrow keys: moves a part by whole snapping steps (onto the grid first when it is off
    // it), kept on the screen as a drag is.
    void nudge(const QUuid& id, int stepsX, int stepsY);
    // Either kind of drag ended.
    void endDrag();

    void add(LayoutPart::Kind kind, const std::optional<QString>& camera);
    void remove(const QUuid& id);
    void duplicate(const QUuid& id);
    // +1 draws the part one place later (on top), -1 one place earlier.
    void reorder(const QUuid& id, int step);
    // Replaces the shown layout with a fresh preset and clears the selection.
    void applyPreset(CYDLayout::Preset preset, const QStringList& cameras,
                     const std::optional<QString>& selfCamera);

    // Inspector edits; each is clamped to the screen, none is snapped.
    void setCamera(const QUuid& id, const std::optional<QString>& camera);
    void setText(const QUuid& id, const QString& text);
    void setNumber(const QUuid& id, Field field, qint64 value);

    // More parts cannot be added once the shown layout holds this many.
    bool atPartLimit() const;
    // The shown layout follows as many cameras as a board can.
    bool atCameraLimit() const;

signals:
    // Layouts, orientation or selection changed.
    void changed();

private:
    CYDLayout& shown() { return m_portrait ? m_portraitLayout : m_landscape; }
    // Changes the part `id` of the shown layout and clamps it; false when it is not there.
    template <typename Edit> bool edit(const QUuid& id, Edit&& change);

    CYDLayout m_landscape;
    CYDLayout m_portraitLayout;
    bool m_portrait = false;
    std::optional<QUuid> m_selected;
    std::optional<MoveAnchor> m_moveStart;
    std::optional<SizeAnchor> m_sizeStart;
};

} // namespace zf
