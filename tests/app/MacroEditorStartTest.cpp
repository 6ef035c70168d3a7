/*
 * Runs a whole station on a pseudo-terminal node and a temporary data folder, then checks what its
 * macro editor holds once loading is done. Each test gives withStation two functions: the first
 * writes settings or plan views to the main database before the start, the second looks at the
 * loaded station and the same database. Plan views are read twice, as stored rows and as paths in
 * the form's tree, so a test sees whether both agree.
 */
#include "app/StationWindow.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/Station.h"
#include "macros/editor/MacroEditor.h"
#include "macros/editor/MacroForm.h"
#include "macros/runtime/MacroRuntime.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QSqlQuery>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Labels come in TreeView_ID order, whatever the tree's own order is. A query that fails gives an
// empty list.
QVariantList labels(const QSqlDatabase& db) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT Label FROM TreeView ORDER BY TreeView_ID"));
    QVariantList out;
    while (q.next())
        out << q.value(0);
    return out;
}

// Starts a whole station on a data folder prepared by `prepare`, hands it to
// `check`, and shuts it down.
void withStation(const std::function<void(const QSqlDatabase&)>& prepare,
                 const std::function<void(StationWindow&, const QSqlDatabase&)>& check) {
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
    // The rows must be in place before load(), as the tests check what the start-up makes of them.
    prepare(ts->MainDb());
    MessageRecorder boxes;
    StationWindow station(ts.station());
    ASSERT_TRUE(station.load());
    // An ASSERT that fails inside check returns from check alone, so the station is still stopped
    // in order below.
    check(station, ts->MainDb());
    bool ended = false;
    // Connected before stop(), so a shutdown that finishes within that call is noticed too.
    QObject::connect(station.window(), &Lumaroth::shutdownFinished, [&] { ended = true; });
    station.stop();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 15000));
}

// Gives one path for each item at any depth, its ancestors' labels joined with backslashes: Room
// under Floor under Site becomes Site\Floor\Room.
QStringList pickerPaths(MacroForm* form) {
    QStringList out;
    auto* picker = form->findChild<QTreeWidget*>(QStringLiteral("TreeView"));
    for (QTreeWidgetItemIterator it(picker); *it; ++it) {
        QString path = (*it)->text(0);
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
            path = p->text(0) + QLatin1Char('\\') + path;
        out << path;
    }
    return out;
}

} // namespace

// The start-up loads the editor hidden, where the permissions are applied,
// so its step pages follow the stored settings from the first moment.
TEST(MacroEditorStart, TheStartLoadsTheEditorHiddenWithItsPagesAndAFirstPlanView) {
    withStation(
        [](const QSqlDatabase& db) {
            execBound(db, QStringLiteral("UPDATE Config SET macrodynalite = 0, macrowavfiles = 0, "
                                         "macroemail = 1, macros = 1"));
        },
        [](StationWindow& station, const QSqlDatabase& db) {
            MacroEditor* editor = station.macroEditor();
            ASSERT_NE(editor, nullptr);
            ASSERT_TRUE(editor->hasMacroForm());
            MacroForm* form = editor->macroForm();
            EXPECT_FALSE(form->isVisible());
            auto* tab = form->findChild<QTabWidget*>(QStringLiteral("SelectionTab"));
            EXPECT_FALSE(tab->isTabVisible(0));
            EXPECT_FALSE(tab->isTabVisible(9));
            EXPECT_TRUE(tab->isTabVisible(3));
            EXPECT_TRUE(tab->isTabVisible(8));
            EXPECT_TRUE(tab->isTabVisible(10));
            // The test stored no plan view itself, yet one root view is expected both in the table
            // and in the form.
            EXPECT_EQ(labels(db), QVariantList{QStringLiteral("Project")});
            EXPECT_EQ(pickerPaths(form), QStringList{QStringLiteral("Project")});
            // The run-time marks running steps in this window.
            EXPECT_EQ(station.services()->runtime().MacroForm(), form);
        });
}

// Views stored in any order keep their places; only the rows whose parent is
// missing go.
TEST(MacroEditorStart, PlanViewsStoredInAnyOrderAreAllOfferedAndOnlyOrphansRemoved) {
    withStation(
        [](const QSqlDatabase& db) {
            // Room (1) comes before its parent Floor (3), so reading the rows once in ID order
            // would not find every parent in time. Lost and Also lost name a parent 99 that no row
            // has. Under lost has a parent, row 5, but must go along with it.
            execBound(db, QStringLiteral("INSERT INTO TreeView (TreeView_ID, Label, ChildOf) VALUES "
                                         "(1, 'Room', 3), (2, 'Site', 0), (3, 'Floor', 2), (4, 'Annex', 0), "
                                         "(5, 'Lost', 99), (6, 'Also lost', 99), (7, 'Under lost', 5)"));
        },
        [](StationWindow& station, const QSqlDatabase& db) {
            MacroForm* form = station.macroEditor()->macroForm();
            QStringList paths = pickerPaths(form);
            // Sorted because the order of the items in the tree is not what is tested here.
            paths.sort();
            EXPECT_EQ(paths, (QStringList{"Annex", "Site", "Site\\Floor", "Site\\Floor\\Room"}));
            EXPECT_EQ(labels(db), (QVariantList{"Room", "Site", "Floor", "Annex"}));
        });
}
