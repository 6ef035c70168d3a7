/*
 * Runs one macro from the database to a serial port and compares the raw bytes that arrive at the
 * other end. PtyNode supplies the receiving end, so the port must be open on its device path
 * before the macro is dispatched. The custom code and the light box level are stored first,
 * because two of the steps refer to those rows.
 */
#include "core/Packet.h"
#include "macros/editor/MacroCommandLine.h"
#include "macros/editor/MacroStore.h"
#include "macros/runtime/RuntimeFixture.h"
#include "support/PtyNode.h"

// The whole road from the editor: a macro saved by the store is dispatched,
// the engine runs its stored rows, and the PC node receives every lighting
// message byte for byte, in step order.
class SavedMacroRunTest : public RuntimeTest {};

TEST_F(SavedMacroRunTest, AMacroSavedByTheStoreReachesThePcNodeByteForByteInOrder) {
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    ts->config().comport = node.devicePath();
    net->Comm1().setPortName(node.devicePath());
    ASSERT_TRUE(net->Comm1().open(QIODevice::ReadWrite)) << net->Comm1().errorString().toStdString();
    emit ts->config().releaserateChanged(40);

    const QByteArray code = packet::make(0x1C, 1, 0x68, 0x07, 0, 0, 0x42);
    macrofix::addCustomCode(db(), QStringLiteral("Doors"), code);
    const QByteArray box = packet::make(0x1C, 9, 0x02, 0x71, 0x80, 0, 0xFF);
    const qint64 level = macrofix::addLightBoxLevel(db(), box);

    const QStringList lines = {
        QStringLiteral("(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)1.5"),
        QStringLiteral("(DYNALITE:) (AREA:)1 (PRESET:)96 (FADE:)1000"),
        QStringLiteral("(DYNALITE:) (AREA:)5 (CHANNEL:)3 (LEVEL:)50 (FADE:)1.5"),
        QStringLiteral("(DELAY:)0.1"),
        QStringLiteral("(CUSTOM:)Doors"),
        macroline::lightBoxLine(1, 1, level),
        QStringLiteral("(DYNALITE:) (AREA:)5 (PRESET:)12 (FADE:)6"),
        QStringLiteral("(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)12.345"),
        QStringLiteral("(DYNALITE:) (AREA:)5 (CHANNEL:)1 (LEVEL:)0 (FADE:)0"),
    };
    MacroSteps steps;
    for (const QString& l : lines)
        steps.append({QString(), l, QString()});
    const SaveMacroResult saved = SaveMacro(db(), QStringLiteral("Every Kind"), steps);
    ASSERT_TRUE(saved.saved) << saved.error.toStdString();
    ASSERT_TRUE(saved.refused.isEmpty());

    QByteArray expected;
    // The fade of a preset step travels low byte first in units of 0.02 s: 1.5 s is 75, sent as 4B
    // 00, and 1000 s is 50000, sent as 50 C3. Areas go out as they are, while channel 3 becomes
    // 02. The delay step adds no bytes here.
    for (const char* hex : {"1C 03 4B 01 00 00 FF 96", "1C 01 50 0D C3 0B FF B9", "1C 05 02 72 80 02 FF EA"})
        expected += packet::fromHexText(QString::fromLatin1(hex));
    expected += code + box;
    for (const char* hex : {"1C 05 2B 03 01 01 FF B0", "1C 03 68 01 02 00 FF 77", "1C 05 00 72 FF 00 FF 6F"})
        expected += packet::fromHexText(QString::fromLatin1(hex));

    dispatch(QStringLiteral("Every Kind"));
    // Waiting for at least the expected length lets surplus bytes through to the exact comparison
    // below, where they fail with a readable dump.
    ASSERT_TRUE(waitUntil([&] { return node.received().size() >= expected.size(); }, 10000))
        << packet::RS232HexText(node.received()).toStdString();
    EXPECT_EQ(packet::RS232HexText(node.received()), packet::RS232HexText(expected));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(ended(QStringLiteral("Every Kind")), 1);
    EXPECT_TRUE(errors().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return net->outbox().isEmpty(); }, 5000));
}
