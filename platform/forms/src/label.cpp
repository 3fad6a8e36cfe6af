#include "forms/label.h"

#include <QLabel>
#include <QPalette>

#include <algorithm>

#include "forms/twips.h"

namespace forms {

Label::Label(Form& parent) : Control(parent, std::make_unique<QLabel>()), label_(static_cast<QLabel*>(Widget())) {
    label_->setTextFormat(Qt::PlainText);
    label_->setFocusPolicy(Qt::NoFocus);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QString Label::Caption() const { return label_->text(); }

void Label::SetCaption(const QString& caption) {
    label_->setText(caption);
    if (autoSize_) FitToText();
}

void Label::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    if (autoSize_) FitToText();
}

void Label::FitToText() {
    // The text's own extent; an empty text keeps the height of one line, as a label does.
    QFontMetrics metrics(label_->font());
    QSize text = metrics.size(0, label_->text());
    int width = label_->text().isEmpty() ? 0 : text.width();
    int height = std::max(text.height(), metrics.height());
    StoreSize(static_cast<float>(width * TwipsPerPixelX()), static_cast<float>(height * TwipsPerPixelY()));
}

void Label::SetForeColor(SystemColor color) {
    QPalette palette = label_->palette();
    QPalette::ColorRole role = color == SystemColor::Highlight   ? QPalette::Highlight
                               : color == SystemColor::GrayText ? QPalette::PlaceholderText
                                                                : QPalette::WindowText;
    palette.setColor(QPalette::WindowText, palette.color(role));
    label_->setPalette(palette);
}

}  // namespace forms
