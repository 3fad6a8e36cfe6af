// A form: a top-level window with a caption and an icon whose outer size (frame included) and
// client size are read and set in twips. The program derives from Form and overrides the
// events it handles:
//   Form_Load    once, when the form is loaded (before it is first shown);
//   Form_Resize  whenever the size changes: when the window is first shown, when the user
//                resizes, minimizes, maximizes or restores it, and at once, inside the call,
//                when the program sets the size;
//   Form_Unload  when the form is closed by the program, its close box or its system menu;
//                setting cancel to non-zero keeps it open.
#pragma once

#include <QIcon>
#include <QSize>
#include <QString>

#include <initializer_list>
#include <memory>
#include <vector>

namespace forms {

class Control;
class FormWindow;

enum WindowStateValue : int { vbNormal = 0, vbMinimized = 1, vbMaximized = 2 };

enum class FormBorderStyle {
    Sizable,      // resizable, with minimize and maximize boxes
    FixedDialog,  // fixed size, no minimize or maximize box
};

class Form {
  public:
    Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    // Destroying a form that is still loaded closes its window without raising Form_Unload.
    virtual ~Form();

    // Runs Form_Load once; a loaded form stays loaded until it is unloaded.
    void Load();
    // Loads the form when needed and shows it without making it modal; a form that is already
    // shown is brought to the front.
    void Show();
    // Raises Form_Unload and, unless it cancels, closes the window.
    void Unload();
    bool IsLoaded() const { return loaded_; }
    bool IsShown() const { return shown_; }

    QString Caption() const;
    void SetCaption(const QString& caption);
    void SetIcon(const QIcon& icon);
    // The point size of the form's font, which its controls take too; set it before the
    // captions of self-sizing labels.
    void SetFontSize(double points);
    void SetBorderStyle(FormBorderStyle style);
    // False keeps the window out of the task bar.
    void SetShowInTaskbar(bool show);

    // Outer position and size, in twips. Moving or sizing a minimized or maximized form is
    // refused with error 384 "A form can't be moved or sized while minimized or maximized".
    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const;
    float Height() const;
    void SetLeft(float left);
    void SetTop(float top);
    void SetWidth(float width);
    void SetHeight(float height);
    // Client (inner) size in twips; 0 while minimized.
    float ScaleWidth() const;
    float ScaleHeight() const;
    // Sets the client size, with the same checks and the same Form_Resize as SetWidth.
    void SetClientSize(float width, float height);
    // The smallest outer size, in twips, to which the user can size a sizable form. The window
    // manager is told it (as the client size that it leaves once the frame is known), so its
    // resize handle stops there. A size that the program sets below it is kept as set, while
    // the window shows at least the minimum. The values are checked as sizes are (error 380 or 6).
    void SetMinimumSize(float width, float height);

    int WindowState() const;
    void SetWindowState(int state);

    // The focus (tab) order, first to last; controls that take no focus are passed over.
    void SetTabOrder(std::initializer_list<Control*> order);

    QWidget* Window() const;
    // The control whose widget lies under a point of the window (window pixels), if any.
    Control* ControlAt(QPoint windowPos) const;

  protected:
    virtual void Form_Load() {}
    virtual void Form_Resize() {}
    virtual void Form_Unload(int& cancel) { (void)cancel; }

  private:
    friend class Control;
    friend class FormWindow;

    void AddControl(Control* control);
    void RemoveControl(Control* control);

    // From the window.
    void WindowResized(QSize clientPixels);
    void WindowMoved(QPoint outerPixels);
    void WindowStateChanged();
    bool WindowCloseRequested();  // true: let it close

    bool RunUnload();
    void CheckMovable() const;
    void ApplyClientSize();
    void ApplyMinimumSize();
    void RaiseResize();
    QSize FramePixels() const;

    std::unique_ptr<FormWindow> window_;
    std::vector<Control*> controls_;
    std::vector<Control*> tabOrder_;  // the controls of SetTabOrder that take the focus
    bool loaded_ = false;
    bool shown_ = false;
    bool unloading_ = false;
    bool closingByProgram_ = false;
    bool fixedSize_ = false;
    float left_ = 0;
    float top_ = 0;
    float clientWidth_ = 0;  // twips, as set or as last reported by the window
    float clientHeight_ = 0;
    float minimumWidth_ = 0;  // outer twips, 0 for none
    float minimumHeight_ = 0;
    QSize clientPixels_;  // what the stored client size shows as
};

}  // namespace forms
