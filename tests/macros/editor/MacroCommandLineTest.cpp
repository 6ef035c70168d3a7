/*
 * Checks how macro steps travel as tagged text lines: writing a line, finding its kind, reading
 * its values back, and turning lighting lines into eight-byte messages. Most tests are tables of
 * input and exact expected output, so a change of rounding, tag order or spacing shows as a
 * failing row. The message tests go through messageOf, which chains readLine, the packet builders
 * and a hex dump, while other tests call one function directly. The tests share no state except
 * the process-wide default locale, which one of them changes and puts back.
 */
#include "macros/editor/MacroCommandLine.h"
#include "QtPrinters.h"
#include "core/Packet.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace macroline;

namespace {

// An empty optional is how the packet builders refuse a step. It becomes "(none)" here, so
// refusals and messages can sit in one table of strings.
QString hexOf(const std::optional<QByteArray>& bytes) {
    return bytes ? packet::RS232HexText(*bytes).trimmed() : QStringLiteral("(none)");
}

// The message a line gives, as SaveMacro computes it from the values read.
QString messageOf(const QString& line) {
    // The kind picks the packet builder. Another kind gives a text of its own, so a lighting line
    // whose kind is misread cannot pass for a refused one.
    const StepValues v = readLine(line);
    if (v.kind == StepKind::Preset)
        return hexOf(presetPacket(wholeNumber(v.area), wholeNumber(v.preset), v.fade));
    if (v.kind == StepKind::Channel)
        return hexOf(
            channelPacket(wholeNumber(v.area), wholeNumber(v.channel), wholeNumber(v.level), v.fade));
    return QStringLiteral("(not lighting)");
}

} // namespace

// The fade counts steps of 0.02 s as high * 256 + low, so 10 s is 500, or 1 * 256 + 244. The
// expected bytes are exact, and some lie one below the plain quotient: 6 s gives 256 + 43 = 299,
// not 300, and 60 s gives 2999. Replacing the split with one rounded 16-bit count would fail those
// rows. The quotients 1.5 and 2.5, from 0.03 and 0.05, both come to 2.
TEST(MacroCommandLineTest, PresetFadesSplitIntoHighAndLowInTheStatedOrder) {
    struct Case {
        double fade;
        int low;
        int high;
    };
    const Case cases[] = {{0.02, 1, 0}, {1, 50, 0},   {5.1, 255, 0},     {5.11, 255, 0},  {5.12, 0, 1},
                          {6, 43, 1},   {10, 244, 1}, {60, 183, 11},     {1000, 80, 195}, {12.34, 104, 2},
                          {0.03, 2, 0}, {0.05, 2, 0}, {1310.7, 254, 255}};
    for (const Case& c : cases) {
        const FadeSplit s = splitPresetFade(c.fade);
        EXPECT_EQ(s.low, c.low) << c.fade;
        EXPECT_EQ(s.high, c.high) << c.fade;
    }
}

// A preset message holds 1C, area, fade low, opcode, fade high, bank, FF and checksum. In the
// first row 1.5 s is 75 steps, hence 4B. A channel message holds 1C, area, channel less one, 72,
// level, fade in whole seconds, FF and checksum. Its level runs backwards: 0% is FF, 1% is FC and
// 50% is 80. Fades of 1.5 and 2.5 s both give 02, and a preset fade of 0 still sends one step.
TEST(MacroCommandLineTest, LinesGiveTheirLightingMessages) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)1.5", "1C 03 4B 01 00 00 FF 96"},
        {"(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)0", "1C 03 01 01 00 00 FF E0"},
        {"(DYNALITE:) (AREA:)1 (PRESET:)96 (FADE:)1000", "1C 01 50 0D C3 0B FF B9"},
        {"(DYNALITE:) (AREA:)5 (PRESET:)12 (FADE:)6", "1C 05 2B 03 01 01 FF B0"},
        // The fade's window is five characters: 12.345 is read as 12.34.
        {"(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)12.345", "1C 03 68 01 02 00 FF 77"},
        {"(DYNALITE:) (AREA:)5 (CHANNEL:)3 (LEVEL:)50 (FADE:)1.5", "1C 05 02 72 80 02 FF EA"},
        {"(DYNALITE:) (AREA:)5 (CHANNEL:)3 (LEVEL:)0 (FADE:)2.5", "1C 05 02 72 FF 02 FF 6B"},
        {"(DYNALITE:) (AREA:)5 (CHANNEL:)3 (LEVEL:)1 (FADE:)0", "1C 05 02 72 FC 00 FF 70"},
        // Out of range: no message, the step is refused.
        {"(DYNALITE:) (AREA:)256 (PRESET:)1 (FADE:)1", "(none)"},
        {"(DYNALITE:) (AREA:)3 (PRESET:)0 (FADE:)1", "(none)"},
        {"(DYNALITE:) (AREA:)3 (PRESET:)1 (FADE:)1311", "(none)"},
        {"(DYNALITE:) (AREA:)3 (CHANNEL:)0 (LEVEL:)5 (FADE:)1", "(none)"},
        {"(DYNALITE:) (AREA:)3 (CHANNEL:)257 (LEVEL:)5 (FADE:)1", "(none)"},
        {"(DYNALITE:) (AREA:)3 (CHANNEL:)1 (LEVEL:)101 (FADE:)1", "(none)"},
        {"(DYNALITE:) (AREA:)3 (CHANNEL:)1 (LEVEL:)50 (FADE:)256", "(none)"},
        {"(DYNALITE:) (AREA:)-1 (CHANNEL:)1 (LEVEL:)50 (FADE:)1", "(none)"},
    };
    // The line is streamed into the failure text because the table has no case names.
    for (const Case& c : cases)
        EXPECT_EQ(messageOf(QString::fromLatin1(c.line)), QString::fromLatin1(c.message)) << c.line;
}

