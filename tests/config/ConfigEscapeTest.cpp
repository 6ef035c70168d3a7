/*
 * Sends a synthetic Escape key to the configuration window and checks whether it asks before
 * closing and what it shows afterwards. Each test loads the stored settings, shows the window,
 * opens the gate, makes a change or none, and presses the key. The recorder `boxes` supplies the
 * prepared answer and keeps the texts shown, so no real dialog waits for a hand. Whether a
 * question is due depends on the values at the moment of the key, not on whether something was
 * edited before.
 */
#include "ConfigPageFixture.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

namespace {

using ConfigEscapeTest = ConfigPageTest;

// sendEvent delivers before it returns, so the question has been answered and the window has
// closed or stayed when the caller goes on. The event goes straight to the widget, whatever has
// the focus.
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
        // True only where the question is asked and answered No.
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
             // Two toggles end at the loaded state, whichever it was, so no question is due; a
             // window that merely noted that an edit took place would ask here.
             t.child<QCheckBox>("MonitorCheck")->toggle();
             t.child<QCheckBox>("MonitorCheck")->toggle();
         },
         QMessageBox::Yes, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        // Read before the change, these are the values the window must show again once the change
        // is dropped.
        const bool stored = child<QCheckBox>("MonitorCheck")->isChecked();
        const QString latitude = child<QLineEdit>("LatTextbox")->text();
        form()->show();
        openGate();
        // Calling an empty std::function would throw, so the row without a change is skipped here.
        if (c.change)
            c.change(*this);
        // Read after the change, these must survive a No.
        const bool changed = child<QCheckBox>("MonitorCheck")->isChecked();
        const QString typed = child<QLineEdit>("LatTextbox")->text();
        // Boxes raised while loading or opening the gate must not count as Escape's.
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
        // After a No the window is still open; hiding it lets the next row start from a closed
        // one.
        form()->hide();
    }
    EXPECT_EQ(restarts, 0);
}

// Visiting the pages as the operator does, clicking each page's tab and
// stepping through its controls, changes nothing: Escape closes the window
// without a question.
TEST_F(ConfigEscapeTest, VisitingEveryPageIsNoChange) {
    reload();
    form()->show();
    form()->activateWindow();
    // Focus events reach the controls only in the active window, and the window system grants
    // activation some time after the request.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == form(); }));
    openGate();
    QTabWidget* tabs = child<QTabWidget>("ConfigSSTab");
    QWidget* rows = child<QWidget>("ConfigSSTabRows");
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(tabs->tabText(i).toStdString());
        // The click goes to the tool button standing for the page; the text check below proves
        // that button i belongs to page i before it is used.
        const QList<QToolButton*> buttons = rows->findChildren<QToolButton*>();
        ASSERT_EQ(buttons.size(), tabs->count());
        QToolButton* tab = buttons.at(i);
        ASSERT_EQ(tab->text(), tabs->tabText(i));
        tab->click();
        QCoreApplication::processEvents();
        ASSERT_EQ(tabs->currentIndex(), i);
        for (QWidget* w : tabs->widget(i)->findChildren<QWidget*>()) {
            // The mask also lets through StrongFocus and WheelFocus, which contain the TabFocus
            // bit.
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                // Each step also takes the focus from the control before it, so whatever a control
                // does on being left runs too and must not alter a value.
                w->setFocus(Qt::TabFocusReason);
                QCoreApplication::processEvents();
            }
        }
    }
    boxes.clear();
    pressEscape(form());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(form()->isVisible());
    EXPECT_EQ(restarts, 0);
}

// One value changed on any page is a change that Escape asks about before
// dropping it; put back as it was, it is none.
TEST_F(ConfigEscapeTest, AValueChangedOnAnyPageIsAskedAbout) {
    struct Case {
        // Only a label for the trace: the controls are found by name, with no page brought to the
        // front.
        const char* page;
        std::function<void(ConfigEscapeTest&)> change;
    };
    auto toggle = [](const char* name) {
        return [name](ConfigEscapeTest& t) { t.child<QCheckBox>(name)->toggle(); };
    };
    auto type = [](const char* name, const char* text) {
        return [name, text](ConfigEscapeTest& t) {
            t.child<QLineEdit>(name)->setText(QString::fromLatin1(text));
        };
    };
    auto pickOther = [](const char* name) {
        return [name](ConfigEscapeTest& t) {
            QComboBox* combo = t.child<QComboBox>(name);
            ASSERT_GE(combo->count(), 2);
            // Index 0 goes to 1 and any other index to 0, so the choice always differs from the
            // loaded one.
            combo->setCurrentIndex(combo->currentIndex() == 0 ? 1 : 0);
        };
    };
    const Case cases[] = {
        {"Menu Items", toggle("MonitorCheck")},
        {"Macro Components", toggle("MacroDynaliteCheck")},
        {"Sunrise/Sunset", pickOther("NorthSouthCombo")},
        {"Passwords", type("NewPWDTextbox", "Secret1")},
        {"Database Logging", type("MaxMonitorLogTextBox", "12345")},
        {"Other Options",
         [](ConfigEscapeTest& t) {
             // Checking the option that is already on would change nothing, so the twelve-button
             // option is taken when four is the stored one.
             QRadioButton* four = t.child<QRadioButton>("Set4ButtonVersionOption");
             (four->isChecked() ? t.child<QRadioButton>("Set12ButtonVersionOption") : four)->setChecked(true);
         }},
        {"Energy Usage Reporting", toggle("ActivateEnergyUsageCheck")},
        {"Light Level Settings", toggle("SaveLevelsCheck")},
        {"Comms", pickOther("com1baudcombo")},
        {"Startup/Shutdown", toggle("DoNotAllowShutDownCheck")},
        {"Mail", type("SmtpServerTextBox", "mail.example.org")},
        {"Mail, its time-out",
         [](ConfigEscapeTest& t) { t.child<QSpinBox>("SmtpTimeoutSpinBox")->stepUp(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        reload();
        form()->show();
        openGate();
        c.change(*this);
        boxes.clear();
        // With No the window has to stay open; the reload at the top of the next row then discards
        // the change.
        boxes.setAnswer(QMessageBox::No);
        pressEscape(form());
        EXPECT_TRUE(boxes.contains(QStringLiteral("Drop the changed settings?")))
            << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(form()->isVisible());
        form()->hide();
    }
    EXPECT_EQ(restarts, 0);
}

} // namespace
