#include "forms/picture_box.h"

#include <QFrame>
#include <QMouseEvent>
#include <QRubberBand>

#include "forms/error.h"
#include "forms/form.h"
#include "forms/twips.h"

namespace forms {

// The box's widget: passes the mouse on to its PictureBox. While the button is held, the
// widget keeps receiving the mouse (the toolkit's implicit grab), wherever it goes.
class PictureBoxWidget final : public QFrame {
  public:
    void SetBox(PictureBox* box) { box_ = box; }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (box_ && event->button() == Qt::LeftButton)
            box_->MousePressed(event->position().toPoint());
        QFrame::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (box_)
            box_->MouseMoved(event->position().toPoint());
        QFrame::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (box_ && event->button() == Qt::LeftButton)
            box_->MouseReleased(event->position().toPoint());
        QFrame::mouseReleaseEvent(event);
    }

  private:
    PictureBox* box_ = nullptr;
};

PictureBox::PictureBox(Form& parent) : Control(parent, std::make_unique<PictureBoxWidget>()) {
    auto* frame = static_cast<QFrame*>(Widget());
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::Button);
    frame->setFrameShape(QFrame::Box);
    frame->setFocusPolicy(Qt::TabFocus);
    outline_ = std::make_unique<QRubberBand>(QRubberBand::Rectangle, parent.Window());
    outline_->setAttribute(Qt::WA_TransparentForMouseEvents);
    outline_->hide();
    // Only now is the box whole enough to receive the mouse.
    static_cast<PictureBoxWidget*>(Widget())->SetBox(this);
}

PictureBox::~PictureBox() {
    if (auto* widget = static_cast<PictureBoxWidget*>(Widget()))
        widget->SetBox(nullptr);
}

void PictureBox::SetBorderStyle(int style) {
    auto* frame = static_cast<QFrame*>(Widget());
    switch (style) {
        case vbBSNone:
            frame->setFrameShape(QFrame::NoFrame);
            break;
        case vbFixedSingle:
            frame->setFrameShape(QFrame::Box);
            break;
        default:
            Raise(kErrInvalidPropertyValue);
    }
}

void PictureBox::SetDragMode(int mode) {
    if (mode != vbManual && mode != vbAutomatic)
        Raise(kErrInvalidPropertyValue);
    dragMode_ = mode;
}

void PictureBox::SetMouseIcon(const QCursor& cursor) {
    Widget()->setCursor(cursor);
}

QRect PictureBox::DragOutline() const {
    return dragging_ ? outline_->geometry() : QRect();
}

void PictureBox::MousePressed(QPoint pos) {
    if (dragMode_ != vbAutomatic)
        return;
    dragging_ = true;
    grabOffset_ = pos;
    outline_->setGeometry(Widget()->geometry());
    outline_->raise();
    outline_->show();
}

void PictureBox::MouseMoved(QPoint pos) {
    if (!dragging_)
        return;
    QPoint inWindow = Widget()->mapTo(Parent().Window(), pos);
    outline_->move(inWindow - grabOffset_);
}

void PictureBox::MouseReleased(QPoint pos) {
    if (!dragging_)
        return;
    dragging_ = false;
    outline_->hide();
    QPoint inWindow = Widget()->mapTo(Parent().Window(), pos);
    Control* target = Parent().ControlAt(inWindow);
    if (!target || target == this || !target->HandlesDragDrop())
        return;
    // The mouse position in twips of the client area, less the receiver's own position (kept
    // in twips), so that the receiver's Left + X is where the mouse was let go.
    float x = static_cast<float>(inWindow.x() * TwipsPerPixelX()) - target->Left();
    float y = static_cast<float>(inWindow.y() * TwipsPerPixelY()) - target->Top();
    target->RaiseDragDrop(*this, x, y);
}

}  // namespace forms
