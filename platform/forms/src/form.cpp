/*
 * Runs a form's lifecycle, geometry and control list on top of its window. The client size in
 * twips is the stored truth; outer sizes add the window's frame when asked. clientPixels_
 * remembers the size last applied or reported, which lets WindowResized tell the program's own
 * resizes from outside ones. Form events go through RaiseEvent, so an error in a handler does not
 * cut short the steps that follow it here. Form_Resize is raised only while the form is both
 * loaded and shown.
 */
#include "forms/form.h"

#include <QFont>

#include <algorithm>

#include "form_window.h"
#include "forms/control.h"
#include "forms/error.h"
#include "forms/events.h"
#include "forms/twips.h"
#include "geometry_checks.h"

namespace forms {
namespace {

// A new form's client area until the program sets one: 4800 x 3600 twips (320 x 240 pixels
// at 96 DPI).
constexpr float kDefaultClientWidth = 4800;
constexpr float kDefaultClientHeight = 3600;

}  // namespace

Form::Form() : window_(std::make_unique<FormWindow>(*this)) {
    clientWidth_ = kDefaultClientWidth;
    clientHeight_ = kDefaultClientHeight;
    ApplyClientSize();
}

Form::~Form() {
    // The controls (members of the derived form) are gone already; the window goes with the
    // unique_ptr, closing without events.
    loaded_ = false;
}

QWidget* Form::Window() const {
    return window_.get();
}

// ---- Lifecycle -----------------------------------------------------------------------------

void Form::Load() {
    if (loaded_)
        return;
    // Set before the event, so that a Form_Load that calls Show does not start itself again, and
    // one that calls Unload finds a loaded form to unload.
    loaded_ = true;
    RaiseEvent([this] { Form_Load(); });
}

void Form::Show() {
    Load();
    if (!loaded_)
        return;  // Form_Load unloaded it again
    // A form already on screen is only brought to the front; no Form_Resize follows.
    if (shown_) {
        window_->raise();
        window_->activateWindow();
        return;
    }
    // Set before the window appears, because RaiseResize asks for it: a size change that arrives
    // during show() already reaches Form_Resize.
    shown_ = true;
    window_->show();
    ApplyMinimumSize();  // the frame may be known now
    // Focus goes to the first control of the tab order that takes it.
    if (!window_->focusWidget() && !tabOrder_.empty())
        tabOrder_.front()->Widget()->setFocus();
    // Sizes set before this point raised nothing, so the form gets its first chance to lay out its
    // controls here.
    RaiseResize();
}

void Form::Unload() {
    if (!RunUnload())
        return;
    // Form_Unload has run by now; with this flag WindowCloseRequested agrees to the close at once
    // instead of asking again.
    closingByProgram_ = true;
    window_->close();
    closingByProgram_ = false;
}

// Answers true only when this call took the form from loaded to unloaded. unloading_ makes an
// Unload from inside Form_Unload do nothing. A nonzero cancel leaves the form loaded and shown; a
// handler that fails before setting it leaves 0, and the unload goes ahead.
bool Form::RunUnload() {
    if (!loaded_ || unloading_)
        return false;
    unloading_ = true;
    int cancel = 0;
    RaiseEvent([&] { Form_Unload(cancel); });
    unloading_ = false;
    if (cancel != 0)
        return false;
    loaded_ = false;
    shown_ = false;
    return true;
}

// Answers whether the window may close. A close that did not come from Unload runs Form_Unload
// here, so the handler can refuse it in the same way.
bool Form::WindowCloseRequested() {
    if (closingByProgram_ || !loaded_) {
        shown_ = false;
        return true;
    }
    return RunUnload();
}

// ---- Caption, icon, border -----------------------------------------------------------------

QString Form::Caption() const {
    return window_->windowTitle();
}
void Form::SetCaption(const QString& caption) {
    window_->setWindowTitle(caption);
}
void Form::SetIcon(const QIcon& icon) {
    window_->setWindowIcon(icon);
}

void Form::SetFontSize(double points) {
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(points > 0) || points > 1000)
        Raise(kErrInvalidPropertyValue);
    QFont font = window_->font();
    font.setPointSizeF(points);
    window_->setFont(font);
}

