// A picture box. With automatic drag mode, pressing the mouse on it starts a drag: an outline
// of the box follows the mouse while the box stays in place, and releasing the mouse over a
// control of the same form raises that control's DragDrop with this box as the source and the
// mouse position in twips relative to the receiver.
#pragma once

#include <QCursor>
#include <QPoint>

#include <memory>

#include "forms/control.h"

class QRubberBand;

namespace forms {

enum DragModeValue : int { vbManual = 0, vbAutomatic = 1 };
enum BorderStyleValue : int { vbBSNone = 0, vbFixedSingle = 1 };

class PictureBox : public Control {
  public:
    explicit PictureBox(Form& parent);
    ~PictureBox() override;

    void SetBorderStyle(int style);
    int DragMode() const { return dragMode_; }
    void SetDragMode(int mode);
    // The mouse pointer shown over the box (the platform's "custom" pointer).
    void SetMouseIcon(const QCursor& cursor);

    // True between the press that starts an automatic drag and its release.
    bool Dragging() const { return dragging_; }
    // The outline that follows the mouse during a drag (for the program's own checks).
    QRect DragOutline() const;

  private:
    friend class PictureBoxWidget;
    void MousePressed(QPoint pos);
    void MouseMoved(QPoint pos);
    void MouseReleased(QPoint pos);

    int dragMode_ = vbManual;
    bool dragging_ = false;
    QPoint grabOffset_;                     // where in the box the drag was started, pixels
    std::unique_ptr<QRubberBand> outline_;  // a child of the form's window, gone before it
};

}  // namespace forms
