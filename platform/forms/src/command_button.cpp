#include "forms/command_button.h"

#include <QPushButton>
#include <QShortcut>

#include "forms/events.h"
#include "forms/form.h"

namespace forms {

CommandButton::CommandButton(Form& parent)
    : Control(parent, std::make_unique<QPushButton>()),
      button_(static_cast<QPushButton*>(Widget())) {
    button_->setAutoDefault(false);
    // The access key of the caption ("&Refresh": Alt+R) is the push button's own shortcut.
    QObject::connect(button_, &QPushButton::clicked, button_, [this] { RaiseEvent(click_); });
}

CommandButton::~CommandButton() = default;

QString CommandButton::Caption() const {
    return button_->text();
}
void CommandButton::SetCaption(const QString& caption) {
    button_->setText(caption);
}

void CommandButton::SetCancel(bool cancel) {
    if (cancel == Cancel())
        return;
    if (cancel) {
        // Parented to the button: it lives and dies with it, and answers anywhere in its window.
        cancel_ = std::make_unique<QShortcut>(QKeySequence(Qt::Key_Escape), button_);
        cancel_->setContext(Qt::WindowShortcut);
        QObject::connect(cancel_.get(), &QShortcut::activated, button_, [this] {
            if (button_->isEnabled() && button_->isVisible())
                button_->click();
        });
    } else {
        cancel_.reset();
    }
}

void CommandButton::SetValue(bool pressed) {
    if (pressed)
        button_->click();
}

}  // namespace forms
