// A label: text that takes no focus. With AutoSize it sizes itself to its text whenever the
// text changes.
#pragma once

#include <QString>

#include "forms/control.h"

class QLabel;

namespace forms {

enum class SystemColor { WindowText, Highlight, GrayText };

class Label : public Control {
  public:
    explicit Label(Form& parent);

    QString Caption() const;
    void SetCaption(const QString& caption);

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    // With WordWrap, a self-sizing label keeps its width and grows downwards instead.
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wordWrap);

    void SetForeColor(SystemColor color);

  private:
    void FitToText();

    QLabel* label_;
    bool autoSize_ = false;
    bool wordWrap_ = false;
};

}  // namespace forms
