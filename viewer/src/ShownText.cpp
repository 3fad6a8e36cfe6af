#include "ShownText.h"

#include <text/shown.h>

#include "CellValues.h"

namespace viewer {
namespace {

std::u16string_view View(const QString& original) {
    const QStringView view(original);
    return std::u16string_view(view.utf16(), static_cast<std::size_t>(view.size()));
}

}  // namespace

QString ShownText(const QString& text) {
    return QString::fromStdU16String(text::Shown(View(text)));
}

QString ShownMessage(const QString& text) {
    return QString::fromStdU16String(text::ShownInMessage(View(text)));
}

QString ShownCellText(const VARIANT& cell) {
    return ShownText(CellText(cell));
}

QString ShownName(const QString& name) {
    return QString::fromStdU16String(text::Shown(View(name), text::Isolation::WhenRightToLeft));
}

}  // namespace viewer
