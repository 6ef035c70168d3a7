#include "MacroFormFixture.h"
#include "macros/editor/MacroDetailsLoader.h"
#include "macros/editor/StepEntry.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/NetLink.h"
#include "support/HalfShownRow.h"
#include "support/PtyNode.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

QString areaMacro(int n) {
    return QStringLiteral("A%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The macro editor over forty macros, A01 to A40, macro n setting area n to
// preset 1, pressed and typed at as an operator does: the node selected, the
// steps shown and what the window then does are all of one macro.
class MacroTreePressTest : public MacroFormTest {
protected:
    static constexpr int kMacros = 40;

    void addAreaMacros() {
        for (int n = 1; n <= kMacros; ++n) {
            addMacro(areaMacro(n), 0, n, QStringLiteral("comment of %1").arg(areaMacro(n)));
            SaveMacro(db(), areaMacro(n),
                      {{QString(), macroline::presetLine(n, 1, 1),
                        QStringLiteral("step of %1").arg(areaMacro(n))}});
        }
    }
    // A macro's tagged lines as they are stored.
    QStringList stored(int n) {
        return commandlist1(
            ::RefreshMacroDetailsTree(db(), SelectedMacroTreeNode{areaMacro(n), QString(), true}, nullptr)
                .lists());
    }
    // Every macro but `changed` holds its own step and nothing else.
    void expectOthersAsStored(int changed) {
        for (int n = 1; n <= kMacros; ++n) {
            if (n != changed) {
                EXPECT_EQ(stored(n), QStringList{macroline::presetLine(n, 1, 1)})
                    << areaMacro(n).toStdString();
            }
        }
    }
    QString stepComment(int n) {
        return value(QStringLiteral("SELECT d.Description FROM MacrosDetails d JOIN Macros m "
                                    "ON m.Macro_ID = d.Macro_ID WHERE m.Macro = ?"),
                     {areaMacro(n)})
            .toString();
    }
    static int numberOf(const QTreeWidgetItem* node) { return node ? node->text(0).mid(1).toInt() : 0; }
    static QString textOf(const QTreeWidgetItem* node) {
        return node ? node->text(0) : QStringLiteral("(none)");
    }

    QPlainTextEdit* commentBox() { return form()->findChild<QPlainTextEdit*>("MacroCommentsTextBox"); }
    QWidget* widget(const char* name) { return form()->findChild<QWidget*>(QLatin1String(name)); }
    static QString delayOf(const char* seconds) {
        return stepentry::enterDelay(QStringLiteral("0"), QStringLiteral("0"), QLatin1String(seconds))
            ->command;
    }
    // "Insert a delay of" so many seconds, entered with the frame's button.
    void insertDelay(const char* seconds) {
        form()->findChild<QLineEdit*>("delaytextbox")->setText(QLatin1String(seconds));
        QTest::mouseClick(form()->findChild<QPushButton*>("enterdelaybutton"), Qt::LeftButton);
    }
    // The tree's last row, half in sight in the shown window, and where a
    // press on its visible part lands.
    struct HalfShown {
        QModelIndex row;
        QPoint at;
        QTreeWidgetItem* pressed = nullptr;
        int n = 0; // the pressed macro's number
    };
    HalfShown halfShown(MacroForm* f) {
        HalfShown h;
        h.row = halfShownRow(tree(), f);
        if (!h.row.isValid())
            return h;
        h.at = visiblePart(tree(), h.row);
        h.pressed = tree()->itemAt(h.at);
        h.n = numberOf(h.pressed);
        return h;
    }
    // A press (and release) on a step of the step list.
    void pressStep(int position, Qt::MouseButton button) {
        QTreeWidget* details = form()->macroDetailsTree();
        const QPoint at = details->visualItemRect(details->topLevelItem(position - 1)).center();
        QTest::mouseClick(details->viewport(), button, Qt::NoModifier, at);
    }
};

} // namespace

TEST_F(MacroTreePressTest, APressOnTheHalfShownLastRowSelectsShowsRunsAndEditsThatMacro) {
    PtyNode pcNode;
    ASSERT_TRUE(pcNode.isOpen());
    ASSERT_NE(editOnNode(pcNode.devicePath(), true), nullptr);
    MacroRuntime& rt = *runtime;
    addAreaMacros();

    // The first press in a freshly opened editor.
    MacroForm* f = shownForm();
    const auto [cut, at, pressed, n] = halfShown(f);
    ASSERT_TRUE(cut.isValid());
    ASSERT_TRUE(n >= 1 && n < kMacros) << textOf(pressed).toStdString();

    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(tree()->currentItem(), pressed) << textOf(tree()->currentItem()).toStdString();
    EXPECT_EQ(f->commandlist1(), QStringList{macroline::presetLine(n, 1, 1)});
    EXPECT_EQ(commentBox()->toPlainText(), QStringLiteral("comment of %1").arg(areaMacro(n)));

    f->findChild<QPushButton*>("Test1button")->click();
    const QByteArray own = *macroline::presetPacket(n, 1, 1);
    const QByteArray next = *macroline::presetPacket(n + 1, 1, 1);
    ASSERT_TRUE(waitUntil(
        [&] { return rt.busySlotCount() == 0 && pcNode.countOf(own) + pcNode.countOf(next) > 0; }, 10000))
        << packet::RS232HexText(pcNode.received()).toStdString();
    EXPECT_EQ(pcNode.countOf(own), 1) << packet::RS232HexText(pcNode.received()).toStdString();
    EXPECT_EQ(pcNode.countOf(next), 0);

    // The run marked its step, and the delay goes before the marked step.
    insertDelay("2");
    EXPECT_EQ(stored(n), (QStringList{delayOf("2"), macroline::presetLine(n, 1, 1)}));
    expectOthersAsStored(n);
    ts->timers().stopAll();
    editor.reset();
}

// The view brings a pressed row that is half in sight into sight once the
// press has lasted a double-click's time: the row then under the pointer is
// another, and the release there changes nothing.
TEST_F(MacroTreePressTest, AReleaseAfterTheTreeScrolledThePressedRowIntoSightKeepsThatRow) {
    addAreaMacros();
    MacroForm* f = shownForm();
    const auto [cut, at, pressed, n] = halfShown(f);
    ASSERT_TRUE(cut.isValid());
    ASSERT_GE(n, 1);

    QTest::mousePress(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(waitUntil([&] { return wholeInSight(tree(), cut); }, 5000));
    ASSERT_NE(tree()->itemAt(at), pressed);
    QTest::mouseRelease(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(tree()->currentItem(), pressed) << textOf(tree()->currentItem()).toStdString();
    EXPECT_EQ(f->commandlist1(), QStringList{macroline::presetLine(n, 1, 1)});

    insertDelay("3");
    EXPECT_EQ(stored(n), (QStringList{macroline::presetLine(n, 1, 1), delayOf("3")}));
    expectOthersAsStored(n);
}

TEST_F(MacroTreePressTest, APressHeldAndMovedOnTheHalfShownLastRowDragsThatMacro) {
    addAreaMacros();
    MacroForm* f = shownForm();
    const auto [cut, at, pressed, n] = halfShown(f);
    ASSERT_TRUE(cut.isValid());
    ASSERT_NE(pressed, nullptr);
    const QString key = MacroForm::nodeKey(pressed);
    QStringList carried;
    f->setDragRunner([&](QMimeData* mime) {
        carried << QString::fromUtf8(mime->data(MacroForm::kNodeMime));
        delete mime;
    });
    QTest::mousePress(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(waitUntil([&] { return held.elapsed() > 220; }));
    QTest::mouseMove(tree()->viewport(), at - QPoint(0, 3));
    QTest::mouseRelease(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at - QPoint(0, 3));
    EXPECT_EQ(carried, QStringList{key});
}

// A right press selects a node for its menu and leaves the step list as it
// was: the list's own commands then still act on the macro it shows, and no
// step can be entered until the list and the selection agree again.
TEST_F(MacroTreePressTest, AfterARightPressTheStepListActsOnTheMacroItShows) {
    addAreaMacros();
    MacroForm* f = shownForm();
    click(node("A03"));
    ASSERT_EQ(f->commandlist1(), QStringList{macroline::presetLine(3, 1, 1)});
    click(node("A04"), Qt::RightButton);
    f->findChild<QMenu*>("RightMouseOnMacroMenuItem")->hide();
    EXPECT_EQ(tree()->currentItem(), node("A04"));
    EXPECT_EQ(f->commandlist1(), QStringList{macroline::presetLine(3, 1, 1)});
    EXPECT_FALSE(widget("SelectionTab")->isEnabled());
    EXPECT_FALSE(widget("DelayFrame")->isEnabled());
    f->enterdelaybutton_Click();
    expectOthersAsStored(0);

    // The step pressed is A03's, and so is its comment.
    pressStep(1, Qt::LeftButton);
    EXPECT_EQ(commentBox()->toPlainText(), QStringLiteral("step of A03"));
    commentBox()->setPlainText(QStringLiteral("typed for A03"));
    EXPECT_EQ(stepComment(3), QStringLiteral("typed for A03"));
    EXPECT_EQ(stepComment(4), QStringLiteral("step of A04"));

    // Deleting the step takes it from A03 and leaves A04 whole.
    pressStep(1, Qt::RightButton);
    auto* stepMenu = f->findChild<QMenu*>("RightMouseOnMacroDetailsMenuItem");
    ASSERT_TRUE(stepMenu->isVisible());
    stepMenu->hide();
    action("DeleteMacroDetailMenuItem")->trigger();
    EXPECT_TRUE(stored(3).isEmpty()) << stored(3).join(' ').toStdString();
    EXPECT_TRUE(f->steps().isEmpty());
    EXPECT_EQ(stored(4), QStringList{macroline::presetLine(4, 1, 1)});

    // A left press brings list and selection together again.
    click(node("A04"));
    EXPECT_EQ(f->commandlist1(), QStringList{macroline::presetLine(4, 1, 1)});
    EXPECT_TRUE(widget("DelayFrame")->isEnabled());
}

TEST_F(MacroTreePressTest, AKeyThatMovesTheSelectionShowsTheMacroItSelects) {
    addAreaMacros();
    MacroForm* f = shownForm();
    click(node("A05"));
    tree()->setFocus();
    QTest::keyClick(tree(), Qt::Key_Down);
    ASSERT_EQ(tree()->currentItem(), node("A06"));
    EXPECT_EQ(f->commandlist1(), QStringList{macroline::presetLine(6, 1, 1)});
    EXPECT_EQ(commentBox()->toPlainText(), QStringLiteral("comment of A06"));

    insertDelay("4");
    EXPECT_EQ(stored(6), (QStringList{macroline::presetLine(6, 1, 1), delayOf("4")}));
    expectOthersAsStored(6);
}
