#pragma once

#include "MacroFormFixture.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

// The macro editor with one macro open, and the inputs of its step pages
// reached by name as an operator would use them.
class StepPagesTest : public MacroFormTest {
protected:
    // Shows the window with the macro `name` (created when missing) open.
    MacroForm* open(const QString& name = QStringLiteral("Show")) {
        if (value(QStringLiteral("SELECT COUNT(*) FROM Macros WHERE Macro = ?"), {name}).toInt() == 0)
            addMacro(name);
        MacroForm* f = shownForm();
        f->RefreshTree();
        click(node(name));
        return f;
    }
    template <typename T = QWidget> T* w(const QString& name) {
        T* found = form()->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QLineEdit* edit(const QString& name) { return w<QLineEdit>(name); }
    QLabel* label(const QString& name) { return w<QLabel>(name); }
    void press(const QString& button) { w<QPushButton>(button)->click(); }
    // Chooses the entry with that text, as a click on it would.
    void choose(const QString& list, const QString& text) {
        QComboBox* c = combo(list);
        const int i = c->findText(text);
        ASSERT_GE(i, 0) << list.toStdString() << ": " << text.toStdString();
        c->setCurrentIndex(i);
    }
    void leave(QWidget* widget) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(widget, &out);
    }
    void enter(QWidget* widget) {
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(widget, &in);
    }
    // The stored comments of a macro's steps, in step order.
    QStringList storedComments(const QString& macro = QStringLiteral("Show")) {
        QStringList out;
        for (const QVariant& v :
             column(QStringLiteral("SELECT d.Description FROM MacrosDetails d JOIN Macros m "
                                   "ON m.Macro_ID = d.Macro_ID WHERE m.Macro = ? "
                                   "ORDER BY d.MacroDetails_ID"),
                    {macro}))
            out << v.toString();
        return out;
    }
    // Saves `commands` as the macro's steps, with comments c1, c2...
    void storeSteps(const QString& macro, const QStringList& commands) {
        MacroSteps s = steps(commands);
        for (int i = 0; i < s.size(); ++i)
            s[i].comment = QStringLiteral("c%1").arg(i + 1);
        ASSERT_TRUE(SaveMacro(db(), macro, s).saved);
    }
    // Five steps of "Show" whose delays 1 to 5 and comments c1 to c5 tell them apart.
    void fiveSteps() {
        storeSteps("Show", {"(DELAY:)1", "(DELAY:)2", "(DELAY:)3", "(DELAY:)4", "(DELAY:)5"});
    }
    // The order of those steps in the editor's list.
    QStringList order() {
        QStringList out;
        for (const QString& c : form()->commandlist1())
            out << c.mid(QStringLiteral("(DELAY:)").size());
        return out;
    }
    // A press on step `position` (from 1) of the step list; 0 presses below the last step.
    void pressStep(int position, Qt::MouseButton button = Qt::LeftButton) {
        QTreeWidget* details = form()->macroDetailsTree();
        QWidget* viewport = details->viewport();
        QPoint at(5, viewport->height() - 2);
        if (position > 0) {
            QTreeWidgetItem* item = details->topLevelItem(position - 1);
            details->scrollToItem(item);
            at = details->visualItemRect(item).center();
        }
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(at), viewport->mapToGlobal(QPointF(at)), button,
                         button, Qt::NoModifier);
        QApplication::sendEvent(viewport, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(at), viewport->mapToGlobal(QPointF(at)), button,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &up);
    }
};
