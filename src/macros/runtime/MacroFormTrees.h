#pragma once

#include <QColor>
#include <QWidget>

class Station;
class QTreeWidget;
class QTreeWidgetItem;

// The macro editor's two trees as far as the run-time uses them: the tree of
// folders and macros (MacroTree) and the steps of the macro selected there
// (MacroDetailsTree). The step-progress handlers consult them on every step
// event, so the window is loaded hidden on first use and stays loaded. The
// editor builds on this class.
class MacroFormTrees : public QWidget {
    Q_OBJECT
public:
    // Node data roles: what a MacroTree node stands for and its row key.
    enum NodeKind { RootNode, FolderNode, MacroNode };
    static constexpr int KindRole = Qt::UserRole + 1;
    static constexpr int IdRole = Qt::UserRole + 2;

    explicit MacroFormTrees(Station& station, QWidget* parent = nullptr);
    ~MacroFormTrees() override;

    // The load: fills MacroTree from MacroFolders and Macros (root "Macros").
    void Form_Load();
    // Refills MacroDetailsTree with one top-level node per step of the macro
    // selected in MacroTree, in ascending MacroDetails_ID; every node gets the
    // tree's own background colour.
    void RefreshMacroDetailsTree();

    QTreeWidget* macroTree() const { return m_macroTree; }
    QTreeWidget* macroDetailsTree() const { return m_detailsTree; }

    // The MacroTree node of a macro by name (exact), or null.
    QTreeWidgetItem* macroNode(const QString& name) const;

    // The colour of the step a running macro executes: red 192, green 192,
    // blue 255.
    static QColor stepHighlight() { return QColor(192, 192, 255); }
    // The step tree's own background colour, the normal colour of its nodes.
    QColor detailsBackground() const;

private:
    Station& m_station;
    QTreeWidget* m_macroTree;
    QTreeWidget* m_detailsTree;
};
