#include "FileLookWatch.h"
#include "RuntimeFixture.h"
#include "core/LiteralText.h"
#include "macros/runtime/QtMediaPlayer.h"
#include "support/FileReadStandIn.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <sys/stat.h>

using namespace macrofix;

namespace {

// A sound a player can take: `ms` of a 440 Hz tone, 8 kHz mono 16-bit PCM.
QByteArray wavBytes(int ms = 400) {
    constexpr int kRate = 8000;
    const int samples = kRate * ms / 1000;
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian(qint16(8000 * std::sin(2 * M_PI * 440 * i / kRate)), pcm.data() + 2 * i);
    QByteArray wav;
    auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    wav += "RIFF";
    u32(quint32(36 + pcm.size()));
    wav += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    wav += "data";
    u32(quint32(pcm.size()));
    return wav + pcm;
}

// Memory files of played sounds this process holds open, the player's own
// included: each is as large as its file.
int memoryFilesHeld() {
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        n += QFile::symLinkTarget(fds.filePath(fd)).contains(QLatin1String("memfd:lumaroth-media"));
    return n;
}

// What a player says of its sounds, as it says it.
struct SoundLog {
    explicit SoundLog(QtMediaPlayer* player) {
        QObject::connect(player, &QtMediaPlayer::soundStarted, player, [this, player](const QString& file) {
            started << file;
            sources << player->player()->source();
        });
        QObject::connect(player, &QtMediaPlayer::soundEnded, player,
                         [this](const QString& file) { ended << file; });
    }
    QStringList started;
    QList<QUrl> sources; // what the player was given, as it started
    QStringList ended;
};

// The run-time's own player, with its files read by the real program or,
// where a test needs files that do not answer, by the stand-in.
class MediaPlayTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(standIn.isValid());
        player = dynamic_cast<QtMediaPlayer*>(rt->mediaPlayer());
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override {
        RuntimeTest::TearDown();
        killFileReadChildren();
        EXPECT_TRUE(waitUntil([] { return fileReadChildPids().isEmpty(); }, 10000));
    }
    void useStandIn() { ts->files().setProgram(fileReadStandIn(standIn.path())); }
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // A macro that plays `file`, then recalls preset 2 of area 1.
    void addPlayer(const QString& macro, const QString& file) {
        const qint64 m = addMacro(db(), macro);
        addStep(db(), m, QStringLiteral("WAVfile_ID"), addWav(db(), file));
        addLighting(db(), m, presetPacket(2));
    }

    QTemporaryDir dir;
    QTemporaryDir standIn;
    QtMediaPlayer* player = nullptr;
};

} // namespace

