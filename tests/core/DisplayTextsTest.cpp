#include "core/DisplayTexts.h"
#include "core/SharedTables.h"

#include <gtest/gtest.h>
#include <limits>

TEST(DisplayTexts, NumberAndName) {
    EXPECT_EQ(AreaString(12, QStringLiteral("Foyer")), QStringLiteral("   Foyer(12)   "));
    EXPECT_EQ(AreaString(12, QString()), QStringLiteral("12"));
    EXPECT_EQ(AreaString(0, QString()), QStringLiteral("0"));
    EXPECT_EQ(PresetString(96, QString()), QStringLiteral("96"));
    EXPECT_EQ(PresetString(12, QStringLiteral("Evening")), QStringLiteral("   Evening(12)   "));
    EXPECT_EQ(ChannelString(256, QStringLiteral("All Channels")), QStringLiteral("   All Channels(256)   "));
    EXPECT_EQ(ChannelString(0, QString()), QStringLiteral("0"));
}

// A pick list's entry leads with its number whether or not it has a name.
TEST(DisplayTexts, EntryText) {
    EXPECT_EQ(entryText(12, QStringLiteral("Conference Room West")),
              QStringLiteral("12 Conference Room West"));
    EXPECT_EQ(entryText(7, QString()), QStringLiteral("7"));
    EXPECT_EQ(entryText(3, QStringLiteral(" ")), QStringLiteral("3")); // a known channel without a name
}

TEST(DisplayTexts, OutOfRangeGivesTheEmptyText) {
    EXPECT_EQ(PresetString(97, QStringLiteral("Named")), QString());
    EXPECT_EQ(PresetString(255, QString()), QString());
    for (int channel : {257, -1, 1000})
        EXPECT_EQ(ChannelString(channel, QStringLiteral("Named")), QString()) << channel;
}

TEST(DisplayTexts, BinaryText) {
    struct Case {
        qint32 value;
        QString text;
    };
    const Case cases[] = {
        {5, QString(30, QLatin1Char('0')) + QStringLiteral("101")},
        {0, QString(33, QLatin1Char('0'))},
        {-1, QString(33, QLatin1Char('0'))},
        {std::numeric_limits<qint32>::min(), QString(33, QLatin1Char('0'))},
        {std::numeric_limits<qint32>::max(), QStringLiteral("00") + QString(31, QLatin1Char('1'))},
        {0xC00000, QString(9, QLatin1Char('0')) + QStringLiteral("11") + QString(22, QLatin1Char('0'))},
    };
    for (const Case& c : cases) {
        const QString text = ToBinaryText(c.value);
        EXPECT_EQ(text.size(), 33) << c.value;
        EXPECT_EQ(text, c.text) << c.value;
    }
}

TEST(NameRules, IsValidName) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"", false},
        {"Stage Left", true},
        {"Stage-Left", false},
        {"12 Stage", false}, // reads as the number 12
        {"Stage 12", true},
        {"0 Stage", true}, // its leading number is 0
        {"007 Bond", false},
        {"1 2", false},
        {"12", false},
        {"0", true},
        {"   ", true},
        {"Hall\t2", false},
        {"Caf\xc3\xa9", false}, // accented letter
        {"Hall #2", false},
        {"&H10", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidName(QString::fromUtf8(c.text)), c.valid) << '"' << c.text << '"';
}

TEST(NameRules, StripToNameCharacters) {
    struct Case {
        const char* text;
        const char* stripped;
    };
    const Case cases[] = {
        {"  Hall #2 (west) ", "Hall 2 west"}, {"----", ""},     {"", ""}, {"Stage Left", "Stage Left"},
        {"Caf\xc3\xa9\tBar", "CafBar"},       {" - a - ", "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripToNameCharacters(QString::fromUtf8(c.text)), QString::fromUtf8(c.stripped)) << c.text;
}

TEST(DisplayTexts, NamesFromTheSharedTables) {
    SharedTables tables;
    tables.AreaNamesArray[12] = QStringLiteral("Foyer");
    tables.PresetNamesArray(12, 3) = QStringLiteral("Evening");
    tables.ChannelNamesArray(12, 256) = QStringLiteral("All Channels");
    tables.ChannelNamesArray(12, 4) = QStringLiteral("Downlights");
    const SharedTables& t = tables;

    EXPECT_EQ(AreaString(t, 12), QStringLiteral("   Foyer(12)   "));
    EXPECT_EQ(AreaString(t, 13), QStringLiteral("13"));
    EXPECT_EQ(PresetString(t, 12, 3), QStringLiteral("   Evening(3)   "));
    EXPECT_EQ(PresetString(t, 12, 96), QStringLiteral("96"));
    EXPECT_EQ(PresetString(t, 12, 97), QString());
    EXPECT_EQ(ChannelString(t, 12, 256), QStringLiteral("   All Channels(256)   "));
    EXPECT_EQ(ChannelString(t, 12, 4), QStringLiteral("   Downlights(4)   "));
    EXPECT_EQ(ChannelString(t, 12, 257), QString());
    EXPECT_EQ(ChannelString(t, 12, -1), QString());
    // Numbers beyond the tables show alone instead of failing.
    EXPECT_EQ(AreaString(t, 256), QStringLiteral("256"));
    EXPECT_EQ(AreaString(t, -1), QStringLiteral("-1"));
    EXPECT_EQ(PresetString(t, 300, 3), QStringLiteral("3"));
    EXPECT_EQ(PresetString(t, 12, 0), QStringLiteral("0"));
    EXPECT_EQ(ChannelString(t, 0, 4), QStringLiteral("4"));
    EXPECT_EQ(ChannelString(t, 256, 4), QStringLiteral("4"));
}
