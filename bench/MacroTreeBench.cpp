// Rebuilding the macro editor's tree of 10,000 macros in 500 folders, the
// rebuild after every drop: well above 5 a second (under 200 ms each).

#include "BenchMain.h"
#include "BenchStation.h"
#include "core/Station.h"
#include "macros/editor/MacroEditor.h"
#include "macros/editor/MacroForm.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

void BM_RefreshTree(benchmark::State& state) {
    QTemporaryDir dir;
    Station station(dir.path());
    if (!openBenchMainDb(station)) {
        state.SkipWithError("no main database");
        return;
    }
    QSqlDatabase db = station.MainDb();
    db.transaction();
    QSqlQuery q(db);
    // 500 folders, 20 top folders each holding a chain of sub-folders.
    q.prepare(
        QStringLiteral("INSERT INTO MacroFolders (MacroFolder_ID, MacroFolder, Parent_ID) VALUES (?, ?, ?)"));
    for (int f = 1; f <= 500; ++f) {
        q.addBindValue(f);
        q.addBindValue(QStringLiteral("Folder %1").arg(f));
        q.addBindValue(f <= 20 ? 0 : f - 20);
        q.exec();
    }
    q.prepare(QStringLiteral("INSERT INTO Macros (Macro, MacroFolder_ID, SortOrder) VALUES (?, ?, ?)"));
    for (int m = 1; m <= 10000; ++m) {
        q.addBindValue(QStringLiteral("Macro %1").arg(m));
        q.addBindValue(1 + m % 500);
        q.addBindValue(10001 - m);
        q.exec();
    }
    db.commit();

    MacroEditor editor(station, nullptr);
    MacroForm* form = editor.macroForm();
    // Half the folders open, as after some work in the editor.
    int i = 0;
    for (QTreeWidgetItemIterator it(form->macroTree()); *it; ++it)
        if ((*it)->childCount() && (i++ % 2 == 0))
            (*it)->setExpanded(true);
    for (auto _ : state) {
        form->RefreshTree();
        QApplication::processEvents();
    }
    int nodes = 0;
    for (QTreeWidgetItemIterator it(form->macroTree()); *it; ++it)
        ++nodes;
    if (nodes != 10501)
        state.SkipWithError("the tree lost nodes");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RefreshTree)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks<QApplication>(argc, argv, ProgramLog::Off);
}