void Form::SetBorderStyle(FormBorderStyle style) {
    // Keeps only the window type, dropping the hints of the earlier style. SetShowInTaskbar does
    // the reverse, so the two can be called in either order.
    Qt::WindowFlags flags = window_->windowFlags() & Qt::WindowType_Mask;
    if (style == FormBorderStyle::FixedDialog) {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
    } else {
        flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint;
    }
    fixedSize_ = style == FormBorderStyle::FixedDialog;
    window_->setWindowFlags(flags);
    if (!fixedSize_)
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);  // undoes a fixed size
    // The minimum goes first: a fixed size also set the window's minimum, and ApplyClientSize
    // would not go below that old value.
    ApplyMinimumSize();
    ApplyClientSize();
}

void Form::SetShowInTaskbar(bool show) {
    Qt::WindowFlags hints = window_->windowFlags() & ~Qt::WindowType_Mask;
    // A tool window is kept out of the task bar by the window managers.
    window_->setWindowFlags(hints | (show ? Qt::Window : Qt::Tool));
}

// ---- Position and size ---------------------------------------------------------------------

QSize Form::FramePixels() const {
    // The difference is 0 until the window has a frame, which is why the minimum is worked out
    // again on showing, moving and resizing.
    QSize frame = window_->frameGeometry().size() - window_->size();
    return QSize(std::max(0, frame.width()), std::max(0, frame.height()));
}

// With a client width of 4800 and a frame 2 pixels wide in all, at 15 twips a pixel, this is 4830.
// A minimized form counts as frame only.
float Form::Width() const {
    float frame = static_cast<float>(FramePixels().width() * TwipsPerPixelX());
    return WindowState() == vbMinimized ? frame : clientWidth_ + frame;
}

float Form::Height() const {
    float frame = static_cast<float>(FramePixels().height() * TwipsPerPixelY());
    return WindowState() == vbMinimized ? frame : clientHeight_ + frame;
}

// The stored size is untouched while minimized, so the old value is back once the form is
// restored.
float Form::ScaleWidth() const {
    return WindowState() == vbMinimized ? 0 : clientWidth_;
}
float Form::ScaleHeight() const {
    return WindowState() == vbMinimized ? 0 : clientHeight_;
}

void Form::CheckMovable() const {
    if (WindowState() != vbNormal)
        Raise(kErrFormMinMax);
}

void Form::SetLeft(float left) {
    CheckMovable();
    detail::CheckPosition(left);
    left_ = left;
    window_->move(TwipsToPixels(left_, TwipsPerPixelX()), TwipsToPixels(top_, TwipsPerPixelY()));
}

void Form::SetTop(float top) {
    CheckMovable();
    detail::CheckPosition(top);
    top_ = top;
    window_->move(TwipsToPixels(left_, TwipsPerPixelX()), TwipsToPixels(top_, TwipsPerPixelY()));
}

void Form::SetWidth(float width) {
    CheckMovable();
    detail::CheckSize(width);
    float frame = static_cast<float>(FramePixels().width() * TwipsPerPixelX());
    // The width given is the outer one: 6000 with a 4-pixel frame at 15 twips leaves 5940 for the
    // client area. A width below the frame's gives 0.
    clientWidth_ = std::max(0.0f, width - frame);
    ApplyClientSize();
    RaiseResize();
}

void Form::SetHeight(float height) {
    CheckMovable();
    detail::CheckSize(height);
    float frame = static_cast<float>(FramePixels().height() * TwipsPerPixelY());
    clientHeight_ = std::max(0.0f, height - frame);
    ApplyClientSize();
    RaiseResize();
}

void Form::SetClientSize(float width, float height) {
    CheckMovable();
    detail::CheckSize(width);
    detail::CheckSize(height);
    clientWidth_ = width;
    clientHeight_ = height;
    ApplyClientSize();
    RaiseResize();
}

// Outer sizes, frame included; 0 means no minimum in that direction. Works in any window state,
// unlike the size setters.
void Form::SetMinimumSize(float width, float height) {
    detail::CheckSize(width);
    detail::CheckSize(height);
    minimumWidth_ = width;
    minimumHeight_ = height;
    ApplyMinimumSize();
}

void Form::ApplyClientSize() {
    clientPixels_ = QSize(TwipsToPixels(clientWidth_, TwipsPerPixelX()),
                          TwipsToPixels(clientHeight_, TwipsPerPixelY()));
    if (fixedSize_) {
        window_->setFixedSize(clientPixels_);
        return;
    }
    // The window refuses to be smaller than its minimum; the size it takes is what the
    // stored size shows as, so its own resize event raises nothing more.
    clientPixels_ = clientPixels_.expandedTo(window_->minimumSize());
    // clientPixels_ is already up to date, so the resize event finds no difference and the stored
    // twips survive: 1000 twips become 67 pixels, which read back would be 1005.
    window_->resize(clientPixels_);
}

