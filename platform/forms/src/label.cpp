/*
 * Wraps a QLabel that can size itself to its text. While auto-size is on, a change of caption or
 * wrapping runs FitToText, which measures in pixels and stores the result in twips; switching it
 * off keeps the last size.
 */
#include "forms/label.h"

#include <QLabel>
#include <QPalette>

#include <algorithm>

#include "forms/twips.h"

namespace forms {

Label::Label(Form& parent)
    : Control(parent, std::make_unique<QLabel>()), label_(static_cast<QLabel*>(Widget())) {
    // Without this, QLabel would guess the format and could render a caption that looks like
    // markup as rich text.
    label_->setTextFormat(Qt::PlainText);
    label_->setFocusPolicy(Qt::NoFocus);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QString Label::Caption() const {
    return label_->text();
}

void Label::SetCaption(const QString& caption) {
    label_->setText(caption);
    if (autoSize_)
        FitToText();
}

void Label::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    if (autoSize_)
        FitToText();
}

void Label::SetWordWrap(bool wordWrap) {
    wordWrap_ = wordWrap;
    label_->setWordWrap(wordWrap);
    if (autoSize_)
        FitToText();
}

void Label::FitToText() {
    // The text's own extent; an empty text keeps the height of one line, as a label does.
    QFontMetrics metrics(label_->font());
    const QString text = label_->text();
    if (wordWrap_) {
        int width = label_->width();
        // Wrapping keeps the width and fits only the height; 1 << 20 pixels gives the text room to
        // run down.
        QRect wrapped = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
        int height = std::max(wrapped.height(), metrics.height());
        // Width() goes back in twips as it was, so it picks up no pixel rounding.
        StoreSize(Width(), static_cast<float>(height * TwipsPerPixelY()));
        return;
    }
    // This size counts line breaks, so a caption of two lines gets the height of both.
    QSize size = metrics.size(0, text);
    int width = text.isEmpty() ? 0 : size.width();
    int height = std::max(size.height(), metrics.height());
    StoreSize(static_cast<float>(width * TwipsPerPixelX()),
              static_cast<float>(height * TwipsPerPixelY()));
}

void Label::SetForeColor(SystemColor color) {
    QPalette palette = label_->palette();
    QPalette::ColorRole role = color == SystemColor::Highlight  ? QPalette::Highlight
                               : color == SystemColor::GrayText ? QPalette::PlaceholderText
                                                                : QPalette::WindowText;
    palette.setColor(QPalette::WindowText, palette.color(role));
    label_->setPalette(palette);
}

}  // namespace forms
