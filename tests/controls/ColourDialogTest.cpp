#include "controls/ColourDialog.h"
#include "support/WaitUntil.h"

#include <QColorDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

// The window that asked for a colour is closed, and deleted, while the colour
// dialog waits (as the station's end closes every window): the dialog goes
// with it, nothing is chosen, and nothing freed twice.
TEST(ColourDialog, AWindowClosedWhileItsColourDialogWaitsTakesTheDialogWithIt) {
    const ColourHandler none = setColourHandler({});
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QPointer<QWidget> asker(window);
    QPointer<QColorDialog> opened;
    // Runs in the dialog's own loop, once the dialog is shown.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        opened = window->findChild<QColorDialog*>();
        if (!opened || !opened->isVisible())
            return;
        poll.stop();
        window->close();
    });
    poll.start();
    const std::optional<QColor> chosen = chooseColour(Qt::red, QPoint(10, 10), window);
    EXPECT_FALSE(chosen.has_value());
    EXPECT_TRUE(waitUntil([&] { return asker.isNull(); }));
    EXPECT_TRUE(opened.isNull());
    setColourHandler(none);
}
