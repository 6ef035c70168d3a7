/*
 * Turns the flat TreeView table into a list of nodes in display order. LoadPlanViewTree reads the
 * rows, gives an empty table its first row, lets removeOrphans drop rows without a parent and lays
 * out the rest depth first. m_nodes holds the result and m_index maps each key to its position
 * there, so the two must change together, which happens only during a load. The lookups and select
 * work from that index, and fullPath climbs from node to node by parentKey.
 */
#include "macros/editor/PlanViewTreeModel.h"

#include "core/Log.h"
#include "core/SqlErrors.h"
#include "core/TransactionGuard.h"
#include "macros/editor/MacroCommandLine.h"

#include <QDir>
#include <QMap>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

namespace {

struct Row {
    qint64 id = 0;
    QString label;
    qint64 childOf = 0;
};

// `error` must not be null here, unlike in LoadPlanViewTree. A NULL ChildOf reads as 0 and so
// makes a top node.
bool readRows(const QSqlDatabase& db, QList<Row>* rows, QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT TreeView_ID, Label, ChildOf FROM TreeView ORDER BY TreeView_ID"))) {
        *error = db::sqlErrorText(q.lastError());
        return false;
    }
    rows->clear();
    while (q.next())
        rows->append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong()});
    return true;
}

// Deletes the rows whose parent is missing, with their siblings, until none
// is left (a deleted row's children have lost their parent too). Failures are
// only logged: such rows are simply not shown.
void removeOrphans(const QSqlDatabase& db, QList<Row>* rows) {
    TransactionGuard guard(db, QStringLiteral("Removing orphaned plan views"));
    bool removed = true;
    while (removed) {
        removed = false;
        // Rebuilt on each pass, because the previous one may have removed parents. With rows 1
        // (under 0), 5 (under 9) and 6 (under 5), the first pass drops 5, the second drops 6 and
        // the third finds nothing missing.
        QSet<qint64> ids;
        for (const Row& r : *rows)
            ids.insert(r.id);
        QSet<qint64> missingParents;
        for (const Row& r : *rows) {
            if (r.childOf != 0 && !ids.contains(r.childOf))
                missingParents.insert(r.childOf);
        }
        for (qint64 parent : std::as_const(missingParents)) {
            QSqlQuery del(db);
            del.prepare(QStringLiteral("DELETE FROM TreeView WHERE ChildOf = ?"));
            del.addBindValue(parent);
            if (!del.exec())
                qCWarning(lcDebug).noquote() << "Orphaned plan views under" << parent
                                             << "not deleted:" << db::sqlErrorText(del.lastError());
        }
        if (!missingParents.isEmpty()) {
            // Whatever was or was not deleted, those rows are not placed.
            QList<Row> kept;
            for (const Row& r : std::as_const(*rows)) {
                if (!missingParents.contains(r.childOf))
                    kept.append(r);
            }
            removed = kept.size() != rows->size();
            *rows = kept;
        }
    }
    if (guard.isOpen())
        guard.commit();
}

} // namespace

bool PlanViewTreeModel::LoadPlanViewTree(const QSqlDatabase& db, const QString& dataFolder, QString* error) {
    // Cleared before reading, so a failed load leaves an empty model rather than the previous
    // tree.
    m_nodes.clear();
    m_index.clear();
    m_selected.clear();
    QString reason;
    QList<Row> rows;
    if (!readRows(db, &rows, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    if (rows.isEmpty()) {
        QSqlQuery add(db);
        add.prepare(QStringLiteral("INSERT INTO TreeView (Label, WMFFile) VALUES (?, ?)"));
        add.addBindValue(QStringLiteral("Project"));
        add.addBindValue(QDir(dataFolder).filePath(QStringLiteral("planview.jpg")));
        if (!add.exec()) {
            if (error)
                *error = db::sqlErrorText(add.lastError());
            return false;
        }
        // Added in memory as a top node, which saves reading the table again.
        rows.append({add.lastInsertId().toLongLong(), QStringLiteral("Project"), 0});
    }
    removeOrphans(db, &rows);

    // Place the rows from the top down, each parent before its children,
    // whatever order the rows were stored in. Rows in a loop of parents never
    // reach a top node and are not placed.
    QMap<qint64, QList<const Row*>> children;
    // The map holds pointers into `rows`, so that list must not change from here on.
    for (const Row& r : std::as_const(rows))
        children[r.childOf].append(&r);
    struct Pending {
        const Row* row;
        QString parentKey;
        int depth;
    };
    // The last entry is taken first, so siblings are pushed in reverse to come out in row order.
    // With tops 1 and 4, and 2 and 3 under 1, the nodes come out as 1, 2, 3, 4.
    QList<Pending> stack;
    const QList<const Row*> tops = children.value(0);
    for (auto it = tops.crbegin(); it != tops.crend(); ++it)
        stack.append({*it, QString(), 0});
    QSet<qint64> placed;
    while (!stack.isEmpty()) {
        const Pending p = stack.takeLast();
        if (placed.contains(p.row->id))
            continue;
        placed.insert(p.row->id);
        Node n;
        n.id = p.row->id;
        n.key = macroline::planViewKey(n.id);
        n.text = p.row->label;
        n.parentKey = p.parentKey;
        n.depth = p.depth;
        // The size before the append is the position the node is about to take, so this line must
        // come before the append.
        m_index.insert(n.key, int(m_nodes.size()));
        m_nodes.append(n);
        const QList<const Row*> kids = children.value(n.id);
        for (auto it = kids.crbegin(); it != kids.crend(); ++it)
            stack.append({*it, n.key, p.depth + 1});
    }
    // The selection stays empty when no row could be placed.
    if (!m_nodes.isEmpty())
        m_selected = m_nodes.first().key;
    return true;
}

// The pointer leads into m_nodes and is good only until the next load. An unknown key gives null.
const PlanViewTreeModel::Node* PlanViewTreeModel::node(const QString& key) const {
    const auto it = m_index.constFind(key);
    return it == m_index.cend() ? nullptr : &m_nodes.at(*it);
}

QString PlanViewTreeModel::fullPath(const QString& key) const {
    QStringList labels;
    // Ends at a top node, whose empty parentKey finds no node. A page "Hall" under "Project" gives
    // "Project\Hall".
    for (const Node* n = node(key); n; n = node(n->parentKey))
        labels.prepend(n->text);
    return labels.join(QLatin1Char('\\'));
}

bool PlanViewTreeModel::select(const QString& key) {
    if (!node(key))
        return false;
    m_selected = key;
    return true;
}
