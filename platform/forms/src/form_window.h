// The top-level widget of a form: passes the window's own events on to its Form.
#pragma once

#include <QWidget>

namespace forms {

class Form;

class FormWindow final : public QWidget {
  public:
    explicit FormWindow(Form& form);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    Form& form_;
};

}  // namespace forms
