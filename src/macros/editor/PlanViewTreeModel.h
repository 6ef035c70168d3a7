#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

// The plan-view page picker of the macro editor as data: one node per saved
// plan view (table TreeView), keyed "<TreeView_ID>key", under the node of its
// ChildOf. The window's tree widget is filled from nodes() in order.
class PlanViewTreeModel {
public:
    struct Node {
        qint64 id = 0;
        QString key;       // "<TreeView_ID>key"
        QString text;      // Label
        QString parentKey; // empty for a top node
        int depth = 0;     // 0 for a top node
    };

    // Fills the model from the table (`LoadPlanViewTree`). An empty table
    // first gets the row "Project" with the picture planview.jpg in the data
    // folder. Rows whose ChildOf names no row are deleted with every row that
    // names the same missing parent, and so are the rows left without a parent
    // by that; rows with ChildOf 0 are top nodes and never deleted. The first
    // node is selected. False with `error` when the table cannot be read.
    bool LoadPlanViewTree(const QSqlDatabase& db, const QString& dataFolder, QString* error = nullptr);

    // Parents before their children, children in the order of their rows.
    const QList<Node>& nodes() const { return m_nodes; }
    const Node* node(const QString& key) const;
    // The labels from the top node down to the node, joined by "\".
    QString fullPath(const QString& key) const;

    QString selectedKey() const { return m_selected; }
    // Selects the node with that key; false (selection unchanged) when there is none.
    bool select(const QString& key);

private:
    QList<Node> m_nodes;
    QHash<QString, int> m_index;
    QString m_selected;
};
