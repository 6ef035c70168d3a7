#pragma once

#include "macros/editor/FindTextForm.h"
#include "macros/editor/MacroCommandLine.h"
#include "macros/editor/PlanViewTreeModel.h"
#include "macros/runtime/MacroFormTrees.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <functional>

class MacroRuntime;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class Station;

// The macro editor window ("Macros"): the tree of folders and macros, the
// steps of the selected macro, the step entry pages and their pick lists.
// Every change is written to the main database at once, so closing the
// window saves nothing. It stands in for the run-time's hidden trees, so the
// step a running macro executes is marked in its step tree.
class MacroForm : public MacroFormTrees {
    Q_OBJECT
public:
    // What the window reaches beyond its own layer; an empty hook is passed over.
    struct Hooks {
        // The configuration's SetPermissions (which applies the step pages here).
        std::function<void()> SetPermissions;
        // UpdateControls of the direct-control window, then of the button
        // assignment editor and of the events editor.
        std::function<void()> UpdateDirectControl;
        std::function<void()> UpdateRuleEditors;
        // The main window's GetButtonLabels.
        std::function<void()> GetButtonLabels;
    };

    // Node data: the key ("Root", "<id>Folder/<name>", "<id>Macro/<name>")
    // and the image key ("RootIcon" or "MacroIcon") that tells the kind.
    static constexpr int KeyRole = Qt::UserRole + 3;
    static constexpr int ImageKeyRole = Qt::UserRole + 4;
    static inline const QString kRootIcon = QStringLiteral("RootIcon");
    static inline const QString kMacroIcon = QStringLiteral("MacroIcon");
    // The step pages' captions, by page.
    static QStringList pageCaptions();
    // The private drag format of the macro tree: the moved node's key.
    static inline const QString kNodeMime = QStringLiteral("application/x-lumaroth-macro-tree-node");

    MacroForm(Station& station, MacroRuntime* runtime, const Hooks& hooks, QWidget* parent = nullptr);
    ~MacroForm() override;

    // The load, once per window.
    void Form_Load();

    // ---- public operations ----
    void RefreshTree();
    void RefreshMacroDetailsTree();
    void PasteMacro();
    void AddFolderstoTree(qint64 ParentID);
    void UpdateControls();
    // The step pages that the permissions show or hide, and whether the
    // Dynalite page's frame and controls are enabled.
    struct PagePermission {
        int index = 0;
        bool shown = false;
    };
    void applyMacroPages(const QList<PagePermission>& pages, bool dynaliteControlsEnabled);

    // ---- the macro tree ----
    QTreeWidgetItem* selectedNode() const;
    // The node whose steps and comment the step list shows (null: none). What
    // is done to the steps is done to it, whatever is selected meanwhile.
    QTreeWidgetItem* shownNode() const;
    QTreeWidgetItem* nodeByKey(const QString& key) const;
    static QString nodeKey(const QTreeWidgetItem* node);
    static bool isMacroNode(const QTreeWidgetItem* node);
    // The record number at the front of a node's key (0 for "Root").
    static qint64 nodeId(const QTreeWidgetItem* node);
    QTreeWidgetItem* dropHighlight() const { return m_dropHighlight; }
    bool DragActive() const { return m_dragActive; }
    const QString& CopiedMacroName() const { return m_copiedMacroName; }
    // The normal, press, renamed and found colours of a node.
    static QColor pressedColour() { return QColor(0xC0, 0xC0, 0xFF); }
    static QColor renamedColour() { return QColor(0xC0, 0xC0, 0xC0); }
    static QColor foundColour() { return QColor(0xFF, 0x00, 0x00); }
    void clearNodeColours();

    // ---- the open macro (List1, commandlist1, CommentsList1) ----
    const MacroSteps& steps() const { return m_steps; }
    QStringList List1() const { return ::List1(m_steps); }
    QStringList commandlist1() const { return ::commandlist1(m_steps); }
    QStringList CommentsList1() const { return ::CommentsList1(m_steps); }
    PlanViewTreeModel& planViewPicker() { return m_picker; }

