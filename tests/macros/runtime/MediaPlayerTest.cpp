#include "FileLookWatch.h"
#include "RuntimeFixture.h"
#include "macros/runtime/QtMediaPlayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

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

namespace {

// A player on its own, with what it reports afterwards.
class MediaLookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        share = dir.filePath(QStringLiteral("on-a-share.wav"));
    }
    void TearDown() override {
        // Every look's thread has ended and gone before the next test.
        EXPECT_TRUE(waitUntil([] { return QtMediaPlayer::looksOut() == 0; }, 10000));
    }
    void listen(QtMediaPlayer& player) {
        player.setFailureReporter([this](const QString& text) { reports << text; });
    }
    static QString notFound(const QString& file) {
        return QStringLiteral("Media file %1 not found").arg(file);
    }

    QTemporaryDir dir;
    // A file that is not there, named as a macro's step names it; the watch
    // holds looks at it as a share that stops answering would.
    QString share;
    QStringList reports;
};

} // namespace

// The request returns at once and the look at the file is another thread's:
// held there, it holds neither the request nor the event loop, and the GUI
// thread never touches the path.
TEST_F(MediaLookTest, TheFileIsLookedAtByAnotherThreadWhileTheEventLoopRuns) {
    FileLookWatch watch(share);
    QtMediaPlayer player;
    listen(player);
    QString error;
    ASSERT_TRUE(player.PlayWavFile(share, &error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return watch.heldNow() == 1; })) << "no other thread looked at the file";
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    EXPECT_TRUE(waitUntil([&] { return fired; }));
    EXPECT_TRUE(reports.isEmpty());
    watch.release();
    ASSERT_TRUE(waitUntil([&] { return !reports.isEmpty(); }));
    EXPECT_EQ(reports, QStringList{notFound(share)});
    EXPECT_EQ(watch.byWatchingThread(), 0) << "the GUI thread looked at the file";
}

// A later request wins: the answer of a look it replaced is dropped when it
// comes, and a player that goes does not wait for its looks.
TEST_F(MediaLookTest, AnAnswerForARequestReplacedOrAPlayerGoneIsDropped) {
    const QString next = dir.filePath(QStringLiteral("next.wav"));
    FileLookWatch watch(share);
    auto player = std::make_unique<QtMediaPlayer>();
    listen(*player);
    QString error;
    ASSERT_TRUE(player->PlayWavFile(share, &error));
    ASSERT_TRUE(waitUntil([&] { return watch.heldNow() == 1; }));
    ASSERT_TRUE(player->PlayWavFile(next, &error));
    ASSERT_TRUE(waitUntil([&] { return !reports.isEmpty(); }));
    EXPECT_EQ(reports, QStringList{notFound(next)});
    ASSERT_TRUE(player->PlayWavFile(share, &error));
    ASSERT_TRUE(waitUntil([&] { return watch.heldNow() == 2; }));
    // Generous: the point is that it does not wait for the looks held.
    QElapsedTimer clock;
    clock.start();
    player.reset();
    EXPECT_LT(clock.elapsed(), 1000);
    watch.release();
    ASSERT_TRUE(waitUntil([] { return QtMediaPlayer::looksOut() == 0; }, 10000));
    EXPECT_EQ(reports, QStringList{notFound(next)});
    EXPECT_EQ(watch.byWatchingThread(), 0);
}

// Looks stuck on a share hold a thread each, up to a bound: past it a
// request is refused at once and says why; a look that comes back frees its
// place.
TEST_F(MediaLookTest, LooksOutAreBounded) {
    FileLookWatch watch(share);
    QtMediaPlayer player;
    listen(player);
    QString error;
    for (int i = 0; i < QtMediaPlayer::kMaxLooksOut; ++i)
        ASSERT_TRUE(player.PlayWavFile(share, &error)) << i;
    ASSERT_TRUE(waitUntil([&] { return watch.heldNow() == QtMediaPlayer::kMaxLooksOut; }));
    EXPECT_FALSE(player.PlayWavFile(share, &error));
    EXPECT_EQ(error,
              QStringLiteral("Media file %1 not played: the looks at 8 earlier media files have not come "
                             "back")
                  .arg(share));
    watch.release();
    ASSERT_TRUE(waitUntil([] { return QtMediaPlayer::looksOut() == 0; }, 10000));
    // All of them answer a request the refused one replaced.
    EXPECT_TRUE(reports.isEmpty());
    ASSERT_TRUE(player.PlayWavFile(share, &error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !reports.isEmpty(); }));
    EXPECT_EQ(reports, QStringList{notFound(share)});
}
