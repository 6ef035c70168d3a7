#include "RuntimeFixture.h"

#include <QFile>

using namespace macrofix;

// A file that exists but is no media at all: the player finds out after the
// step has returned, and the failure still reaches the monitor.
TEST_F(RuntimeTest, AMediaFileThatWillNotPlayIsReportedAfterTheFact) {
    const QString bad = ts.path(QStringLiteral("not-sound.wav"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, '\x5a'));
    f.close();
    const qint64 m = addMacro(db(), QStringLiteral("Chime"));
    addStep(db(), m, QStringLiteral("WAVfile_ID"), addWav(db(), bad));
    addLighting(db(), m, presetPacket(2));
    dispatch(QStringLiteral("Chime"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sent(), QList<QByteArray>{presetPacket(2)});
    ASSERT_TRUE(waitUntil([&] { return !errors().isEmpty(); }, 5000));
    EXPECT_TRUE(errors().first().Comments.contains(QStringLiteral("will not play")))
        << errors().first().Comments.toStdString();
}