// This is the far end of the inverted level scale: 100% gives 01, not 00.
TEST(MacroCommandLineTest, FullOnIsLevelByte01) {
    EXPECT_EQ(messageOf(QStringLiteral("(DYNALITE:) (AREA:)5 (CHANNEL:)1 (LEVEL:)100 (FADE:)0")),
              QStringLiteral("1C 05 00 72 01 00 FF 6D"));
}

// Presets go in banks of eight, with opcodes 00 to 03 for the first four of a bank and 0A to 0D
// for the last four. Preset 96 is 95 counted from zero; 95 / 8 is bank 11 with 7 left over, hence
// opcode 0D.
TEST(MacroCommandLineTest, PresetsTravelAsOpcodeAndBank) {
    struct Case {
        int preset;
        int opcode;
        int bank;
    };
    const Case cases[] = {{1, 0x00, 0}, {4, 0x03, 0}, {5, 0x0A, 0},
                          {8, 0x0D, 0}, {9, 0x00, 1}, {96, 0x0D, 11}};
    for (const Case& c : cases) {
        const std::optional<QByteArray> p = presetPacket(7, c.preset, 1);
        // Must be an ASSERT, since the lines below dereference the optional.
        ASSERT_TRUE(p) << c.preset;
        EXPECT_EQ(quint8(p->at(3)), c.opcode) << c.preset;
        EXPECT_EQ(quint8(p->at(5)), c.bank) << c.preset;
        // Taken over the whole packet, its last byte included, the checksum comes to 0.
        EXPECT_EQ(packet::checksumOf(*p), 0) << c.preset;
    }
}

// A line may hold several tags, and paths or names may contain text that looks like one, so
// position matters first. The rows with a leading blank or word pin the fallback order, for
// instance delay before media and custom code before email. Tags are matched by case: "(delay:)"
// gives no kind.
TEST(MacroCommandLineTest, TheKindIsTheLeadingTagElseTheFirstTagInTestOrder) {
    struct Case {
        const char* line;
        StepKind kind;
    };
    const Case cases[] = {
        {"(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)1", StepKind::Preset},
        {"(DYNALITE:) (AREA:)3 (CHANNEL:)2 (LEVEL:)5 (FADE:)1", StepKind::Channel},
        {"(DELAY:)5", StepKind::Delay},
        // A leading tag decides, whatever the rest of the line holds.
        {"(WAV:)x(DELAY:)5", StepKind::Media},
        {"(SUBMACRO:)Stage (DYNALITE:)", StepKind::SubMacro},
        {"(PLANVIEW:)Project\\(DELAY:)(KEY:)1key(FULLPATH:)Project\\(DELAY:)", StepKind::PlanView},
        // Without a leading tag the test order decides.
        {"note (WAV:)x(DELAY:)5", StepKind::Delay},
        {"x(EMAIL:)3(CUSTOM:)Door", StepKind::CustomCode},
        {"(STRANDEL:) (LIGHTBOX:)2 (CHANNEL:)3 (LEVEL:)17", StepKind::LightBox},
        {" (STRANDEL:) (DYNALITE:) (LEVEL:)17", StepKind::Channel},
        {"(ROLLCALL:)Level 2", StepKind::RollCall},
        {"(CANCELMACRO:)All Macros", StepKind::CancelMacro},
        {"(ENABLEMACRO:)Hall", StepKind::EnableMacro},
        {"(DISABLEMACRO:)Hall", StepKind::DisableMacro},
        {"(delay:)5", StepKind::None},
        {"", StepKind::None},
        {"just a note", StepKind::None},
    };
    // The kinds are compared as int so that a failure prints plain numbers.
    for (const Case& c : cases)
        EXPECT_EQ(int(kindOf(QString::fromLatin1(c.line))), int(c.kind)) << c.line;
}