void Form::ApplyMinimumSize() {
    if (fixedSize_)
        return;
    // The window manager sizes the client area: the outer minimum less the frame, rounded to
    // pixels as a size set from the program is.
    const double tx = TwipsPerPixelX();
    const double ty = TwipsPerPixelY();
    const QSize frame = FramePixels();
    QSize minimum(0, 0);
    if (minimumWidth_ > 0)
        minimum.setWidth(TwipsToPixels(std::max(0.0, minimumWidth_ - frame.width() * tx), tx));
    if (minimumHeight_ > 0)
        minimum.setHeight(TwipsToPixels(std::max(0.0, minimumHeight_ - frame.height() * ty), ty));
    // Setting a minimum can resize the window and so lead back here through WindowResized; setting
    // it only when it differs ends that round.
    if (window_->minimumSize() != minimum)
        window_->setMinimumSize(minimum);
}

void Form::RaiseResize() {
    if (loaded_ && shown_)
        RaiseEvent([this] { Form_Resize(); });
}

void Form::WindowResized(QSize clientPixels) {
    // A size the program set has raised its Form_Resize already, inside the call.
    if (clientPixels != clientPixels_) {
        // All three fields are stored before the event, so Form_Resize reads the new size, and a
        // size it sets itself is not overwritten afterwards.
        clientPixels_ = clientPixels;
        clientWidth_ = static_cast<float>(clientPixels.width() * TwipsPerPixelX());
        clientHeight_ = static_cast<float>(clientPixels.height() * TwipsPerPixelY());
        RaiseResize();
    }
    // Last, as it may resize the window once more: the frame that the window manager drew
    // may have changed.
    ApplyMinimumSize();
}

// An axis is taken over only when its stored twips do not already fall on the reported pixel: a
// left of 1000 at pixel 67 stays 1000 instead of becoming 1005.
void Form::WindowMoved(QPoint outerPixels) {
    double tx = TwipsPerPixelX();
    double ty = TwipsPerPixelY();
    if (TwipsToPixels(left_, tx) != outerPixels.x())
        left_ = static_cast<float>(outerPixels.x() * tx);
    if (TwipsToPixels(top_, ty) != outerPixels.y())
        top_ = static_cast<float>(outerPixels.y() * ty);
    ApplyMinimumSize();
}

int Form::WindowState() const {
    Qt::WindowStates state = window_->windowState();
    // Tested first because Qt can report a window as minimized and maximized at once. Full screen
    // counts as maximized below.
    if (state & Qt::WindowMinimized)
        return vbMinimized;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return vbMaximized;
    return vbNormal;
}

void Form::SetWindowState(int state) {
    switch (state) {
        case vbNormal:
            window_->setWindowState(Qt::WindowNoState);
            break;
        case vbMinimized:
            window_->setWindowState(Qt::WindowMinimized);
            break;
        case vbMaximized:
            window_->setWindowState(Qt::WindowMaximized);
            break;
        default:
            Raise(kErrInvalidPropertyValue);
    }
}

// Minimizing turns ScaleWidth and ScaleHeight to 0 without changing the stored size, so the
// comparison in WindowResized alone would not show it.
void Form::WindowStateChanged() {
    RaiseResize();
}

// ---- Controls ------------------------------------------------------------------------------

void Form::AddControl(Control* control) {
    controls_.push_back(control);
}

// Leaves both lists, as Show uses the first entry of the tab order without a check.
void Form::RemoveControl(Control* control) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    tabOrder_.erase(std::remove(tabOrder_.begin(), tabOrder_.end(), control), tabOrder_.end());
}

// childAt gives the innermost widget, which may be a part inside a control, so the search climbs
// through the parents until one belongs to a control. Over the bare form the answer is nullptr.
Control* Form::ControlAt(QPoint windowPos) const {
    for (QWidget* w = window_->childAt(windowPos); w && w != window_.get(); w = w->parentWidget()) {
        for (Control* c : controls_)
            if (c->Widget() == w)
                return c;
    }
    return nullptr;
}

// Replaces the earlier order and links neighbours in pairs: A, B, C gives A to B, then B to C.
// Null entries and widgets that take no focus are skipped without breaking the chain, so with B a
// label A is linked to C.
void Form::SetTabOrder(std::initializer_list<Control*> order) {
    tabOrder_.clear();
    QWidget* previous = nullptr;
    for (Control* c : order) {
        QWidget* w = c ? c->Widget() : nullptr;
        if (!w || w->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
        tabOrder_.push_back(c);
    }
}

}  // namespace forms
