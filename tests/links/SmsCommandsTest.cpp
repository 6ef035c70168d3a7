#include "links/SmsCommands.h"

#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

namespace {

// A station whose names offer Atrium, Foyer and Hall by SMS (each has a preset
// "On"), an area Lobby with On and Full, an area Cellar without "On", and two macros.
class SmsCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        const QSqlDatabase db = ts->MainDb();
        const QList<std::pair<int, QString>> areas{
            {1, "Lobby"}, {2, "Hall"}, {3, "Foyer"}, {4, "Atrium"}, {5, "Cellar"}};
        for (const auto& [area, name] : areas)
            execBound(db, "INSERT INTO AreaNames (Area, AreaName) VALUES (?, ?)", {area, name});
        const QList<std::tuple<int, int, QString>> presets{
            {2, 1, "On"}, {3, 1, "on"},   {4, 1, "ON"},
            {1, 1, "On"}, {1, 3, "Full"}, {1, 5, "Evening Presentation Mode"},
            {5, 2, "Dim"}};
        for (const auto& [area, preset, name] : presets)
            execBound(db, "INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (?, ?, ?)",
                      {area, preset, name});
        for (const QString& m : {QStringLiteral("Evening"), QStringLiteral("Morning")})
            execBound(db, "INSERT INTO Macros (Macro) VALUES (?)", {m});
        actions.goAreaPreset = [this](int a, int p) { log << QStringLiteral("preset %1 %2").arg(a).arg(p); };
        actions.runMacro = [this](const QString& m) { log << "macro " + m; };
        actions.sendListofRooms = [this](const QString& n) { log << "rooms " + n; };
        actions.sendListofMacros = [this](const QString& n) { log << "macros " + n; };
        actions.sendAreaStatus = [this](const QString& n, int a) {
            log << QStringLiteral("status %1 %2").arg(n).arg(a);
        };
        actions.sendError = [this](const QString& n) { log << "error " + n; };
        actions.warn = [this](const QString& w) { warnings << w; };
    }

    QStringList run(const QString& text, const QString& sender = QStringLiteral("61400111222")) {
        log.clear();
        warnings.clear();
        sms::interpret(ts->MainDb(), sender, text, allowed, actions);
        return log;
    }

    TempStation ts;
    sms::Actions actions;
    QString allowed = QStringLiteral("+61400111222, 61400999000,12ab,1\r2");
    QStringList log;
    QStringList warnings;
};

TEST_F(SmsCommandsTest, CommandsActOrAnswerAsTheirTextSays) {
    // The modem hands over the text with its own line ends and "OK" after it.
    const QString tail = QStringLiteral("\r\n\r\nOK\r\n");
    const struct {
        QString text;
        QStringList expected;
    } cases[] = {
        {"Lobby,On" + tail, {"preset 1 1"}},
        {"lobby , on" + tail, {"preset 1 1"}},
        {"LOBBY,ON", {"preset 1 1"}},
        {"Lobby,Full\nmore", {"preset 1 3"}},
        {"Lobby,?" + tail, {"status 61400111222 1"}},
        {"cellar,?" + tail, {}},
        {"Nowhere,?", {}},
        {"Lobby,Dim" + tail, {"error 61400111222"}},
        {"Cellar,On", {"error 61400111222"}},
        {"rooms?" + tail, {"rooms 61400111222"}},
        {" ROOMS? \n", {"rooms 61400111222"}},
        {"areas?", {"rooms 61400111222"}},
        {"Macros?" + tail, {"macros 61400111222"}},
        {"Evening" + tail, {"macro evening"}},
        {"MORNING", {"macro morning"}},
        {"?" + tail, {"error 61400111222"}},
        {"", {"error 61400111222"}},
        // A quote is part of a name like any other character: it matches nothing.
        {"Lobby' OR '1'='1,On", {"error 61400111222"}},
        {"x' OR 1=1 --", {"error 61400111222"}},
        // The whole preset text counts, however long.
        {"Lobby, Evening Presentation Mode" + tail, {"preset 1 5"}},
        {"Lobby,Full but a much longer preset text", {"error 61400111222"}},
        // The first comma splits.
        {"Lobby,On,Off", {"error 61400111222"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.text), c.expected) << c.text.toStdString();
}

// The forms the SMS window lists are the ones the interpreter acts on: an
// example of each, in the station's own names, does what its entry says.
TEST_F(SmsCommandsTest, EveryListedFormOfCommandIsUnderstood) {
    const struct {
        QString form;
        QStringList examples;
        QStringList expected;
    } forms[] = {
        {"Area,Preset", {"Lobby,Full", " hall , ON "}, {"preset 1 3", "preset 2 1"}},
        {"Area,?", {"Foyer,?"}, {"status 61400111222 3"}},
        {"a macro's name", {"Morning"}, {"macro morning"}},
        {"rooms? or areas?", {"rooms?", "AREAS?"}, {"rooms 61400111222", "rooms 61400111222"}},
        {"macros?", {"macros?"}, {"macros 61400111222"}},
    };
    const QList<sms::CommandHelp> help = sms::commandHelp();
    ASSERT_EQ(help.size(), std::size(forms));
    for (qsizetype i = 0; i < help.size(); ++i) {
        EXPECT_EQ(help[i].form, forms[i].form);
        EXPECT_FALSE(help[i].meaning.isEmpty());
        QStringList got;
        for (const QString& example : forms[i].examples)
            got << run(example + "\r\n\r\nOK\r\n");
        EXPECT_EQ(got, forms[i].expected) << forms[i].form.toStdString();
    }
}

TEST_F(SmsCommandsTest, AMacroNamedLikeAKeywordHidesIt) {
    execBound(ts->MainDb(), "INSERT INTO Macros (Macro) VALUES ('Rooms?')");
    EXPECT_EQ(run("rooms?"), QStringList{"macro rooms?"});
}

TEST_F(SmsCommandsTest, OnlyListedSendersCommandAndOnlyPlainNumbersAreAnswered) {
    // A stranger: nothing done, nothing answered, one warning naming the number.
    EXPECT_TRUE(run("rooms?", "+61499888777").isEmpty());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("61499888777"));
    EXPECT_TRUE(run("Lobby,On", "61499888777").isEmpty());
    EXPECT_EQ(warnings.size(), 1);

    // Listed with or without "+": both match.
    EXPECT_EQ(run("rooms?", "61400111222"), QStringList{"rooms 61400111222"});
    EXPECT_EQ(run("rooms?", "+61400999000"), QStringList{"rooms 61400999000"});

    // Listed, but no number a reply could go to: commands still act, replies do not go.
    EXPECT_TRUE(run("rooms?", "12ab").isEmpty());
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_EQ(run("Lobby,On", "12ab"), QStringList{"preset 1 1"});
    EXPECT_TRUE(run("?", "1\r2").isEmpty());

    // An empty list accepts nobody.
    allowed.clear();
    EXPECT_TRUE(run("Lobby,On").isEmpty());
    EXPECT_EQ(warnings.size(), 1);
}

