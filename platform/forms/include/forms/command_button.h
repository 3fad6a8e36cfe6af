// A push button. An "&" in the caption marks the letter that, with Alt, presses it; the
// form's cancel button is also pressed by Esc.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "forms/control.h"

class QPushButton;
class QShortcut;

namespace forms {

class CommandButton : public Control {
  public:
    explicit CommandButton(Form& parent);
    ~CommandButton() override;

    QString Caption() const;
    void SetCaption(const QString& caption);

    // The cancel button of its form: Esc anywhere in the form presses it.
    bool Cancel() const { return static_cast<bool>(cancel_); }
    void SetCancel(bool cancel);

    // Pressing the button (mouse, access key, Esc or SetValue(true)) raises Click.
    void OnClick(std::function<void()> handler) { click_ = std::move(handler); }
    // Presses the button from the program.
    void SetValue(bool pressed);

  private:
    QPushButton* button_;
    std::unique_ptr<QShortcut> cancel_;  // a child of the button, gone before it
    std::function<void()> click_;
};

}  // namespace forms
