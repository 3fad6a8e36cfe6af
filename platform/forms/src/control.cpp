/*
 * Keeps a control's position and size in twips and passes them to its widget in pixels. The
 * one-value setters go through Move, and both Move and StoreSize end in ApplyGeometry. The control
 * enters its form's list on construction and leaves it on destruction, so the form holds no
 * pointer to a dead control.
 */
#include "forms/control.h"

#include "forms/error.h"
#include "forms/events.h"
#include "forms/form.h"
#include "forms/twips.h"
#include "geometry_checks.h"

namespace forms {

Control::Control(Form& parent, std::unique_ptr<QWidget> widget)
    : parent_(parent), widget_(std::move(widget)) {
    widget_->setParent(parent.Window());
    // Qt hides a widget when its parent changes, so it has to be shown again here.
    widget_->show();
    parent_.AddControl(this);
}

Control::~Control() {
    parent_.RemoveControl(this);
}

void Control::SetLeft(float left) {
    Move(left, top_, width_, height_);
}
void Control::SetTop(float top) {
    Move(left_, top, width_, height_);
}
void Control::SetWidth(float width) {
    Move(left_, top_, width, height_);
}
void Control::SetHeight(float height) {
    Move(left_, top_, width_, height);
}

// All four values are checked before one is stored, so a refused call leaves the old geometry
// whole.
void Control::Move(float left, float top, float width, float height) {
    detail::CheckPosition(left);
    detail::CheckPosition(top);
    detail::CheckSize(width);
    detail::CheckSize(height);
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    ApplyGeometry();
}

void Control::StoreSize(float width, float height) {
    width_ = width;
    height_ = height;
    ApplyGeometry();
}

// The twips stay as they were set and only the widget gets rounded values: at 15 twips a pixel, a
// width of 1000 is drawn as 67 pixels while width_ stays 1000.
void Control::ApplyGeometry() {
    if (!widget_)
        return;
    double tx = TwipsPerPixelX();
    double ty = TwipsPerPixelY();
    widget_->setGeometry(TwipsToPixels(left_, tx), TwipsToPixels(top_, ty),
                         TwipsToPixels(width_, tx), TwipsToPixels(height_, ty));
}

void Control::ZOrder(int position) {
    if (position != vbBringToFront && position != vbSendToBack)
        Raise(kErrInvalidPropertyValue);
    if (!widget_)
        return;
    if (position == vbBringToFront)
        widget_->raise();
    else
        widget_->lower();
}

// Asks for the widget's own hidden flag, so a control on a form that is not on screen yet still
// counts as visible.
bool Control::Visible() const {
    return widget_ && !widget_->isHidden();
}
void Control::SetVisible(bool visible) {
    if (widget_)
        widget_->setVisible(visible);
}
bool Control::Enabled() const {
    return widget_ && widget_->isEnabled();
}
void Control::SetEnabled(bool enabled) {
    if (widget_)
        widget_->setEnabled(enabled);
}

void Control::RaiseDragDrop(Control& source, float x, float y) {
    RaiseEvent([&] {
        if (dragDrop_)
            dragDrop_(source, x, y);
    });
}

}  // namespace forms