// Each value is read from a limited number of characters after its tag. "0961" gives preset 96
// because three characters are read, and nine characters cut 356400.255 to 356400.25. A negative
// fade comes back as 0.02.
TEST(MacroCommandLineTest, ValuesAreReadThroughTheirWindows) {
    const StepValues preset = readLine(QStringLiteral("(DYNALITE:) (AREA:)  255 (PRESET:)0961 (FADE:)-3"));
    EXPECT_EQ(preset.area, 255);
    EXPECT_EQ(preset.preset, 96);
    EXPECT_EQ(preset.fade, 0.02);
    EXPECT_EQ(readLine(QStringLiteral("(DELAY:)356400.255")).delay, 356400.25);
    // Unreadable text is treated differently by field: a delay becomes 0, while an email id stays
    // empty.
    EXPECT_EQ(readLine(QStringLiteral("(DELAY:)abc")).delay, 0);
    EXPECT_EQ(readLine(QStringLiteral("(EMAIL:)17")).id, 17);
    EXPECT_FALSE(readLine(QStringLiteral("(EMAIL:)x17")).id.has_value());
    // A light box step is identified by the number after its LEVEL tag, not by the box or channel
    // before it.
    EXPECT_EQ(readLine(QStringLiteral("(STRANDEL:) (LIGHTBOX:)2 (CHANNEL:)3 (LEVEL:)17")).id, 17);
    EXPECT_EQ(readLine(planViewLine(QStringLiteral("Project\\Floor"), planViewKey(12))).id, 12);
    // Text values keep their outer blanks.
    EXPECT_EQ(readLine(QStringLiteral("(WAV:) /media/a b.wav ")).text, QStringLiteral(" /media/a b.wav "));
    EXPECT_EQ(readLine(QStringLiteral("(CUSTOM:)Door Open")).text, QStringLiteral("Door Open"));
}

// Names are not cut by a window as the numbers are. The prefix is six characters long, so length
// 50 adds 44 more, and for length 1 the left() call cuts the prefix down to "M".
TEST(MacroCommandLineTest, MacroNamesOfEveryLengthReadBackWhole) {
    for (int length : {1, 50, 60, 255}) {
        const QString name =
            QStringLiteral("Macro ") + QString(length - 6 > 0 ? length - 6 : 0, QLatin1Char('x'));
        const QString n = name.left(length);
        EXPECT_EQ(readLine(subMacroLine(n)).text, n) << length;
        EXPECT_EQ(readLine(cancelMacroLine(n)).text, n) << length;
        EXPECT_EQ(readLine(enableMacroLine(n)).text, n) << length;
        EXPECT_EQ(readLine(disableMacroLine(n)).text, n) << length;
    }
}

// These are the exact spellings the reader has to accept, blanks between tags included. A plan
// view line holds its path twice, before the key and again after FULLPATH.
TEST(MacroCommandLineTest, LinesAreWrittenInTheirOrdinaryForms) {
    EXPECT_EQ(presetLine(3, 2, 1.5), QStringLiteral("(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)1.5"));
    EXPECT_EQ(channelLine(5, 3, 50, 0.02),
              QStringLiteral("(DYNALITE:) (AREA:)5 (CHANNEL:)3 (LEVEL:)50 (FADE:)0.02"));
    EXPECT_EQ(delayLine(3725.5), QStringLiteral("(DELAY:)3725.5"));
    EXPECT_EQ(lightBoxLine(2, 3, 17), QStringLiteral("(STRANDEL:) (LIGHTBOX:)2 (CHANNEL:)3 (LEVEL:)17"));
    EXPECT_EQ(planViewLine(QStringLiteral("Project\\Hall"), planViewKey(12)),
              QStringLiteral("(PLANVIEW:)Project\\Hall(KEY:)12key(FULLPATH:)Project\\Hall"));
    EXPECT_EQ(emailLine(4), QStringLiteral("(EMAIL:)4"));
    // The C locale, whatever the system's.
    const QLocale before;
    // German writes a decimal comma, so code that used the default locale would give "1,5" here.
    // The checks up to the restore are EXPECTs, so a failure among them does not skip putting the
    // old locale back.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(numberText(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(fadeDisplay(2), QStringLiteral("2.0"));
    // The comma ends the number, leaving 1.
    EXPECT_EQ(readNumber(u"1,5"), 1);
    QLocale::setDefault(before);
    EXPECT_EQ(numberText(0.02), QStringLiteral("0.02"));
    EXPECT_EQ(numberText(12.34), QStringLiteral("12.34"));
    EXPECT_EQ(numberText(1000), QStringLiteral("1000"));
}

