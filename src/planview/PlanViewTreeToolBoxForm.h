#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <functional>

class PlanView;
class QPushButton;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
namespace planpicture {
struct Read;
}

// The view tree tool box that stands beside the plan window: the saved views
// as one tree; a click on a node shows its view in the plan window.
// The window and its tree are in PlanViewTreeToolBoxForm.cpp, showing and
// storing views in PlanViewTreeToolBoxViews.cpp, editing the tree in
// PlanViewTreeToolBoxEdit.cpp.
class PlanViewTreeToolBoxForm : public QWidget {
    Q_OBJECT
public:
    // Item data roles of a node: its key ("<id>key") and its image's key.
    static constexpr int KeyRole = Qt::UserRole;
    static constexpr int ImageRole = Qt::UserRole + 1;
    static constexpr int LabelRole = Qt::UserRole + 2; // the stored name, put back when a new one is refused
    // A refill keeps the expanded flags of this many nodes.
    static constexpr int kRememberedNodes = 5000;

    explicit PlanViewTreeToolBoxForm(PlanView& owner, QWidget* parent = nullptr);
    ~PlanViewTreeToolBoxForm() override;

    // The key of a view's node, and the view id a key names (its leading digits; 0 for none).
    static QString keyOf(qint32 TreeView_ID);
    static qint32 idOfKey(const QString& key);

    QTreeWidget* TreeView() const { return m_tree; }
    QTreeWidgetItem* node(const QString& key) const { return m_nodes.value(key); }
    // Every node in tree order (depth first).
    QList<QTreeWidgetItem*> nodes() const;
    QMenu* RightMouseButtonMenu() const { return m_menu; }

    // Shows the view of the selected node; `node` itself is not read.
    void TreeView_NodeClick(QTreeWidgetItem* node);
    // Selects the node of a view and shows it; false when the tree has no such node.
    bool showViewNode(qint32 TreeView_ID);

    void RefreshViewTree();
    void SaveView_Click();
    void LoadDifferentPicture_Click();
    void ExpandButton_Click();
    void UnExpandAllButton_Click();
    void Form_Activate();
    // Opens over its opener, the plan window, unless it keeps a place of its
    // own: at its first showing, and again once the plan window has taken
    // its own place (a navigation shows the tree before that).
    void openOverPlanWindow();
    // Fills the tree and shows the top view. Called by the owner once the
    // window is its tool box, so that a window activated meanwhile finds it.
    void Form_Load();

    // Editing the tree.
    void AddNew_Click();
    void EditThisNodeTimer_Timer();
    QTimer& EditThisNodeTimer() { return m_editThisNodeTimer; }
    // The operator's new name for the selected node; false when it was refused.
    bool TreeView_AfterLabelEdit(const QString& NewString);
    void Delete_Click();
    // A press on the tree at a point of its viewport.
    void TreeView_MouseDown(Qt::MouseButton button, const QPoint& at);
    // A move over the tree; a left-button move more than 0.2 s after the press begins a drag.
    void TreeView_MouseMove(Qt::MouseButtons buttons, const QPoint& at);
    bool dragging() const { return m_dragging; }
    // Runs the drag of the selected node (a nested loop until the drop).
    std::function<void(QTreeWidgetItem* node)> beginDrag;
    // Moves view `source` under view `target`; false when the drop changes nothing.
    bool TreeView_DragDrop(QTreeWidgetItem* source, QTreeWidgetItem* target);

    // Asks for the picture file of "Load Different Picture"; empty when cancelled.
    std::function<QString(QWidget* parent)> choosePictureFile;
    // The picture chosen by "Load Different Picture" is being drawn; it is
    // stored for its view once it has been (a view shown meanwhile drops it).
    bool differentPictureDrawing() const { return m_differentPicture != 0 || m_differentFiles; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Resize();
    void Form_Unload();
    void FillViewTree(qint32 ParentID, QSet<qint32>& filled);
    qint32 selectedId() const;
    // Copies and stores a chosen picture for view `id` once it has been drawn.
    void takeDifferentPicture(qint32 id, const QString& chosen, const planpicture::Read& drawn);
    // Shows the copied picture and stores it as the picture of view `id`.
    void storeDifferentPicture(qint32 id, const QString& target, const QString& bare,
                               const planpicture::Read& drawn);
    // Forgets a chosen picture being drawn or copied.
    void forgetDifferentPicture();
    // Where the boxes of a chosen picture open.
    QWidget* boxOwner();

    PlanView& m_owner;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_expand = nullptr;
    QPushButton* m_unExpand = nullptr;
    QMenu* m_menu = nullptr;
    quint64 m_differentPicture = 0;
    quint64 m_differentGeneration = 0;
    bool m_differentFiles = false; // the chosen picture's files are being looked at or copied
    QHash<QString, QTreeWidgetItem*> m_nodes;
    bool m_windowPlaced = false;
    // Placed over the plan window at this opening, not at a place of its own.
    bool m_overPlanWindow = false;
    bool m_unloading = false;
    bool m_settingText = false;
    bool m_dragging = false;
    // A left press on a node whose release is to show the node's view.
    bool m_clickPressed = false;
    QTimer m_editThisNodeTimer;
    QElapsedTimer m_pressTime;
};
