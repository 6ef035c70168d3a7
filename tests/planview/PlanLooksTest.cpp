#include "planview/PlanLooks.h"
#include "planview/PlanItems.h"
#include "planview/PlanViewStore.h"

#include "PlanFixture.h"

#include <gtest/gtest.h>

namespace {

using Look = PlanLooks::Look;

// Area 1 has defaults for indicators 1 and 2 (2 named twice), a rule for
// indicator 2 and one for an indicator with no default in preset 3;
// area 2 has rules but no defaults.
PlanViewStore::PictureRules sampleRules() {
    PlanViewStore::PictureRules r;
    r.defaults[1] = {{1, 0x0000FF}, {2, 0x00FF00}, {2, 0x00FFFF}};
    r.rules[1][3] = {{2, 0xFF0000, QStringLiteral("lamp.png")}, {7, 0x808080, QString()}};
    r.rules[2][1] = {{5, 0x123456, QString()}};
    return r;
}

std::string describe(const QList<Look>& looks) {
    std::string out;
    for (const Look& l : looks)
        out += "{" + std::to_string(l.index) + " " + std::to_string(l.colour) + " '" + l.icon.toStdString() +
               "' " + (l.rule ? "rule" : "default") + "} ";
    return out;
}

} // namespace

TEST(PlanLooks, DefaultsComeFirstAndEachIndicatorKeepsTheLastLookItIsGiven) {
    struct Case {
        int area, preset;
        QList<Look> expected;
    };
    const Case cases[] = {
        // a preset without rules: the defaults, the later of two for indicator 2
        {1, 0, {{1, 0x0000FF, {}, false}, {2, 0x00FFFF, {}, false}}},
        // a preset with rules: indicator 2 takes its rule in its own place,
        // and an indicator named by a rule alone comes after
        {1,
         3,
         {{1, 0x0000FF, {}, false},
          {2, 0xFF0000, QStringLiteral("lamp.png"), true},
          {7, 0x808080, {}, true}}},
        // rules of an area without defaults give nothing
        {2, 1, {}},
        // an area the picture does not know
        {9, 3, {}},
    };
    PlanLooks looks;
    looks.setRules(sampleRules());
    for (const Case& c : cases) {
        const QList<Look>& got = looks.of(c.area, c.preset);
        bool same = got.size() == c.expected.size();
        for (qsizetype i = 0; same && i < got.size(); ++i)
            same = got[i].index == c.expected[i].index && got[i].colour == c.expected[i].colour &&
                   got[i].icon == c.expected[i].icon && got[i].rule == c.expected[i].rule;
        EXPECT_TRUE(same) << "area " << c.area << " preset " << c.preset << ": got " << describe(got)
                          << "expected " << describe(c.expected);
    }
}

// Looks worked out once are kept per area and preset, and new rules (or none)
// replace them all: nothing of the old rules shows through.
TEST(PlanLooks, NewRulesReplaceEveryLookWorkedOutBefore) {
    PlanLooks looks;
    looks.setRules(sampleRules());
    ASSERT_EQ(looks.of(1, 3).size(), 3);
    ASSERT_EQ(looks.of(3, 1).size(), 0); // area 3 preset 1 is not area 1 preset 3
    PlanViewStore::PictureRules other;
    other.defaults[3] = {{4, 0x111111}};
    looks.setRules(other);
    EXPECT_TRUE(looks.of(1, 3).isEmpty());
    ASSERT_EQ(looks.of(3, 1).size(), 1);
    EXPECT_EQ(looks.of(3, 1).first().index, 4);
    looks.clear();
    EXPECT_TRUE(looks.of(3, 1).isEmpty());
}

// What the indicator menu reads of an indicator's area: the floating panel
// only for an area with a preset rule on the picture, the level editor for
// any stored indicator.
TEST_F(PlanViewTest, TheStoreGivesAnIndicatorsAreaForItsMenu) {
    const qint64 picture = data.addPicture(QStringLiteral("it's.png"));
    const qint64 other = data.addPicture(QStringLiteral("other.png"));
    const qint64 ruled = data.addIndicator(picture, 1, 0.1, 0.1, 12);
    data.addIndicator(picture, 2, 0.2, 0.2, 13);         // its area has no rule
    data.addIndicator(picture, 3, 0.3, 0.3, QVariant()); // no area at all
    data.addIndicator(other, 4, 0.4, 0.4, 12);           // area 12's rule is on the other picture
    data.addRule(data.addHeader(picture, 12, 0x0000FF), 1, 0x00FF00);
    data.addHeader(picture, 13, 0x0000FF);
    data.nameArea(12, QStringLiteral("Foyer"));

    struct Case {
        int index;
        std::optional<int> ruledArea; // none: no panel
        std::optional<int> area;      // none: no stored row
    };
    const Case cases[] = {
        {1, 12, 12},
        {2, std::nullopt, 13},
        {3, std::nullopt, 0},
        {4, std::nullopt, std::nullopt},
        {99, std::nullopt, std::nullopt},
    };
    const PlanViewStore store(ts->mainDbConnectionName());
    for (const Case& c : cases) {
        QString error;
        const std::optional<PlanViewStore::RuledArea> r =
            store.ruledAreaOf(QStringLiteral("it's.png"), c.index, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(r.has_value(), c.ruledArea.has_value()) << "indicator " << c.index;
        if (r) {
            EXPECT_EQ(r->area, *c.ruledArea);
            EXPECT_EQ(r->name, QStringLiteral("Foyer"));
            EXPECT_EQ(r->indicatorId, ruled);
        }
        EXPECT_EQ(store.indicatorArea(QStringLiteral("it's.png"), c.index, &error), c.area)
            << "indicator " << c.index;
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}
