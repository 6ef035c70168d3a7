#pragma once

#include <QDialog>
#include <QPointer>
#include <optional>
#include <type_traits>

// Runs `dialog`, made with new over a window of the station's, and frees it.
// The window may be closed, and deleted with its children, while the dialog
// waits (the station's end closes every window, whatever dialog is open), so
// the dialog never lives on the stack. What `take` reads from the dialog once
// it is accepted; none when it is not, or when it went with its window.
template <typename Dialog, typename Take>
std::optional<std::invoke_result_t<Take, Dialog&>> execOwned(Dialog* dialog, Take take) {
    const QPointer<Dialog> guard(dialog);
    const int result = dialog->exec();
    if (!guard)
        return std::nullopt;
    std::optional<std::invoke_result_t<Take, Dialog&>> out;
    if (result == QDialog::Accepted)
        out = take(*dialog);
    delete dialog;
    return out;
}