// A macro's media step, through the run-time and the file service, to the
// player: the macro goes on at once, the file is read by another process and
// no thread of the station touches it, and the player takes what was read.
// Once the sound has ended, played or unheard, its memory file is let go.
TEST_F(MediaPlayTest, AMediaFileIsReadByAnotherProcessAndPlayedFromWhatWasRead) {
    const QString wav = write(QStringLiteral("chime.wav"), wavBytes());
    addPlayer(QStringLiteral("Chime"), wav);
    SoundLog log(player);
    FileLookWatch watch(wav);
    dispatch(QStringLiteral("Chime"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sent(), QList<QByteArray>{presetPacket(2)});
    ASSERT_TRUE(waitUntil([&] { return !log.started.isEmpty(); }, 20000))
        << (player->player() ? int(player->player()->mediaStatus()) : -1);
    EXPECT_EQ(log.started, QStringList{wav});
    // What was read, in memory; never the file.
    EXPECT_TRUE(log.sources.first().toLocalFile().startsWith(QStringLiteral("/proc/self/fd/")))
        << log.sources.first().toString().toStdString();
    EXPECT_EQ(watch.calls(), 0) << "a thread of the station touched the file";

    ASSERT_TRUE(waitUntil([&] { return !log.ended.isEmpty(); }, 20000));
    EXPECT_EQ(log.ended, QStringList{wav});
    EXPECT_TRUE(player->player()->source().isEmpty());
    EXPECT_TRUE(waitUntil([] { return memoryFilesHeld() == 0; })) << memoryFilesHeld();
    EXPECT_TRUE(errors().isEmpty()) << errors().first().Comments.toStdString();
}

// A file that was read but is no sound at all: the player finds out after
// the step has returned, and the monitor says so once, in the station's own
// words, whatever the player's are; its memory file is let go, and the next
// sound plays.
TEST_F(MediaPlayTest, AFileThatIsNoSoundIsSaidAsSuchAndLetGo) {
    QByteArray noise(4096, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    struct Case {
        const char* macro;
        QString file;
    };
    const Case cases[] = {
        {"Noise", write(QStringLiteral("noise.wav"), noise)},
        {"Letters", write(QStringLiteral("not-sound.wav"), QByteArray(4096, '\x5a'))},
        {"Empty", write(QStringLiteral("empty.wav"), QByteArray())},
        {"Status", QStringLiteral("/proc/self/status")},
    };
    SoundLog log(player);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.macro);
        const qsizetype before = errors().size();
        log.ended.clear();
        addPlayer(QLatin1String(c.macro), c.file);
        dispatch(QLatin1String(c.macro));
        ASSERT_TRUE(waitIdle());
        ASSERT_TRUE(waitUntil([&] { return errors().size() > before; }, 20000));
        ASSERT_TRUE(waitUntil([&] { return !log.ended.isEmpty(); }, 20000));
        spinFor(100);
        ASSERT_EQ(errors().size(), before + 1);
        EXPECT_EQ(errors().last().Macro, QLatin1String(c.macro));
        EXPECT_EQ(errors().last().Comments,
                  QStringLiteral("Media file %1 will not play: not a sound the player can read").arg(c.file));
        EXPECT_EQ(log.ended, QStringList{c.file});
        EXPECT_TRUE(waitUntil([] { return memoryFilesHeld() == 0; })) << memoryFilesHeld();
    }
    EXPECT_TRUE(log.started.isEmpty()) << log.started.join(QLatin1Char('|')).toStdString();

    const QString wav = write(QStringLiteral("chime.wav"), wavBytes());
    addPlayer(QStringLiteral("Chime"), wav);
    dispatch(QStringLiteral("Chime"));
    ASSERT_TRUE(waitUntil([&] { return !log.started.isEmpty(); }, 20000));
    EXPECT_EQ(log.started, QStringList{wav});
}

