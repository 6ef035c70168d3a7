#include "ConfigPageFixture.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

using ConfigEscapeTest = ConfigPageTest;

void pressEscape(QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

// Escape drops nothing the operator changed without asking first.
TEST_F(ConfigEscapeTest, EscapeAsksBeforeItDropsChangedSettings) {
    struct Case {
        const char* what;
        std::function<void(ConfigEscapeTest&)> change; // none: nothing changed
        QMessageBox::StandardButton answer;
        bool asked;
        bool stays;
    };
    const Case cases[] = {
        {"nothing changed", {}, QMessageBox::Yes, false, false},
        {"a permission, kept", [](ConfigEscapeTest& t) { t.child<QCheckBox>("MonitorCheck")->toggle(); },
         QMessageBox::No, true, true},
        {"a permission, dropped", [](ConfigEscapeTest& t) { t.child<QCheckBox>("MonitorCheck")->toggle(); },
         QMessageBox::Yes, true, false},
        {"a typed value, kept",
         [](ConfigEscapeTest& t) { t.child<QLineEdit>("LatTextbox")->setText(QStringLiteral("12")); },
         QMessageBox::No, true, true},
        {"changed and changed back",
         [](ConfigEscapeTest& t) {
             t.child<QCheckBox>("MonitorCheck")->toggle();
             t.child<QCheckBox>("MonitorCheck")->toggle();
         },
         QMessageBox::Yes, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        const bool stored = child<QCheckBox>("MonitorCheck")->isChecked();
        const QString latitude = child<QLineEdit>("LatTextbox")->text();
        form()->show();
        openGate();
        if (c.change)
            c.change(*this);
        const bool changed = child<QCheckBox>("MonitorCheck")->isChecked();
        const QString typed = child<QLineEdit>("LatTextbox")->text();
        boxes.clear();
        boxes.setAnswer(c.answer);
        pressEscape(form());
        EXPECT_EQ(boxes.contains(QStringLiteral("Drop the changed settings?")), c.asked)
            << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(form()->isVisible(), c.stays);
        if (c.stays) {
            EXPECT_EQ(child<QCheckBox>("MonitorCheck")->isChecked(), changed);
            EXPECT_EQ(child<QLineEdit>("LatTextbox")->text(), typed);
        } else {
            // The stored settings are in effect again.
            EXPECT_EQ(child<QCheckBox>("MonitorCheck")->isChecked(), stored);
            EXPECT_EQ(child<QLineEdit>("LatTextbox")->text(), latitude);
        }
        form()->hide();
    }
    EXPECT_EQ(restarts, 0);
}

} // namespace
