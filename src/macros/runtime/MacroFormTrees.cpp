/*
 * Shows the macros in a folder tree and, beside it, the steps of the selected one. The constructor
 * only builds the widgets; Form_Load fills the left tree from the station's main database and
 * stores a kind and a database ID on the nodes. A change of the current node calls
 * RefreshMacroDetailsTree, which reads those two values back to decide whether there are steps to
 * list and of which macro.
 */
#include "macros/runtime/MacroFormTrees.h"

#include "core/Station.h"

#include <QHBoxLayout>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <tuple>

MacroFormTrees::MacroFormTrees(Station& station, QWidget* parent)
    : QWidget(parent), m_station(station), m_macroTree(new QTreeWidget(this)),
      m_detailsTree(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("MacroForm"));
    m_macroTree->setObjectName(QStringLiteral("MacroTree"));
    m_detailsTree->setObjectName(QStringLiteral("MacroDetailsTree"));
    m_macroTree->setHeaderHidden(true);
    m_detailsTree->setHeaderHidden(true);
    m_detailsTree->setRootIsDecorated(false);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_macroTree, 1);
    layout->addWidget(m_detailsTree, 2);
    connect(m_macroTree, &QTreeWidget::currentItemChanged, this, [this] { RefreshMacroDetailsTree(); });
}

MacroFormTrees::~MacroFormTrees() = default;

QColor MacroFormTrees::detailsBackground() const {
    return m_detailsTree->palette().color(QPalette::Base);
}

void MacroFormTrees::Form_Load() {
    m_macroTree->clear();
    auto* root = new QTreeWidgetItem(m_macroTree, QStringList{QStringLiteral("Macros")});
    root->setData(0, KindRole, RootNode);
    root->setData(0, IdRole, 0);

    QSqlDatabase database = m_station.MainDb();
    QHash<qint64, QTreeWidgetItem*> folders;
    // The root stands for folder 0, so a folder whose Parent_ID is 0 or null (read as 0) lands
    // directly under it.
    folders.insert(0, root);
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        // A folder may name a parent listed after it: place them in passes.
        QList<std::tuple<qint64, QString, qint64>> pending;
        if (q.exec(QStringLiteral("SELECT MacroFolder_ID, MacroFolder, Parent_ID FROM MacroFolders "
                                  "ORDER BY MacroFolder_ID"))) {
            while (q.next())
                pending.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong()});
        }
        bool placed = true;
        // If folder 2 names parent 5 and 5 names 0, the first pass places 5 and the second 2.
        // Folders with a missing parent or in a circle stay pending, and the pass that places none
        // ends the loop.
        while (!pending.isEmpty() && placed) {
            placed = false;
            for (auto it = pending.begin(); it != pending.end();) {
                // These names refer into the list element, so they must not be used once it is
                // erased.
                const auto& [id, name, parent] = *it;
                if (QTreeWidgetItem* p = folders.value(parent)) {
                    auto* node = new QTreeWidgetItem(p, QStringList{name});
                    node->setData(0, KindRole, FolderNode);
                    node->setData(0, IdRole, id);
                    folders.insert(id, node);
                    it = pending.erase(it);
                    placed = true;
                } else {
                    ++it;
                }
            }
        }
    }
    QSqlQuery q(database);
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral(
            "SELECT Macro_ID, Macro, MacroFolder_ID FROM Macros ORDER BY SortOrder, Macro_ID"))) {
        while (q.next()) {
            // A macro whose folder is not in the tree goes under the root and so stays visible.
            QTreeWidgetItem* parent = folders.value(q.value(2).toLongLong(), root);
            auto* node = new QTreeWidgetItem(parent, QStringList{q.value(1).toString()});
            node->setData(0, KindRole, MacroNode);
            node->setData(0, IdRole, q.value(0).toLongLong());
        }
    } else {
        m_station.AddDebug(QStringLiteral("MacroForm: cannot list the macros: ") + q.lastError().text());
    }
    root->setExpanded(true);
}

// Gives the first macro in tree order whose name matches exactly, case included; a folder of the
// same name is passed over. Null when there is no match.
QTreeWidgetItem* MacroFormTrees::macroNode(const QString& name) const {
    for (QTreeWidgetItemIterator it(m_macroTree); *it; ++it) {
        if ((*it)->data(0, KindRole).toInt() == MacroNode && (*it)->text(0) == name)
            return *it;
    }
    return nullptr;
}

void MacroFormTrees::RefreshMacroDetailsTree() {
    // Cleared before the early returns, so that choosing a folder or a failing query does not
    // leave the previous macro's steps on show.
    m_detailsTree->clear();
    QTreeWidgetItem* selected = m_macroTree->currentItem();
    if (!selected || selected->data(0, KindRole).toInt() != MacroNode)
        return;
    QSqlQuery q(m_station.MainDb());
    q.setForwardOnly(true);
    // The engine runs the steps in this same order, so row k is the step it announces as number k.
    q.prepare(
        QStringLiteral("SELECT Description FROM MacrosDetails WHERE Macro_ID = ? ORDER BY MacroDetails_ID"));
    q.addBindValue(selected->data(0, IdRole));
    if (!q.exec())
        return;
    const QColor normal = detailsBackground();
    int k = 0;
    while (q.next()) {
        // Counts the rows with a description as well, so a third step without one reads "Step 3".
        ++k;
        const QString comment = q.value(0).toString();
        auto* node = new QTreeWidgetItem(
            m_detailsTree, QStringList{comment.isEmpty() ? QStringLiteral("Step %1").arg(k) : comment});
        node->setBackground(0, normal);
    }
}