TEST(SmsNumbers, ReplyNumbersAreDigitsOnly) {
    EXPECT_EQ(sms::replyNumber("+61400111222"), QString("61400111222"));
    EXPECT_EQ(sms::replyNumber("61400111222"), QString("61400111222"));
    EXPECT_EQ(sms::replyNumber(QString(20, '9')), QString(20, '9'));
    for (const QString& bad :
         QStringList{"", "+", "++614", "12ab", "614\r", "614\"", " 614", QString(21, '9')})
        EXPECT_FALSE(sms::replyNumber(bad).has_value()) << bad.toStdString();
    EXPECT_EQ(sms::replyName(QStringLiteral("Ha\rll\x1a\n\t")), QStringLiteral("Hall"));
}

TEST_F(SmsCommandsTest, RoomAndMacroListsAndStatusTexts) {
    // Lobby also has an On preset; the rooms come sorted by name.
    EXPECT_EQ(sms::roomNames(ts->MainDb()), (QStringList{"Atrium", "Foyer", "Hall", "Lobby"}));
    EXPECT_EQ(sms::macroNames(ts->MainDb()), (QStringList{"Evening", "Morning"}));

    execBound(ts->MainDb(), "DELETE FROM PresetNames WHERE Area = 1");
    EXPECT_EQ(sms::listReplyParts(sms::roomNames(ts->MainDb()), false),
              QStringList{"Your Choices Are:\rAtrium,\rFoyer,\rHall"});

    SharedTables& tables = ts->tables();
    EXPECT_EQ(sms::statusReply(ts->MainDb(), tables, 2), "Status is currently unknown");
    tables.AreaPreset[2] = 1;
    EXPECT_EQ(sms::statusReply(ts->MainDb(), tables, 2), "Hall is currently set to On");
    tables.AreaPreset[2] = 7;
    EXPECT_EQ(sms::statusReply(ts->MainDb(), tables, 2), "Status is currently unknown");
    // Control characters in stored names never reach a reply.
    execBound(ts->MainDb(), "UPDATE AreaNames SET AreaName = ? WHERE Area = 2",
              {QStringLiteral("Ha\rll\x1a")});
    tables.AreaPreset[2] = 1;
    EXPECT_EQ(sms::statusReply(ts->MainDb(), tables, 2), "Hall is currently set to On");
}

TEST(SmsListParts, PartsRollOverAt159Characters) {
    EXPECT_EQ(sms::listReplyParts({}, false), QStringList{"Your Choices Are"});
    EXPECT_EQ(sms::listReplyParts({}, true), QStringList{"Your Choices Are."});
    EXPECT_EQ(sms::listReplyParts({"A", "B"}, true), QStringList{"Your Choices Are:\rA,\rB."});

    // Heading (18) + 139 + 2 = 159 fits; one character more starts part 2.
    const QString fits(139, 'x');
    EXPECT_EQ(sms::listReplyParts({fits, "y"}, false),
              (QStringList{"Your Choices Are:\r" + fits + ",\r", "y"}));
    const QString over(140, 'x');
    EXPECT_EQ(sms::listReplyParts({over, "y"}, false),
              (QStringList{"Your Choices Are:\r", over + ",\r" + "y"}));
    // A name longer than a part makes a longer part of its own.
    const QString huge(200, 'z');
    EXPECT_EQ(sms::listReplyParts({huge}, false), (QStringList{"Your Choices Are:\r", huge}));

    // Names of 157 characters fill one part each: heading + 19 names = exactly 20 parts.
    const QString full(157, 'n');
    QStringList names(19, full);
    QStringList parts = sms::listReplyParts(names, false);
    ASSERT_EQ(parts.size(), 20);
    EXPECT_EQ(parts.last(), full);
    for (const QString& p : parts)
        EXPECT_LE(p.size(), 159);

    // One more name would need 21 parts: 19 are sent, then "...".
    names << full;
    parts = sms::listReplyParts(names, true);
    ASSERT_EQ(parts.size(), 20);
    EXPECT_EQ(parts[18], full + ",\r");
    EXPECT_EQ(parts.last(), "...");
}

} // namespace
