#include "PanelFixture.h"

#include "controls/PresetForm.h"
#include "core/ui/WindowFit.h"
#include "support/OpensOver.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

namespace {
const QString kNoArea = QStringLiteral("You need to allocate an area to this indicator first");
}

// What an indicator's "Presets", its double click and "Jump to LightLevels" open.
class IndicatorActionsTest : public PanelTest {
protected:
    // Indicators on the picture: 1 area 12 "Foyer" with rules, controlling
    // channel 4; 2 area 7 (unnamed) with rules; 3 area 0; 4 area without
    // value; 5 area 9 with a header but no preset rule; 6 area 30 without any
    // header.
    void SetUp() override {
        PanelTest::SetUp();
        data.nameArea(12, QStringLiteral("Foyer"));
        data.namePreset(12, 2, QStringLiteral("Evening"));
        data.namePreset(12, 96, QStringLiteral("Night"));
        data.namePreset(7, 3, QStringLiteral("Other area"));
        foyer = ruledIndicator(1, 12, 0.2, 0.3);
        addChannel(foyer, 4);
        unnamed = ruledIndicator(2, 7, 0.5, 0.5);
        data.addIndicator(picture, 3, 0.6, 0.1, 0);
        data.addIndicator(picture, 4, 0.7, 0.1, QVariant());
        data.addIndicator(picture, 5, 0.8, 0.1, 9);
        data.addHeader(picture, 9, 0x00FF00);
        data.addIndicator(picture, 6, 0.9, 0.1, 30);
        ASSERT_TRUE(TableLoaders::GetIndicatorChanges(ts.station()));
    }
    // The indicator's centre in the plan viewport's pixels.
    QPoint centreOf(int index) {
        IndicatorImageItem* item = form()->Indicator(index);
        return form()->PortalFrame()->mapFromScene(item->pos() +
                                                   QPointF(item->size().width(), item->size().height()) / 2);
    }
    PresetForm* presetForm() { return services->presetForm(); }
    qint64 foyer = 0;
    qint64 unnamed = 0;
};

// A double click opens the panel of the indicator's area, even while the plan
// view is locked against editing: captioned with the area and its name, the
// area's 96 presets listed with their names, the area asked for its preset,
// and placed two indicator widths right of the indicator's left edge.
TEST_F(IndicatorActionsTest, ADoubleClickOpensTheAreasPanelBesideTheIndicator) {
    ts->config().LockPlanview = 1;
    PlanViewForm* f = showPlan();
    settle();
    QWidget* viewport = f->PortalFrame()->viewport();
    const QPoint at = centreOf(1);
    mouse(viewport, QEvent::MouseButtonPress, at);
    mouse(viewport, QEvent::MouseButtonRelease, at);
    mouse(viewport, QEvent::MouseButtonDblClick, at);
    mouse(viewport, QEvent::MouseButtonRelease, at);
    ASSERT_TRUE(plan->hasFloatingPanel());
    FloatingPresetComboForm* p = plan->floatingPanel();
    // Where the panel belongs, read in the turn that placed it: the plan
    // window may still be moved by its own placement afterwards, which the
    // panel, placed once, does not follow.
    IndicatorImageItem* item = f->Indicator(1);
    ASSERT_NE(item, nullptr);
    const QPoint expected = viewport->mapToGlobal(
        f->PortalFrame()->mapFromScene(item->pos() + QPointF(2 * item->size().width(), 0)));
    const int indicatorLeft = viewport->mapToGlobal(f->PortalFrame()->mapFromScene(item->pos())).x();
    ASSERT_TRUE(waitUntil([&] { return p->isVisible() && p->isActiveWindow(); }));
    EXPECT_EQ(f->SelectedIndicator, 1);
    EXPECT_EQ(p->windowTitle(), QStringLiteral("Area 12:  Foyer"));
    EXPECT_EQ(p->IndicatorArea, 12);
    ASSERT_TRUE(waitUntil([&] { return p->isActiveWindow() && p->ChannelRowCount() == 1; }));
    EXPECT_EQ(p->rowChannel(1), 4);
    EXPECT_EQ(p->PlanIndicatorID, foyer);
    QComboBox* combo = p->PresetCombo();
    ASSERT_EQ(combo->count(), 96);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("2 Evening"));
    EXPECT_EQ(combo->itemText(2), QStringLiteral("3"));
    EXPECT_EQ(combo->itemText(95), QStringLiteral("96 Night"));
    EXPECT_EQ(combo->itemData(95).toInt(), 96);
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_TRUE(p->CheckPresetTimer().isActive());
    // Asked once: a loaded machine may hold the node's echo back long enough
    // for the outbox to write the question again, which is still one.
    ASSERT_TRUE(waitUntil([&] { return messages().count(askPreset(12)) == 1; }));

    EXPECT_EQ(p->pos(), expected);
    EXPECT_GT(p->x(), indicatorLeft);
}