    // ---- handlers ----
    void MacroTree_MouseDown(Qt::MouseButton button, const QPoint& pos);
    void MacroTree_MouseUp(const QPoint& pos);
    void MacroTree_MouseMove(Qt::MouseButtons buttons);
    void MacroTree_BeforeLabelEdit();
    // False: the label keeps its old text.
    bool MacroTree_AfterLabelEdit(const QString& NewString);
    void ExpandButton_Click();
    void UnExpandAllButton_Click();
    void EditThisNodeTimer_Timer();
    void NewFolderMenuItem_Click();
    void NewMacroMenuItem_Click();
    void RenameMenuItem_Click();
    void DeleteFolderMenuItem_Click();
    void DeleteMacroMenuItem_Click();
    void Test1button_Click();
    void ViewMacrosRunningButton_Click();
    void CopyMacroMenuItem_Click();
    void FindMenuItem_Click();
    // A drop of node `movedKey` on `target` (the drop highlight).
    void MacroTree_DragDrop(const QString& movedKey, QTreeWidgetItem* target);

    // ---- the older single-list editor, without visible widgets ----
    void Cancel1button_Click();
    void Deletebutton_Click();
    void List1_KeyDown(int keyCode, int selectedIndex);
    void MacroCombo_Click();
    void NewButton_Click();
    void SaveAndNewMacro();

    // ---- the step entry pages ----
    void AreaCombo_Click();
    void AreaChannelCombo_Click();
    void LightBoxCombo_Click();
    void emailcombo_Click();
    void browsebutton_Click();
    void EnableMacroCombo_GotFocus();
    void DisableMacroCombo_GotFocus();
    // False: the fade was above the limit and has been set back to it.
    bool fadetimetextbox_Validate();
    void ChannelFadeTextBox_LostFocus();
    void SetToLevelTextBox_LostFocus();

    // ---- entering steps ----
    void Enterdynalitebutton_Click();
    void EnterDynaliteChannelButton_Click();
    void EnterCustomButton_Click();
    void EmailEnterbutton_Click();
    void entersubmacrobutton_Click();
    void entercancelmacrobutton_Click();
    void enterRollCallbutton_Click();
    void enterStrandelButton_Click();
    void enterEnableDisableMacroButton_Click();
    void EnterWAVFilebutton_Click();
    void EnterPlanViewNavbutton_Click();
    void TreeView_DblClick();
    void enterdelaybutton_Click();

    // ---- the step list ----
    // The selected step, counted from 1; 0 when none is.
    int selectedStepPosition() const;
    void MacroDetailsTree_MouseDown(Qt::MouseButton button, const QPoint& pos);
    void MacroDetailsTree_MouseMove(Qt::MouseButtons buttons, const QPoint& pos);
    // A drop of the selected step on the step at `toPosition` (from 1; 0:
    // on no step).
    void MacroDetailsTree_DragDrop(int toPosition);
    int stepDropHighlight() const { return m_stepDropHighlight; }
    void DeleteMacroDetailMenuItem_Click();
    void CommentsCheck_Click();
    // The operator changed the comment box's text.
    void MacroCommentsTextBox_Change();
    void MacroCommentsTextBox_LostFocus();
    // The private drag format of the step list: the moved step's position.
    static inline const QString kStepMime = QStringLiteral("application/x-lumaroth-macro-step");
    void setStepDragRunner(std::function<void(QMimeData*)> runner) { m_stepDragRunner = std::move(runner); }

    // ---- printing ----
    void PrintButton_Click();
    // Where the printed macro is written, in the data folder.
    QString printFilePath() const;

    // The open-file dialog of the media page: gives the chosen path, or an
    // empty text when the user cancels. Tests answer it.
    using FileDialogRunner =
        std::function<QString(QWidget* parent, const QString& filter, const QString& selectedFilter)>;
    void setFileDialogRunner(FileDialogRunner runner) { m_fileDialog = std::move(runner); }
    // Opens a written document; false when nothing can show it. Tests answer it.
    using DocumentOpener = std::function<bool(const QString& path)>;
    void setDocumentOpener(DocumentOpener opener) { m_documentOpener = std::move(opener); }