// A file that cannot be read, or is larger than the bound, gives the monitor
// one entry naming the file, why and the macro; the macro has gone on.
TEST_F(MediaPlayTest, AFileThatCannotBeReadIsReportedOnceWithItsMacro) {
    const QString fifo = dir.filePath(QStringLiteral("pipe.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString large = dir.filePath(QStringLiteral("large.wav"));
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(wavBytes());
        ASSERT_TRUE(f.resize(QtMediaPlayer::kMaxMediaBytes + 1));
    }
    const QString missing = dir.filePath(QStringLiteral("gone.wav"));
    // A name past what the reader takes: the entry names its beginning and
    // its end, whatever the reason.
    const QString farAway =
        dir.filePath(QStringLiteral("deep/").repeated(3400) + QStringLiteral("chime.wav"));
    struct Case {
        const char* macro;
        QString file;
        QString said;
        bool whole = true; // else: what the entry begins with
    };
    for (const Case& c :
         {Case{"Missing", missing, QStringLiteral("Media file %1 not found").arg(missing)},
          Case{"Pipe", fifo, QStringLiteral("Media file %1 not played: is not a file").arg(fifo)},
          Case{"Large", large, QStringLiteral("Media file %1 not played: larger than 64 MB").arg(large)},
          Case{"Far", farAway, QStringLiteral("Media file %1 not played: ").arg(literal::shownPath(farAway)),
               false}}) {
        SCOPED_TRACE(c.macro);
        const qsizetype before = errors().size();
        addPlayer(QLatin1String(c.macro), c.file);
        dispatch(QLatin1String(c.macro));
        ASSERT_TRUE(waitIdle());
        ASSERT_TRUE(waitUntil([&] { return errors().size() > before; }, 30000));
        spinFor(100);
        ASSERT_EQ(errors().size(), before + 1);
        EXPECT_EQ(errors().last().Macro, QLatin1String(c.macro));
        if (c.whole)
            EXPECT_EQ(errors().last().Comments, c.said);
        else
            EXPECT_TRUE(errors().last().Comments.startsWith(c.said))
                << errors().last().Comments.toStdString();
        EXPECT_LT(errors().last().Comments.size(), 1000);
    }
}

// A file on a share that answers its name and holds its reads: the macro
// goes on, the read is given up after its time with one monitor entry, and
// the next request plays.
TEST_F(MediaPlayTest, AReadThatTakesTooLongIsGivenUpWithOneEntryAndTheNextRequestPlays) {
    useStandIn();
    player->setReadTimeLimitMs(300);
    const QString slow = dir.filePath(QStringLiteral("slow.wav"));
    addPlayer(QStringLiteral("Held"), slow);
    addPlayer(QStringLiteral("Chime"), write(QStringLiteral("chime.wav"), wavBytes()));
    dispatch(QStringLiteral("Held"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sent(), QList<QByteArray>{presetPacket(2)});
    EXPECT_TRUE(player->reading());
    ASSERT_TRUE(waitUntil([&] { return !errors().isEmpty(); }, 20000));
    spinFor(300);
    ASSERT_EQ(errors().size(), 1);
    EXPECT_EQ(errors().first().Macro, QStringLiteral("Held"));
    EXPECT_EQ(errors().first().Comments,
              QStringLiteral("Media file %1 not played: took longer than 0.3 s").arg(slow));
    EXPECT_FALSE(player->reading());

    SoundLog log(player);
    dispatch(QStringLiteral("Chime"));
    ASSERT_TRUE(waitUntil([&] { return !log.started.isEmpty(); }, 20000));
    EXPECT_EQ(errors().size(), 1);
}

// The latest request wins: it drops a read under way (whose process ends,
// and which says nothing) and cuts off what plays; a player that goes does
// not wait for its read.
TEST_F(MediaPlayTest, ALaterRequestDropsTheReadUnderWayAndCutsOffWhatPlays) {
    useStandIn();
    const QString slow = dir.filePath(QStringLiteral("slow.wav"));
    const QString chime = write(QStringLiteral("chime.wav"), wavBytes(3000));
    QStringList reports;
    auto own = std::make_unique<QtMediaPlayer>(ts->files());
    own->setFailureReporter([&](const QString& text) { reports << text; });
    SoundLog log(own.get());
    QString error;
    ASSERT_TRUE(own->PlayWavFile(slow, &error));
    ASSERT_TRUE(waitUntil([&] { return ts->files().running() == 1; }));
    ASSERT_TRUE(own->PlayWavFile(chime, &error));
    ASSERT_TRUE(waitUntil([&] { return !log.started.isEmpty(); }, 20000));
    EXPECT_EQ(log.started, QStringList{chime});
    EXPECT_EQ(own->currentFile(), chime);
    EXPECT_TRUE(waitUntil([&] { return ts->files().processesEnding() == 0; }));

    ASSERT_TRUE(own->PlayWavFile(slow, &error));
    EXPECT_EQ(own->player()->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_TRUE(own->player()->source().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return ts->files().running() == 1; }));
    QElapsedTimer clock;
    clock.start();
    own.reset();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(ts->files().pending(), 0);
    EXPECT_TRUE(waitUntil([&] { return ts->files().processesEnding() == 0; }));
    spinFor(100);
    EXPECT_TRUE(reports.isEmpty()) << reports.join(QLatin1Char('|')).toStdString();
}
