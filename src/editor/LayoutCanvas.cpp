/*
 * Shows the model's current layout as one child preview per part and turns mouse and key input
 * into calls on the model. refresh() copies the model's state into the previews, while the input
 * handlers change the model without touching the previews, so refresh() has to run after a model
 * change for the screen to match. A left press picks either the resize handle or the part under
 * the pointer, moves then pass the total distance from that press, and the release ends the drag
 * or sets the selection.
 */
#include "editor/LayoutCanvas.h"

#include "editor/LayoutEditorModel.h"
#include "editor/PartPreview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace zf {

namespace {

// A press becomes a move once the pointer has travelled this far, in points.
constexpr double moveThreshold = 2;

// Position and size are rounded separately, so at scale 1.6 edges that touch on the screen can
// differ by a point here: x 1 with w 1 ends at 2 + 2 = 4, while a part at x 2 starts at 3.
QRect placed(const LayoutPart& part, double scale)
{
    const auto at = [scale](qint64 v) {
        return static_cast<int>(std::lround(static_cast<double>(v) * scale));
    };
    return QRect(at(part.x), at(part.y), at(part.w), at(part.h));
}

} // namespace

LayoutCanvas::LayoutCanvas(LayoutEditorModel& model, std::function<QString(const QString&)> nameOf,
                           QWidget* parent)
    : QWidget(parent), m_model(&model), m_nameOf(std::move(nameOf))
{
    setObjectName(QStringLiteral("canvas"));
    // Takes focus on a click or by Tab, for the keys that move and delete the selected part.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Screen"));
    refresh();
}

double LayoutCanvas::scale() const
{
    return m_model->portrait() ? 1.6 : 2;
}

void LayoutCanvas::refresh()
{
    const double s = scale();
    setFixedSize(static_cast<int>(std::lround(static_cast<double>(m_model->screenWidth()) * s)),
                 static_cast<int>(std::lround(static_cast<double>(m_model->screenHeight()) * s)));
    const auto& parts = m_model->layout().parts;
    // Previews are matched to parts by index, not by id, so a change in the number of parts adds
    // or drops previews at the end and the loop below refills them all.
    while (m_previews.size() > parts.size()) {
        delete m_previews.back();
        m_previews.pop_back();
    }
    while (m_previews.size() < parts.size()) {
        auto* preview = new PartPreview(this);
        // Lets presses fall through to the canvas, which does its own hit testing in partAt().
        preview->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A child created after its parent became visible stays hidden until it is shown
        // explicitly.
        preview->show();
        m_previews.push_back(preview);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const LayoutPart& part = parts[i];
        PartPreview* preview = m_previews[i];
        preview->setObjectName(QStringLiteral("part%1").arg(i));
        preview->setPart(part, part.cameraID ? m_nameOf(*part.cameraID) : QString(), s);
        preview->setSelected(m_model->selected() == part.id);
        preview->setGeometry(placed(part, s));
        // Raising each in turn leaves the last part on top, the order partAt() relies on when it
        // searches from the back.
        preview->raise();
    }
    update();
}

std::optional<QUuid> LayoutCanvas::partAt(QPointF point) const
{
    const auto& parts = m_model->layout().parts;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (QRectF(placed(*it, scale())).contains(point))
            return it->id;
    }
    return std::nullopt;
}

void LayoutCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    QColor outline = Qt::gray;
    outline.setAlphaF(0.6f);
    painter.setPen(QPen(outline, 1));
    // Inset by half the pen's width, so the whole one-point line falls inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    if (hasFocus()) {
        // Where the keys go, drawn outside every part.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void LayoutCanvas::keyPressEvent(QKeyEvent* event)
{
    // A copy, not a reference: remove() clears the model's selection while it is still holding the
    // id passed to it.
    const auto selected = m_model->selected();
    // The keypad flag is let through because arrow keys carry it on macOS. With Ctrl, Alt or Meta
    // held, or with nothing selected, the base class ignores the event and it goes on to the
    // parent.
    if (!selected || (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int steps = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        m_model->remove(*selected);
        break;
    case Qt::Key_Left:
        m_model->nudge(*selected, -steps, 0);
        break;
    case Qt::Key_Right:
        m_model->nudge(*selected, steps, 0);
        break;
    case Qt::Key_Up:
        m_model->nudge(*selected, 0, -steps);
        break;
    case Qt::Key_Down:
        m_model->nudge(*selected, 0, steps);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LayoutCanvas::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void LayoutCanvas::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void LayoutCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressAt = event->globalPosition();
    m_pressed.reset();
    m_drag = Drag::none;
    // The handle sits on top of everything, so it wins over any part drawn above the selection.
    if (const auto selected = m_model->selectedPart()) {
        // QRect::right() is left + width - 1, hence the + 1: a part at 10 that is 40 wide has
        // right() 49, and its handle ends flush with the edge at 50.
        const QRect part = placed(*selected, scale());
        const QRect handle(part.right() + 1 - PartPreview::handleSize,
                           part.bottom() + 1 - PartPreview::handleSize, PartPreview::handleSize,
                           PartPreview::handleSize);
        if (handle.contains(event->position().toPoint())) {
            m_pressed = selected->id;
            m_drag = Drag::resize;
            return;
        }
    }
    m_pressed = partAt(event->position());
    m_drag = Drag::pending;
}

void LayoutCanvas::mouseMoveEvent(QMouseEvent* event)
{
    // A press on empty canvas stays pending with no part, so its release still counts as a tap and
    // clears the selection.
    if (m_drag == Drag::none || !m_pressed)
        return;
    const QPointF moved = event->globalPosition() - m_pressAt;
    if (m_drag == Drag::pending) {
        // A shift of (1, 1) is about 1.41 points and still a tap; (2, 0) starts a move. The test
        // is not repeated after that, so a part can be dragged back to its origin. Resizing skips
        // it altogether.
        if (std::hypot(moved.x(), moved.y()) < moveThreshold)
            return;
        m_drag = Drag::move;
    }
    const QSizeF translation(moved.x(), moved.y());
    if (m_drag == Drag::move)
        m_model->move(*m_pressed, translation, scale());
    else
        m_model->resize(*m_pressed, translation, scale());
}

void LayoutCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_drag == Drag::pending)
        m_model->setSelected(m_pressed); // a tap: on a part selects it, elsewhere clears
    else if (m_drag != Drag::none)
        m_model->endDrag();
    m_drag = Drag::none;
    m_pressed.reset();
}

} // namespace zf
