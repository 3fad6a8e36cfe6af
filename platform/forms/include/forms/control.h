// The base of every control on a form: position and size in twips, relative to the form's
// client area and kept exactly as set; the widget shows them at the nearest pixel. A control
// can receive the drop that ends an automatic drag (DragDrop).
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace forms {

class Form;

enum ZOrderValue : int { vbBringToFront = 0, vbSendToBack = 1 };

class Control {
  public:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control();

    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    // A negative width or height, or a value that is not a finite number, is refused with
    // error 380 "Invalid property value"; a value beyond what a widget can show with error 6.
    void SetLeft(float left);
    void SetTop(float top);
    void SetWidth(float width);
    void SetHeight(float height);
    void Move(float left, float top, float width, float height);

    // Stacking among the form's controls: in front of all of them (vbBringToFront) or behind
    // them (vbSendToBack); other values are refused with error 380.
    void ZOrder(int position = vbBringToFront);

    bool Visible() const;
    void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);

    // The drop of a dragged control over this one: the dragged control and the mouse position
    // in twips relative to this control's top-left corner.
    using DragDropHandler = std::function<void(Control& source, float x, float y)>;
    void OnDragDrop(DragDropHandler handler) { dragDrop_ = std::move(handler); }
    bool HandlesDragDrop() const { return static_cast<bool>(dragDrop_); }
    // Delivers a drop to the handler (through RaiseEvent: nothing escapes).
    void RaiseDragDrop(Control& source, float x, float y);

    Form& Parent() const { return parent_; }
    QWidget* Widget() const { return widget_.get(); }

  protected:
    // widget becomes a child of the form's window. The control owns it and deletes it when it
    // goes, before the form's window (the form outlives its controls), so no signal of the
    // widget can reach a control that is gone.
    Control(Form& parent, std::unique_ptr<QWidget> widget);
    // Shows the stored twips on the widget.
    void ApplyGeometry();
    // For self-sizing controls: stores a size without the checks of SetWidth/SetHeight.
    void StoreSize(float width, float height);

  private:
    Form& parent_;
    std::unique_ptr<QWidget> widget_;
    float left_ = 0;
    float top_ = 0;
    float width_ = 0;
    float height_ = 0;
    DragDropHandler dragDrop_;
};

}  // namespace forms
