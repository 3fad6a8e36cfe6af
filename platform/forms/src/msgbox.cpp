/*
 * Shows a message through a replaceable sink and returns the code of the chosen button. MsgBox
 * fills in the title and hands the request to the sink that SinkSlot holds: the modal box at
 * first, or another one during the life of a ScopedMessageBoxSink. The modal sink turns the style
 * into buttons and an icon, then maps the pressed button back to its code.
 */
#include "forms/msgbox.h"

#include <QApplication>
#include <QMessageBox>

#include "forms/app.h"

namespace forms {
namespace {

// The program's sink: a modal message box over the active window.
class ModalMessageBoxSink final : public MessageBoxSink {
  public:
    int Show(const MessageBoxRequest& request) override {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(request.title);
        box.setText(request.prompt);
        // The style packs the icon and the button set into one number; each mask takes out its own
        // part.
        box.setIcon(Icon(request.style & kMsgBoxIconMask));
        struct Choice {
            QMessageBox::StandardButton button;
            int result;
        };
        // One table works in both directions: it gives the buttons to show and, after exec, the
        // code of the one pressed.
        std::vector<Choice> choices;
        switch (request.style & kMsgBoxButtonsMask) {
            case vbOKCancel:
                choices = {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}};
                break;
            case vbAbortRetryIgnore:
                choices = {{QMessageBox::Abort, vbAbort},
                           {QMessageBox::Retry, vbRetry},
                           {QMessageBox::Ignore, vbIgnore}};
                break;
            case vbYesNoCancel:
                choices = {{QMessageBox::Yes, vbYes},
                           {QMessageBox::No, vbNo},
                           {QMessageBox::Cancel, vbCancel}};
                break;
            case vbYesNo:
                choices = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}};
                break;
            case vbRetryCancel:
                choices = {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}};
                break;
            default:
                // Plain OK lands here, and so does a button value not listed above, which keeps
                // choices from being empty.
                choices = {{QMessageBox::Ok, vbOK}};
                break;
        }
        QMessageBox::StandardButtons buttons;
        for (const auto& c : choices)
            buttons |= c.button;
        box.setStandardButtons(buttons);
        // The first entry is the default, such as Yes for vbYesNo, so the order in the table
        // matters.
        box.setDefaultButton(choices.front().button);
        auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
        for (const auto& c : choices)
            if (c.button == pressed)
                return c.result;
        // Closed by Esc or the close box: the cancelling choice where there is one.
        return choices.size() == 1 ? choices.front().result : vbCancel;
    }

  private:
    static QMessageBox::Icon Icon(int style) {
        switch (style) {
            case vbCritical:
                return QMessageBox::Critical;
            case vbQuestion:
                return QMessageBox::Question;
            case vbExclamation:
                return QMessageBox::Warning;
            case vbInformation:
                return QMessageBox::Information;
            default:
                return QMessageBox::NoIcon;
        }
    }
};

// Both statics are set up on the first call, so the slot holds the modal sink whoever asks first.
// Returning a reference lets the guard replace the pointer itself.
MessageBoxSink*& SinkSlot() {
    static ModalMessageBoxSink modal;
    static MessageBoxSink* sink = &modal;
    return sink;
}

}  // namespace

int MsgBox(const QString& prompt, int style, const QString& title) {
    MessageBoxRequest request{prompt, style, title.isEmpty() ? App::Title() : title};
    return SinkSlot()->Show(request);
}

// Keeps the former sink for the destructor. Guards can nest if they end in reverse order, and the
// sink must outlive its guard.
ScopedMessageBoxSink::ScopedMessageBoxSink(MessageBoxSink& sink)
    : previous_(std::exchange(SinkSlot(), &sink)) {}

ScopedMessageBoxSink::~ScopedMessageBoxSink() {
    SinkSlot() = previous_;
}

}  // namespace forms
