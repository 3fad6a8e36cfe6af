/*
 * The handlers let QWidget process the event before telling the Form, except closing, where the
 * Form's answer alone decides whether the window goes.
 */
#include "form_window.h"

#include <QCloseEvent>
#include <QMoveEvent>
#include <QResizeEvent>

#include "forms/form.h"

namespace forms {

FormWindow::FormWindow(Form& form) : QWidget(nullptr, Qt::Window), form_(form) {}

void FormWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    form_.WindowResized(event->size());
}

void FormWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // frameGeometry includes the window frame, so the form gets the outer corner, not that of the
    // client area.
    form_.WindowMoved(frameGeometry().topLeft());
}

void FormWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        form_.WindowStateChanged();
}

void FormWindow::closeEvent(QCloseEvent* event) {
    if (form_.WindowCloseRequested())
        event->accept();
    else
        event->ignore();
}

}  // namespace forms