// "Presets" from the indicator's menu: the panel remembers the indicator, an
// unnamed area's caption ends after the colon and two blanks.
TEST_F(IndicatorActionsTest, PresetsFromTheMenuOpensThePanelOfTheIndicator) {
    PlanViewForm* f = showPlan();
    f->SelectedIndicator = 2;
    QAction* presets = f->RightMouseonIndicator()->findChild<QAction*>(QStringLiteral("PresetsIcon"));
    ASSERT_NE(presets, nullptr);
    presets->trigger();
    ASSERT_TRUE(plan->hasFloatingPanel());
    FloatingPresetComboForm* p = plan->floatingPanel();
    EXPECT_EQ(p->windowTitle(), QStringLiteral("Area 7:  "));
    EXPECT_EQ(p->PlanIndicatorID, unnamed);
    EXPECT_EQ(p->PresetCombo()->itemText(2), QStringLiteral("3 Other area"));

    // "Presets" on another indicator while this panel is open: a fresh panel for that one.
    ASSERT_TRUE(waitUntil([&] { return p->isActiveWindow() && p->ChannelRowCount() == 0; }));
    QPointer<FloatingPresetComboForm> first = p;
    f->SelectedIndicator = 1;
    presets->trigger();
    EXPECT_TRUE(!first || first->isClosing());
    p = plan->floatingPanel();
    EXPECT_NE(p, first.data());
    EXPECT_EQ(p->windowTitle(), QStringLiteral("Area 12:  Foyer"));
    EXPECT_EQ(p->IndicatorArea, 12);
    ASSERT_TRUE(waitUntil([&] { return p->isActiveWindow() && p->ChannelRowCount() == 1; }));
    EXPECT_EQ(p->rowChannel(1), 4);

    // The panel closes when the plan window is active again; the next opening is a fresh panel.
    f->activateWindow();
    ASSERT_TRUE(panelGone());
    p = openPanel(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->windowTitle(), QStringLiteral("Area 12:  Foyer"));
}

