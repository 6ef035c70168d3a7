#pragma once

#include "macros/editor/MacroCommandLine.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

class PlanViewTreeModel;

// The node selected in the macro tree, as RefreshMacroDetailsTree reads it.
struct SelectedMacroTreeNode {
    QString text;         // a macro's name
    QString key;          // leading number: the macro's or folder's id ("Root" reads as 0)
    bool isMacro = false; // the node's image is "MacroIcon"
};

// One stored step as the step pane shows it.
struct LoadedStep {
    MacroStep step;
    qint64 detailsId = 0;
    QString nodeKey;      // "<MacroDetails_ID>MacroLine"
    QString commentsText; // the comments tree's text
};

// What RefreshMacroDetailsTree puts into the window, without the widgets.
struct MacroDetailsView {
    QList<LoadedStep> steps;
    bool newItemsEnabled = false;  // FileNewFolderMenuItem, FileNewMacroMenuItem
    QString commentsLabel;         // CommentsLabel
    QString commentText;           // MacroCommentsTextBox
    bool commentBoxVisible = true; // false: the box is hidden
    // The split of the last delay step, for the three delay boxes.
    std::optional<macroline::DelaySplit> delayBoxes;
    // The page of the last plan-view step found in the picker.
    std::optional<QString> planViewKey;
    // A read that failed (the view then holds what was read before it).
    QString error;

    MacroSteps lists() const;
};

// Builds the step pane of the selected node from the stored rows
// (`RefreshMacroDetailsTree`): for a macro its steps in MacroDetails_ID order,
// both lines of each built from the stored values, and its comment; for a
// folder or the root the folder's comment and no steps. The plan-view picker
// gives the pages' paths and takes the selection of the last plan-view step.
// A step whose custom code, e-mail, light-box level or page is gone shows a
// line that says so; its tagged line is refused when the macro is saved again
// (the page's number is kept).
MacroDetailsView RefreshMacroDetailsTree(const QSqlDatabase& db,
                                         const std::optional<SelectedMacroTreeNode>& node,
                                         PlanViewTreeModel* picker);