// A name replaces "Area 3" or "Preset 2" altogether, but a channel's name follows its number with
// no blank between. Fades show one decimal, so 0.02 appears as 0.0.
TEST(MacroCommandLineTest, DisplayLinesJoinNumbersAndNames) {
    EXPECT_EQ(presetDisplay(areaText(3, QString()), presetText(2, QString()), 1.5),
              QStringLiteral("Area 3 to Preset 2 over 1.5sec"));
    EXPECT_EQ(presetDisplay(areaText(3, QStringLiteral("Foyer")), presetText(3, QString()), 1),
              QStringLiteral("Foyer to Preset 3 over 1.0sec"));
    EXPECT_EQ(channelDisplay(areaText(5, QString()), 5, QStringLiteral("Spots"), 50, 0.02),
              QStringLiteral("Area 5, Channel 5Spots to 50% over 0.0sec"));
    EXPECT_EQ(lightBoxDisplay(2, QStringLiteral("Red"), QStringLiteral("half")),
              QStringLiteral("lightbox #2: 'Red' to half"));
    // The first fifteen characters are kept, and the two dots are added even when nothing was cut.
    EXPECT_EQ(commentsTreeText(QStringLiteral("12345678901234567890")), QStringLiteral("123456789012345.."));
    EXPECT_EQ(commentsTreeText(QStringLiteral("<no comments>")), QStringLiteral("<no comments>.."));
    EXPECT_EQ(commentsTreeText(QString()), QStringLiteral(".."));
}

// The boxes show every part, but the sentence leaves out parts that are zero. 3725.5 s is 3600 + 2
// * 60 + 5.5. A delay of 0.04 s shows as 0.0 and so drops out of the sentence too. The blank after
// the last part belongs to the expected text.
TEST(MacroCommandLineTest, DelaysSplitIntoTheirBoxesAndParts) {
    struct Case {
        double seconds;
        const char* hours;
        const char* minutes;
        const char* secs;
        const char* display;
    };
    const Case cases[] = {
        {3725.5, "1", "2", "5.5", "Delay for 1 hours 2 mins 5.5 secs "},
        {0, "0", "0", "0.0", "Delay for "},
        {5400, "1", "30", "0.0", "Delay for 1 hours 30 mins "},
        {59.5, "0", "0", "59.5", "Delay for 59.5 secs "},
        {0.04, "0", "0", "0.0", "Delay for "},
        {356400, "99", "0", "0.0", "Delay for 99 hours "},
    };
    for (const Case& c : cases) {
        const DelaySplit s = splitDelay(c.seconds);
        EXPECT_EQ(s.hours, QString::fromLatin1(c.hours)) << c.seconds;
        EXPECT_EQ(s.minutes, QString::fromLatin1(c.minutes)) << c.seconds;
        EXPECT_EQ(s.seconds, QString::fromLatin1(c.secs)) << c.seconds;
        EXPECT_EQ(delayDisplay(c.seconds), QString::fromLatin1(c.display)) << c.seconds;
    }
}

// Each list takes one field from every step, so the same index means the same step in all three. A
// missing comment must still take up an entry; the null QString of the first step compares equal
// to "".
TEST(MacroCommandLineTest, TheThreeListsStayAligned) {
    const MacroSteps s = {
        {QStringLiteral("Delay for 5.0 secs "), QStringLiteral("(DELAY:)5"), QString()},
        {QStringLiteral("Run: Hall"), QStringLiteral("(SUBMACRO:)Hall"), QStringLiteral("c")}};
    EXPECT_EQ(List1(s), (QStringList{"Delay for 5.0 secs ", "Run: Hall"}));
    EXPECT_EQ(commandlist1(s), (QStringList{"(DELAY:)5", "(SUBMACRO:)Hall"}));
    EXPECT_EQ(CommentsList1(s), (QStringList{"", "c"}));
}