// An indicator without an area, or whose area has no preset rule on this
// picture, or that was never stored, gets the message; nothing is asked and no
// panel opens.
TEST_F(IndicatorActionsTest, PresetsRefusesAnIndicatorWithoutAnAreaOrRules) {
    PlanViewForm* f = showPlan();
    struct Case {
        int index;
        const char* what;
    };
    const Case cases[] = {{3, "area 0"},
                          {4, "area without value"},
                          {5, "a header without preset rules"},
                          {6, "no header"},
                          {40, "no stored row"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settle();
        boxes.clear();
        f->SelectedIndicator = qint16(c.index);
        f->PresetsIcon_Click();
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_EQ(boxes.shown()[0].text, kNoArea);
        EXPECT_EQ(boxes.shown()[0].icon, QMessageBox::Information);
        EXPECT_FALSE(plan->hasFloatingPanel());
        ASSERT_TRUE(waitUntil([&] { return quiet(); }));
        for (int area : {0, 9, 30})
            EXPECT_EQ(node.countOf(askPreset(area)), 0) << area;
    }
}

// "Jump to LightLevels" shows the level editor and selects position area - 1
// of its area list, which loads that area; an area 0 or without value opens it
// with no area selected; an indicator never stored opens nothing. Rules are
// not needed.
TEST_F(IndicatorActionsTest, JumpToLightLevelsSelectsTheIndicatorsArea) {
    // Each area visited has a channel stored: the editor offers a seek for
    // an area without any once it has shown it for a moment, which a loaded
    // machine may give it between two jumps.
    for (const int area : {7, 9, 12, 30})
        nameChannel(area, 1, QStringLiteral("Downlight"));
    PlanViewForm* f = showPlan();
    QAction* jump = f->RightMouseonIndicator()->findChild<QAction*>(QStringLiteral("LightLevelsIcon"));
    ASSERT_NE(jump, nullptr);
    struct Case {
        int index;
        int position; // of the editor's area list
    };
    const Case cases[] = {{1, 11}, {4, -1}, {6, 29}, {3, -1}, {5, 8}, {2, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        f->SelectedIndicator = qint16(c.index);
        jump->trigger();
        PresetForm* editor = presetForm();
        ASSERT_TRUE(editor->isVisible());
        auto* areas = editor->findChild<QComboBox*>(QStringLiteral("AreaCombo"));
        ASSERT_NE(areas, nullptr);
        EXPECT_EQ(areas->count(), 255);
        EXPECT_EQ(areas->currentIndex(), c.position);
        if (c.position >= 0) {
            EXPECT_EQ(editor->CurrentArea, c.position + 1);
        }
    }
    EXPECT_TRUE(boxes.shown().isEmpty());

    // A loaded area is asked for its preset, as the operator's own choice asks.
    settle();
    f->SelectedIndicator = 6;
    jump->trigger();
    ASSERT_TRUE(waitUntil([&] { return node.countOf(askPreset(30)) >= 1; }));

    presetForm()->close();
    f->SelectedIndicator = 40;
    jump->trigger();
    EXPECT_FALSE(presetForm()->isVisible());
}

// "Jump to LightLevels" opens the level editor over the plan window that
// asked, wherever the operator has put it, each time it opens.
TEST_F(IndicatorActionsTest, JumpToLightLevelsOpensTheEditorOverThePlanWindowEachTime) {
    WindowFit fit;
    nameChannel(12, 1, QStringLiteral("Downlight"));
    PlanViewForm* f = showPlan();
    QAction* jump = f->RightMouseonIndicator()->findChild<QAction*>(QStringLiteral("LightLevelsIcon"));
    ASSERT_NE(jump, nullptr);
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    f->resize(free.width() / 2, free.height() / 2);
    ASSERT_TRUE(waitUntil([&] { return !fit.isWaiting(f); }));
    const QPoint corners[] = {free.topLeft(), free.bottomRight() - QPoint(f->frameGeometry().width() - 1,
                                                                          f->frameGeometry().height() - 1)};
    for (int round = 0; round < 2; ++round) {
        for (const QPoint& at : corners) {
            SCOPED_TRACE(QStringLiteral("plan window at %1,%2").arg(at.x()).arg(at.y()).toStdString());
            f->move(at);
            ASSERT_TRUE(waitUntil([&] { return f->frameGeometry().topLeft() == at; }));
            f->SelectedIndicator = 1;
            jump->trigger();
            PresetForm* editor = presetForm();
            ASSERT_TRUE(waitUntil([&] { return editor->isVisible() && !fit.isWaiting(editor); }));
            EXPECT_TRUE(opensover::isOver(*editor, *f));
            EXPECT_EQ(editor->CurrentArea, 12);
            editor->close();
            ASSERT_FALSE(editor->isVisible());
        }
    }
    EXPECT_TRUE(boxes.shown().isEmpty());
}

// Without the editor's hook the action does nothing.
TEST_F(IndicatorActionsTest, JumpToLightLevelsWithoutItsHookDoesNothing) {
    PlanViewForm* f = showPlan();
    plan->hooks.showPresetForm = nullptr;
    f->SelectedIndicator = 1;
    f->LightLevelsIcon_Click();
    EXPECT_FALSE(presetForm()->isVisible());
    EXPECT_TRUE(boxes.shown().isEmpty());
}