    FindTextForm* findTextForm() const { return m_findTextForm; }
    // Replaces how a drag of the tree is run (tests); the default runs a QDrag.
    void setDragRunner(std::function<void(QMimeData*)> runner) { m_dragRunner = std::move(runner); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWidgets();
    // The menu bar, the right-button menus and the tree's Delete key.
    void buildMenus(QVBoxLayout* main);
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& key, const QString& text,
                             const QString& imageKey, qint64 id, NodeKind kind);
    void updateSelectionDependents();
    void clearShownMacro();
    // Makes a pressed node the selected one without scrolling the tree.
    void selectPressedNode(QTreeWidgetItem* node, Qt::MouseButton button);
    // RefreshMacroDetailsTree for `node`, which the step list then shows.
    void showNodeSteps(QTreeWidgetItem* node);
    // Asks before a macro goes, naming what uses it; No is the default.
    bool confirmMacroDelete(const QString& name, qint64 macroId);
    // After a delete: the panel and the event tables forget the macro's uses.
    void macroUsesRemoved();
    void fillPlanViewTree();
    void reportError(const QString& what, const QString& why);
    void startDrag();
    void scrollStep();
    void buildStepPages(const QList<QVBoxLayout*>& pages);
    bool stepFilter(QObject* watched, QEvent* event);
    bool stepPageFilter(QObject* watched, QEvent* event);
    // Whether steps may be entered: only into a macro selected in the tree.
    bool enterAllowed() const;
    // Inserts the new steps before the selected step (or appends them), then
    // saves the macro and shows it again. Gives the index of the first.
    int enterSteps(const MacroSteps& added);
    void saveAndRefresh();
    // Sets the comment box's text without it counting as the operator's.
    void setCommentText(const QString& text);
    // The comment pane of the selected node, when it shows another's: a
    // right press selects without loading the step list, and the comment box
    // still follows the selection.
    void syncCommentPane();
    void startStepDrag();
    void stepScrollStep();
    void syncCommentsScroll();

    Station& m_station;
    MacroRuntime* m_runtime;
    Hooks m_hooks;
    bool m_loaded = false;

    MacroSteps m_steps;
    PlanViewTreeModel m_picker;
    QString m_editNodeKey;
    bool m_dragActive = false;
    QElapsedTimer m_mouseDownTime;
    bool m_dragStartedThisPress = false;
    QTreeWidgetItem* m_dropHighlight = nullptr;
    QString m_copiedMacroName;
    QHash<qint64, QList<QPair<qint64, QString>>> m_folderChildren; // during RefreshTree
    QHash<qint64, QTreeWidgetItem*> m_folderNodes;                 // during RefreshTree
    std::function<void(QMimeData*)> m_dragRunner;
    int m_scrollDirection = 0;

    QMenuBar* m_menuBar = nullptr;
    QAction* m_fileNewFolder = nullptr;
    QAction* m_fileNewMacro = nullptr;
    QMenu* m_folderMenu = nullptr;
    QMenu* m_macroMenu = nullptr;
    QMenu* m_detailsMenu = nullptr;
    QAction* m_pasteIntoFolder = nullptr;
    QAction* m_pasteMacro = nullptr;
    QLabel* m_commentsLabel = nullptr;
    QPlainTextEdit* m_commentBox = nullptr;
    // The node (by key) and its step (from 1; 0: the node itself) whose
    // comment the box shows: what is typed there is written there only.
    QString m_commentOwnerKey;
    int m_commentOwnerStep = 0;
    // The button of the press that is selecting a node: a left press loads
    // the step list itself once the node is marked, a right one leaves it.
    Qt::MouseButton m_pressButton = Qt::NoButton;
    // The node the step list shows, by kind and record number: a rebuilt tree
    // has new nodes, and a renamed node a new key.
    int m_shownKind = -1;
    qint64 m_shownId = 0;
    QTreeWidget* m_commentsTree = nullptr;
    QTreeWidget* m_blankingTree = nullptr;
    QTabWidget* m_selectionTab = nullptr;
    QFrame* m_delayFrame = nullptr;
    QLineEdit* m_delayHours = nullptr;
    QLineEdit* m_delayMinutes = nullptr;
    QLineEdit* m_delaySeconds = nullptr;
    QTreeWidget* m_planViewTree = nullptr;
    QPushButton* m_exitButton = nullptr;
    QTimer* m_editTimer = nullptr;
    QTimer* m_scrollTimer = nullptr;
    QPointer<FindTextForm> m_findTextForm;

    // The step pages.
    QString m_lastBrowsedPath;
    bool m_fadeRefused = false;
    FileDialogRunner m_fileDialog;
    DocumentOpener m_documentOpener;
    // The step list.
    QPoint m_stepPressPos;
    bool m_stepPressed = false;
    int m_stepDropHighlight = 0;
    int m_stepScrollDirection = 0;
    QTimer* m_stepScrollTimer = nullptr;
    std::function<void(QMimeData*)> m_stepDragRunner;
    QCheckBox* m_commentsCheck = nullptr;
};
