/*
 * Pins down the exact strings that the display helpers build from numbers, names, bit values and
 * file paths, and which names are accepted or cleaned up. The helpers are called directly and
 * their results compared at once, so no state passes from one test to another and the order of the
 * tests does not matter. AreaString, PresetString and ChannelString are checked first with the
 * name handed in, then with the name looked up in a SharedTables filled by the test. Table-driven
 * tests print the failing input beside the mismatch.
 */
#include "core/DisplayTexts.h"
#include "core/LiteralText.h"
#include "core/SharedTables.h"

#include <gtest/gtest.h>
#include <limits>

TEST(DisplayTexts, NumberAndName) {
    // A name puts the number in parentheses with three spaces on either side; without one the bare
    // number comes back with no padding at all.
    EXPECT_EQ(AreaString(12, QStringLiteral("Foyer")), QStringLiteral("   Foyer(12)   "));
    EXPECT_EQ(AreaString(12, QString()), QStringLiteral("12"));
    EXPECT_EQ(AreaString(0, QString()), QStringLiteral("0"));
    EXPECT_EQ(PresetString(96, QString()), QStringLiteral("96"));
    EXPECT_EQ(PresetString(12, QStringLiteral("Evening")), QStringLiteral("   Evening(12)   "));
    // 256 is the highest channel that still gives a text, while presets stop at 96.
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
    // The range check wins over the name: 97 gives no text even though a name was supplied.
    // QString equality treats null and empty alike, so these lines do not tell which of the two is
    // returned.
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
    // The text is 33 digits wide, one more than the value has bits. 5 gives 30 zeros and then 101;
    // 0xC00000 has bits 23 and 22 set, so 9 zeros, 11 and 22 zeros. Negative values do not show
    // their two's complement bits but come out as all zeros.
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
    // A name is refused when it starts with a nonzero number, so 007 Bond fails as 7 while 0 Stage
    // passes. Digits further in are fine, but a tab, hyphen, # or accented letter is not.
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
    // Refused characters are dropped without a space in their place, so a tab between two words
    // joins them. Outer spaces must go after that: " - a - " loses its hyphens first, and trimming
    // earlier would leave spaces around the a.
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
    // Reading through a const reference makes the lookups compile only if they accept tables they
    // cannot change.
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
    // An area outside the tables only costs the name: preset 3 is still in range, so its number
    // shows.
    EXPECT_EQ(PresetString(t, 300, 3), QStringLiteral("3"));
    EXPECT_EQ(PresetString(t, 12, 0), QStringLiteral("0"));
    EXPECT_EQ(ChannelString(t, 0, 4), QStringLiteral("4"));
    EXPECT_EQ(ChannelString(t, 256, 4), QStringLiteral("4"));
}

// A file's name in an entry: whole up to its bound, else its beginning (where
// it was looked for) and its end (which file) around one "…", never a
// character cut in two.
TEST(DisplayTexts, AFileNamePastItsBoundKeepsItsBeginningAndItsEnd) {
    const qsizetype bound = literal::kShownPathChars;
    // The cases below rely on this size: 490 pairs are 980 code units, well past 300, and the cuts
    // fall at places that depend on it.
    ASSERT_EQ(bound, 300);
    const QString smile = QStringLiteral("\U0001F600"); // two code units
    // Builds a path of exactly size code units. Whole repeats of fill come first and d pads what
    // is left: for 17000 with an 11-unit folder and a 10-unit file, 16979 units remain, giving
    // 3395 times "deep/" and four d's.
    const auto filled = [](const QString& folder, const QString& fill, qsizetype size, const QString& file) {
        QString path = folder + fill.repeated((size - folder.size() - file.size()) / fill.size());
        return path + QString(size - path.size() - file.size(), QLatin1Char('d')) + file;
    };
    struct Case {
        const char* what;
        QString folder;
        QString file;
        QString path;
    };
    // The two folders are 11 and 12 units long and the two files 10 and 11, which shifts the pairs
    // by one unit against each cut.
    const QString share = QStringLiteral("/mnt/share/");
    const QString shares = QStringLiteral("/mnt/shares/");
    const QString chime = QStringLiteral("/chime.wav");
    const QString chimes = QStringLiteral("/chimes.wav");
    const Case cases[] = {
        {"as long as the bound", share, chime, filled(share, QStringLiteral("d"), bound, chime)},
        {"one past the bound", share, chime, filled(share, QStringLiteral("d"), bound + 1, chime)},
        {"past the reader's bound", share, chime, filled(share, QStringLiteral("deep/"), 17000, chime)},
        // Characters of two code units at every place the cuts may fall.
        {"pairs, odd folder, even file", share, chime, share + smile.repeated(490) + chime},
        {"pairs, even folder, even file", shares, chime, shares + smile.repeated(490) + chime},
        {"pairs, odd folder, odd file", share, chimes, share + smile.repeated(490) + chimes},
        {"pairs, even folder, odd file", shares, chimes, shares + smile.repeated(490) + chimes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = literal::shownPath(c.path);
        if (c.path.size() <= bound) {
            EXPECT_EQ(shown, c.path);
            continue;
        }
        EXPECT_LE(shown.size(), bound);
        // Each of the two cuts may give up one unit to avoid splitting a pair, so a shortened text
        // has 298 to 300 units.
        EXPECT_GE(shown.size(), bound - 2);
        // Fatal on purpose, since the checks below split the text at this one mark.
        ASSERT_EQ(shown.count(QChar(0x2026)), 1);
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        EXPECT_GE(cut, bound / 2 - 2);
        EXPECT_TRUE(c.path.startsWith(shown.left(cut)));
        EXPECT_TRUE(c.path.endsWith(shown.mid(cut + 1)));
        EXPECT_TRUE(shown.startsWith(c.folder));
        EXPECT_TRUE(shown.endsWith(c.file));
        // Every character whole: the text goes to UTF-8 and back unchanged.
        EXPECT_EQ(QString::fromUtf8(shown.toUtf8()), shown);
    }
    EXPECT_EQ(literal::shownPath(QString()), QString());
}
