#include "StepPagesFixture.h"
#include "core/ui/DragKeeper.h"
#include "support/RealDrag.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace {

// Macros and steps dragged in the macro editor as the operator drags them:
// each drag runs its own loop under the tree's mouse handler until it ends.
class MacroEditorDragTest : public StepPagesTest {
protected:
    static QPointF globalAt(QTreeWidget* tree, QTreeWidgetItem* item) {
        return tree->viewport()->mapToGlobal(QPointF(tree->visualItemRect(item).center()));
    }
    static void mouse(QWidget* viewport, QEvent::Type type, const QPointF& global) {
        const QPointF at = viewport->mapFromGlobal(global);
        QMouseEvent e(type, at, at, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    }
    QPlainTextEdit* commentBox() { return form()->findChild<QPlainTextEdit*>("MacroCommentsTextBox"); }

    enum class Source { MacroTree, StepList, CommentBox };
    // Drags the macro "Show" in the macro tree, step 2 in the step list, or
    // the macro's comment, selected in its box, as Qt drags a text: `steps`
    // run while the drag runs. Returns once the drag has ended.
    void drag(Source source, QList<DuringDrag::Step> steps) {
        QWidget* viewport = nullptr;
        QPointF from;
        if (source == Source::CommentBox) {
            QPlainTextEdit* box = commentBox();
            box->selectAll();
            QTextCursor inside = box->textCursor();
            inside.setPosition(2);
            viewport = box->viewport();
            from = viewport->mapToGlobal(QPointF(box->cursorRect(inside).center()));
        } else {
            QTreeWidget* tree =
                source == Source::MacroTree ? form()->macroTree() : form()->macroDetailsTree();
            viewport = tree->viewport();
            from = globalAt(tree, source == Source::MacroTree ? node("Show") : tree->topLevelItem(1));
        }
        mouse(viewport, QEvent::MouseButtonPress, from);
        if (source == Source::MacroTree) {
            // The tree takes a press held a fifth of a second for a drag.
            QElapsedTimer held;
            held.start();
            ASSERT_TRUE(waitUntil([&] { return held.elapsed() > 230; }));
        }
        DuringDrag(std::move(steps)).run([&] {
            mouse(viewport, QEvent::MouseMove, from + QPointF(0, QApplication::startDragDistance() + 4));
        });
    }
    bool editorGone() {
        return waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !editor->hasMacroForm();
        });
    }
};

} // namespace

// The editor closed by the window manager during a drag of a macro, of a step
// or of a text out of its comment box, then the button released where it
// stands or Escape: the close ends the drag, the editor goes once the drag has
// returned, nothing moves, and it opens again whole.
TEST_F(MacroEditorDragTest, TheEditorClosedDuringADragEndsItAndOpensAgainWhole) {
    SKIP_UNLESS_DRAGS_RUN();
    struct Case {
        const char* name;
        Source source;
        bool escape;
    };
    fiveSteps();
    execBound(db(), QStringLiteral("UPDATE Macros SET Description = ? WHERE Macro = ?"),
              {QStringLiteral("Lobby lights at six"), QStringLiteral("Show")});
    addFolder("Lobby");
    for (const Case& c : {Case{"a macro, then released", Source::MacroTree, false},
                          Case{"a macro, then Escape", Source::MacroTree, true},
                          Case{"a step, then released", Source::StepList, false},
                          Case{"a step, then Escape", Source::StepList, true},
                          Case{"a comment's text, then released", Source::CommentBox, false},
                          Case{"a comment's text, then Escape", Source::CommentBox, true}}) {
        SCOPED_TRACE(c.name);
        MacroForm* f = open();
        ASSERT_EQ(order(), (QStringList{"1", "2", "3", "4", "5"}));
        ASSERT_EQ(commentBox()->toPlainText(), "Lobby lights at six");
        const QPointF target = c.source == Source::MacroTree
                                   ? globalAt(f->macroTree(), node("Lobby"))
                                   : globalAt(f->macroDetailsTree(), f->macroDetailsTree()->topLevelItem(3));
        DuringDrag::Seen seen;
        drag(c.source, DuringDrag::closeThenEnd(f, f, c.escape ? std::nullopt : std::optional(target), seen));
        EXPECT_TRUE(seen.sourceHeldTheDrag);
        EXPECT_TRUE(seen.endedByTheClose);
        ASSERT_TRUE(editorGone());

        open();
        EXPECT_EQ(order(), (QStringList{"1", "2", "3", "4", "5"}));
        EXPECT_EQ(commentBox()->toPlainText(), "Lobby lights at six");
        ASSERT_TRUE(node("Show"));
        EXPECT_EQ(node("Show")->parent(), root());
        form()->close();
        ASSERT_TRUE(editorGone());
    }
}

// Without a close the drag goes on to its drop: step 2 dropped on step 4
// lands just after it.
TEST_F(MacroEditorDragTest, AStepDroppedOnALaterOneLandsJustAfterIt) {
    SKIP_UNLESS_DRAGS_RUN();
    fiveSteps();
    MacroForm* f = open();
    const QPointF target = globalAt(f->macroDetailsTree(), f->macroDetailsTree()->topLevelItem(3));
    drag(Source::StepList,
         {[&](DuringDrag& d) { d.moveTo(target); }, [&](DuringDrag& d) { d.releaseAt(target); }});
    ASSERT_TRUE(waitUntil([&] { return order() != QStringList{"1", "2", "3", "4", "5"}; }));
    EXPECT_EQ(order(), (QStringList{"1", "3", "4", "2", "5"}));
}
