/*
 * Answers a colour request through the installed handler when there is one, and through a
 * QColorDialog otherwise.
 */
#include "controls/ColourDialog.h"

#include "core/ui/OwnedDialog.h"

#include <QColorDialog>
#include <utility>

namespace {

ColourHandler& handler() {
    // Built on first use, so a handler can be installed even during static initialisation.
    static ColourHandler h;
    return h;
}

} // namespace

std::optional<QColor> chooseColour(const QColor& initial, const QPoint& at, QWidget* parent) {
    if (handler())
        return handler()(initial, at, parent);
    auto* dialog = new QColorDialog(initial, parent);
    dialog->move(at);
    return execOwned(dialog, [](QColorDialog& d) { return d.selectedColor(); });
}

ColourHandler setColourHandler(ColourHandler h) {
    // Passing an empty handler brings the dialog back.
    return std::exchange(handler(), std::move(h));
}
