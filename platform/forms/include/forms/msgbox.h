// Message boxes: text, buttons, icon and caption. What is shown goes through a sink, which is
// a modal message box in the program and can be replaced by a test that reads what was shown
// instead of blocking.
#pragma once

#include <QString>

namespace forms {

// Buttons (low bits) and icon of a message box, combined with |.
enum MsgBoxStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
};
inline constexpr int kMsgBoxButtonsMask = 0x0F;
inline constexpr int kMsgBoxIconMask = 0x70;

// The button that closed the box.
enum MsgBoxResult : int {
    vbOK = 1,
    vbCancel = 2,
    vbAbort = 3,
    vbRetry = 4,
    vbIgnore = 5,
    vbYes = 6,
    vbNo = 7
};

struct MessageBoxRequest {
    QString prompt;
    int style = vbOKOnly;
    QString title;
};

class MessageBoxSink {
  public:
    virtual ~MessageBoxSink() = default;
    virtual int Show(const MessageBoxRequest& request) = 0;
};

// Shows a message box and answers the button pressed. An empty title is the program's title.
int MsgBox(const QString& prompt, int style = vbOKOnly, const QString& title = QString());

// Puts sink in place of the current one for the life of the guard (not owned).
class ScopedMessageBoxSink {
  public:
    explicit ScopedMessageBoxSink(MessageBoxSink& sink);
    ~ScopedMessageBoxSink();
    ScopedMessageBoxSink(const ScopedMessageBoxSink&) = delete;
    ScopedMessageBoxSink& operator=(const ScopedMessageBoxSink&) = delete;

  private:
    MessageBoxSink* previous_;
};

}  // namespace forms
