#include "controls/ColourDialog.h"

#include <QColorDialog>
#include <utility>

namespace {

ColourHandler& handler() {
    static ColourHandler h;
    return h;
}

} // namespace

std::optional<QColor> chooseColour(const QColor& initial, const QPoint& at, QWidget* parent) {
    if (handler())
        return handler()(initial, at, parent);
    QColorDialog dialog(initial, parent);
    dialog.move(at);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedColor();
}

ColourHandler setColourHandler(ColourHandler h) {
    return std::exchange(handler(), std::move(h));
}
