#include "core/FileService.h"
#include "fileread/MountWalk.h"
#include "support/FileReadStandIn.h"
#include "support/StandInPrograms.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Whether this build checks for lost memory at exit (AddressSanitizer, with
// its leak checker, or the leak checker alone).
#if defined(__SANITIZE_ADDRESS__)
#define LUMAROTH_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define LUMAROTH_LEAK_CHECKER 1
#endif
#endif
#ifndef LUMAROTH_LEAK_CHECKER
#define LUMAROTH_LEAK_CHECKER 0
#endif

namespace {

using Answer = FileService::Answer;
using Outcome = Answer::Outcome;

// A service on the real file-reading program, and files of the test's own.
class FileServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QFileInfo(FileService::defaultProgram()).isExecutable()) << "the program is not built";
    }
    void TearDown() override {
        // The shares answer: every process ends and is reaped, though nobody waits for it.
        files.reset();
        killFileReadChildren();
        EXPECT_TRUE(waitUntil([] { return fileReadChildPids().isEmpty(); }, 10000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString write(const QString& name, const QByteArray& bytes) {
        return writeFileIn(dir.path(), name, bytes);
    }
    // Plays the processes with the stand-in, which hangs over "slow" and "stuck" files.
    void useStandIn(int endSignal = SIGKILL) {
        ASSERT_TRUE(standIn.isValid());
        const QString program = fileReadStandIn(standIn.path());
        ASSERT_FALSE(program.isEmpty());
        files->setProgram(program);
        files->setEndSignal(endSignal);
    }

    // Reads and waits for the one answer; counts every answer it gets.
    Answer read(const QString& path, qint64 maxBytes, int timeLimitMs = 10000,
                const FileService::ReadOptions& options = {}) {
        Answer got;
        int answers = 0;
        files->read(
            path, maxBytes, timeLimitMs, &context,
            [&](const Answer& a) {
                got = a;
                ++answers;
            },
            options);
        EXPECT_EQ(answers, 0) << "answered within the call";
        EXPECT_TRUE(waitUntil([&] { return answers > 0; }, timeLimitMs + 20000));
        spinFor(20);
        EXPECT_EQ(answers, 1);
        return got;
    }

    QTemporaryDir dir;
    QTemporaryDir standIn;
    QObject context;
    std::unique_ptr<FileService> files = std::make_unique<FileService>();
};

QByteArray randomBytes(qsizetype n) {
    QByteArray bytes(n, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

} // namespace

// What a read gives: the bytes up to the most asked for, whether the file
// holds more (or nothing of a larger file, when asked for the whole only),
// and what the file is, by which a later read of the same file is answered
// "unchanged" without reading it.
TEST_F(FileServiceTest, ReadsAFileWholeOrCutAndSaysWhetherItChanged) {
    // Several chunks of the program's, and a piece.
    const QByteArray content = randomBytes(3 * qsizetype(fileread::kChunkBytes) + 1234);
    const QString path = write(QStringLiteral("data.bin"), content);
    struct Case {
        const char* name;
        qint64 most;
        qsizetype expected;
        bool more;
    };
    for (const Case& c : {Case{"whole, room to spare", content.size() + 100, content.size(), false},
                          Case{"whole, to the byte", content.size(), content.size(), false},
                          Case{"cut within a chunk", 1000, 1000, true},
                          Case{"cut at a chunk's end", fileread::kChunkBytes, fileread::kChunkBytes, true},
                          Case{"only what it is", 0, 0, true}}) {
        SCOPED_TRACE(c.name);
        const Answer a = read(path, c.most);
        ASSERT_EQ(a.outcome, Outcome::Done) << a.error.toStdString();
        EXPECT_EQ(a.bytes, content.left(c.expected));
        EXPECT_EQ(a.more, c.more);
        ASSERT_TRUE(a.stamp);
        EXPECT_EQ(a.stamp->bytes, content.size());
    }
    // Whole or not at all: a larger file is not read.
    FileService::ReadOptions whole;
    whole.wholeOnly = true;
    const Answer larger = read(path, content.size() - 1, 10000, whole);
    EXPECT_EQ(larger.outcome, Outcome::Done);
    EXPECT_TRUE(larger.more);
    EXPECT_TRUE(larger.bytes.isEmpty());
    EXPECT_EQ(read(path, content.size(), 10000, whole).bytes, content);

    const Answer first = read(path, 100);
    ASSERT_TRUE(first.stamp);
    FileService::ReadOptions ifChanged;
    ifChanged.ifChanged = first.stamp;
    const Answer same = read(path, 100, 10000, ifChanged);
    EXPECT_EQ(same.outcome, Outcome::Unchanged);
    EXPECT_TRUE(same.bytes.isEmpty());
    EXPECT_EQ(same.stamp, first.stamp);
    write(QStringLiteral("data.bin"), "changed");
    const Answer changed = read(path, 100, 10000, ifChanged);
    EXPECT_EQ(changed.outcome, Outcome::Done);
    EXPECT_EQ(changed.bytes, QByteArray("changed"));
    EXPECT_FALSE(changed.more);
}

// A file counts as unchanged only while it is the same file, untouched: one
// replaced by another of the same size and written time (a rename over it,
// a copy that keeps the time, as cp -p, tar and unzip do) is read again.
TEST_F(FileServiceTest, AFileReplacedByOneOfTheSameSizeAndTimeIsReadAgain) {
    const QString path = write(QStringLiteral("calendar.ics"), "reminder at nine");
    const Answer first = read(path, 100);
    ASSERT_EQ(first.outcome, Outcome::Done);
    ASSERT_TRUE(first.stamp);
    FileService::ReadOptions ifChanged;
    ifChanged.ifChanged = first.stamp;
    ASSERT_EQ(read(path, 100, 10000, ifChanged).outcome, Outcome::Unchanged);
    const QByteArray pathName = QFile::encodeName(path);
    struct timespec times[2] = {
        {0, UTIME_OMIT}, {first.stamp->modifiedNs / 1'000'000'000, first.stamp->modifiedNs % 1'000'000'000}};
    struct Case {
        const char* name;
        std::function<void(const QByteArray& bytes)> replace;
    };
    const Case cases[] = {
        {"renamed over it",
         [&](const QByteArray& bytes) {
             const QString other = write(QStringLiteral("other.ics"), bytes);
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), pathName.constData()), 0);
         }},
        {"written in place, its time kept",
         [&](const QByteArray& bytes) {
             write(QStringLiteral("calendar.ics"), bytes);
             ASSERT_EQ(::utimensat(AT_FDCWD, pathName.constData(), times, 0), 0);
         }},
    };
    QByteArray content = "reminder at ten!";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(content.size(), QByteArray("reminder at nine").size());
        c.replace(content);
        const Answer again = read(path, 100, 10000, ifChanged);
        EXPECT_EQ(again.outcome, Outcome::Done);
        EXPECT_EQ(again.bytes, content);
        ASSERT_TRUE(again.stamp);
        EXPECT_EQ(again.stamp->bytes, first.stamp->bytes);
        EXPECT_EQ(again.stamp->modifiedNs, first.stamp->modifiedNs);
        ifChanged.ifChanged = again.stamp;
        EXPECT_EQ(read(path, 100, 10000, ifChanged).outcome, Outcome::Unchanged);
        content[12] = char(content.at(12) + 1);
    }
}

// A reader that ends without its answer says nothing of the file: it is
// asked once more, and only a second such end is said, as the station's own
// failure (Answer::passing), never as the file's.
TEST_F(FileServiceTest, AnAnswerLostByItsReaderIsAskedAgainAndNeverBlamedOnTheFile) {
    useStandIn();
    const QString once = write(QStringLiteral("once.txt"), "second time");
    const Answer retried = read(once, 1024);
    EXPECT_EQ(retried.outcome, Outcome::Done) << retried.error.toStdString();
    EXPECT_EQ(retried.bytes, QByteArray("second time"));
    EXPECT_EQ(files->processesStarted(), 2);

    const Answer lost = read(write(QStringLiteral("mute.txt"), "never"), 1024);
    EXPECT_EQ(lost.outcome, Outcome::Failed);
    EXPECT_TRUE(lost.passing);
    EXPECT_EQ(lost.error, QStringLiteral("the file-reading process ended with code 0 before it answered"));
    EXPECT_EQ(files->processesStarted(), 4);
    // The file's own faults are its own.
    EXPECT_FALSE(read(dir.filePath(QStringLiteral("nowhere.txt")), 1024).passing);
}

// A name the reader would refuse is answered without a process, saying why:
// one past the bound is too long; one whose stored bytes were not UTF-8 (the
// replacement character stands for them) is missing for that reason.
TEST_F(FileServiceTest, ANameTooLongOrNotUtf8IsSaidAsSuch) {
    const Answer tooLong = read(dir.filePath(QString(17000, QLatin1Char('a'))), 1024);
    EXPECT_EQ(tooLong.outcome, Outcome::Failed);
    EXPECT_EQ(tooLong.error, QStringLiteral("the file name is too long"));
    EXPECT_EQ(files->processesStarted(), 0);
    const Answer notUtf8 = read(
        dir.filePath(QStringLiteral("caf") + QChar(QChar::ReplacementCharacter) + QStringLiteral(".wav")),
        1024);
    EXPECT_EQ(notUtf8.outcome, Outcome::Missing);
    EXPECT_EQ(notUtf8.error, QStringLiteral("its stored name holds bytes that are not UTF-8 text"));
}

// A file that cannot be read is said at once, with why; a FIFO is never
// opened, so no writer can hold the process.
TEST_F(FileServiceTest, WhatCannotBeReadIsSaidAtOnce) {
    const QString fifo = dir.filePath(QStringLiteral("pipe.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Root reads whatever it likes: the program then runs as nobody, in a
    // folder nobody may enter, over a file nobody may read.
    const QString shut = dir.filePath(QStringLiteral("shut"));
    ASSERT_TRUE(QDir().mkpath(shut));
    const QString denied = QDir(shut).filePath(QStringLiteral("denied.txt"));
    write(QStringLiteral("shut/denied.txt"), "secret");
    ASSERT_TRUE(QFile::setPermissions(denied, QFileDevice::Permissions()));
    if (::geteuid() == 0) {
        ASSERT_TRUE(standIn.isValid());
        const QString asNobody = standIn.filePath(QStringLiteral("as-nobody"));
        QFile f(asNobody);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                QFile::encodeName(FileService::defaultProgram()) + "' \"$@\"\n");
        f.close();
        ASSERT_TRUE(QFile::setPermissions(asNobody, QFile::ReadOwner | QFile::ExeOwner));
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ExeOther));
    }
    struct Case {
        const char* name;
        QString path;
        Outcome outcome;
        QString error;
        bool asNobody;
    };
    for (const Case& c :
         {Case{"missing", dir.filePath(QStringLiteral("gone.wav")), Outcome::Missing,
               QStringLiteral("No such file or directory"), false},
          Case{"on the way to a file", dir.filePath(QStringLiteral("pipe.wav/x")), Outcome::Missing,
               QStringLiteral("Not a directory"), false},
          Case{"a FIFO", fifo, Outcome::Failed, QStringLiteral("is not a file"), false},
          Case{"a folder", dir.path(), Outcome::Failed, QStringLiteral("is not a file"), false},
          Case{"not to be read", denied, Outcome::Failed, QStringLiteral("Permission denied"), true}}) {
        SCOPED_TRACE(c.name);
        files->setProgram(c.asNobody && ::geteuid() == 0 ? standIn.filePath(QStringLiteral("as-nobody"))
                                                         : FileService::defaultProgram());
        QElapsedTimer clock;
        clock.start();
        // A FIFO opened for reading would wait for a writer past this bound.
        const Answer a = read(c.path, 1024, 5000);
        EXPECT_EQ(a.outcome, c.outcome) << a.error.toStdString();
        EXPECT_EQ(a.error, c.error);
        EXPECT_TRUE(a.bytes.isEmpty());
        EXPECT_LT(clock.elapsed(), 4000);
    }
    QFile::setPermissions(denied, QFile::ReadOwner | QFile::WriteOwner);
}

// A process that does not answer within its request's time is killed, and
// the request answered with the time it took; the next one is read.
TEST_F(FileServiceTest, ARequestNotAnsweredInItsTimeIsGivenUpAndItsProcessKilled) {
    useStandIn();
    QElapsedTimer clock;
    clock.start();
    const Answer a = read(dir.filePath(QStringLiteral("slow.wav")), 1024, 300);
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_EQ(a.outcome, Outcome::TimedOut);
    EXPECT_EQ(a.error, QStringLiteral("took longer than 0.3 s"));
    EXPECT_EQ(files->running(), 0);
    EXPECT_TRUE(waitUntil([&] { return files->processesEnding() == 0; }));
    EXPECT_EQ(files->processesLetGo(), 0);
    const QString good = write(QStringLiteral("good.txt"), "good");
    EXPECT_EQ(read(good, 1024).bytes, QByteArray("good"));
}

// A process the kernel holds after its kill is let go of after its grace and
// traced once; its file is refused at once while it lasts, without a
// process, and other files are read meanwhile. Once it has ended, its file is
// read again.
TEST_F(FileServiceTest, AProcessThatDoesNotEndIsLetGoAndItsFileRefusedUntilItEnds) {
    useStandIn(SIGTERM);
    QStringList said;
    QObject::connect(
        &files->reaper(), &ProcessReaper::letGoOf,
        [&](const QString& what, const QString& path) { said << what + QLatin1Char(' ') + path; });
    const QString held = write(QStringLiteral("stuck.txt"), "held");
    EXPECT_EQ(read(held, 1024, 1000).outcome, Outcome::TimedOut);
    EXPECT_EQ(files->processesEnding(), 1);
    ASSERT_TRUE(waitUntil([&] { return files->processesLetGo() == 1; }, ProcessReaper::kEndGraceMs + 5000));
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
    EXPECT_EQ(said, QStringList{QStringLiteral("file reading ") + held});
    const int started = files->processesStarted();
    const Answer refused = read(held, 1024);
    EXPECT_EQ(refused.outcome, Outcome::Refused);
    EXPECT_TRUE(refused.error.startsWith(QStringLiteral("stuck reading this file (on /")))
        << refused.error.toStdString();
    EXPECT_EQ(files->processesStarted(), started);
    EXPECT_EQ(read(write(QStringLiteral("other.txt"), "other"), 1024).bytes, QByteArray("other"));

    killFileReadChildren();
    ASSERT_TRUE(waitUntil([&] { return files->processesLetGo() == 0; }, 10000));
    files->setProgram(FileService::defaultProgram());
    EXPECT_EQ(read(held, 1024).bytes, QByteArray("held"));
    EXPECT_EQ(said.size(), 1);
}

// A share that stops answering holds only its own files. Processes the kernel
// holds are counted by the mount that holds their files (here mounts of a
// mount table of the test's own): once a mount has its bound of them, its
// files are refused unread, with a word naming the mount and a file it
// holds, while files of other mounts are read. Past the bound of them in all,
// every file is refused. Each mount's recovery is traced once, and its files
// are read again.
TEST_F(FileServiceTest, AHeldMountRefusesOnlyItsOwnFilesUntilItAnswersAgain) {
    useStandIn(SIGTERM);
    constexpr int kMounts = ProcessReaper::kMostLetGo / ProcessReaper::kMostLetGoPerMount;
    QByteArray table = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    QStringList shares;
    for (int m = 0; m < kMounts; ++m) {
        shares << dir.filePath(QStringLiteral("share %1").arg(m));
        ASSERT_TRUE(QDir().mkpath(shares.last()));
        // The table escapes the blank in its mount points.
        table += QByteArray::number(40 + m) + " 22 0:" + QByteArray::number(50 + m) + " / " +
                 QFile::encodeName(shares.last()).replace(" ", "\\040") + " rw - cifs //nas/s" +
                 QByteArray::number(m) + " rw\n";
    }
    const QString mountTable = write(QStringLiteral("mountinfo"), table);
    files->reaper().setMountTable(mountTable);
    QStringList traced;
    QObject::connect(&files->reaper(), &ProcessReaper::letGoOf,
                     [&](const QString&, const QString&, const QString& mount) { traced << mount; });
    QObject::connect(&files->reaper(), &ProcessReaper::recovered,
                     [&](const QString& mount) { traced << QStringLiteral("back: ") + mount; });
    auto holdOn = [&](const QString& share) {
        for (int i = 0; i < ProcessReaper::kMostLetGoPerMount; ++i)
            files->read(
                QDir(share).filePath(QStringLiteral("stuck%1.wav").arg(i)), 1024, 300, &context,
                [](const Answer& a) { EXPECT_EQ(a.outcome, Outcome::TimedOut) << a.error.toStdString(); });
    };

    holdOn(shares.at(0));
    ASSERT_TRUE(waitUntil(
        [&] { return files->reaper().letGoOn(shares.at(0)) == ProcessReaper::kMostLetGoPerMount; }, 60000))
        << files->processesLetGo();
    ASSERT_TRUE(waitUntil([&] { return traced.size() == ProcessReaper::kMostLetGoPerMount; }));
    EXPECT_EQ(traced.count(shares.at(0)), ProcessReaper::kMostLetGoPerMount);
    const int started = files->processesStarted();
    const QString onShare = QDir(shares.at(0)).filePath(QStringLiteral("song.wav"));
    const Answer refused = read(onShare, 1024);
    EXPECT_EQ(refused.outcome, Outcome::Refused);
    EXPECT_TRUE(refused.error.startsWith(
        QStringLiteral("the files on %1 do not answer: %2 processes wait on them, one reading %1/stuck")
            .arg(shares.at(0))
            .arg(ProcessReaper::kMostLetGoPerMount)))
        << refused.error.toStdString();
    EXPECT_EQ(files->processesStarted(), started);
    // A local file, and a file of another share, are read meanwhile.
    const QString good = write(QStringLiteral("good.txt"), "good");
    EXPECT_EQ(read(good, 1024).bytes, QByteArray("good"));
    const QString elsewhere = QDir(shares.at(1)).filePath(QStringLiteral("book.txt"));
    {
        QFile f(elsewhere);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("book");
    }
    EXPECT_EQ(read(elsewhere, 1024).bytes, QByteArray("book"));

    // Every share held: past the bound in all, every file is refused.
    for (int m = 1; m < kMounts; ++m)
        holdOn(shares.at(m));
    ASSERT_TRUE(waitUntil([&] { return files->stuck(); }, 120000)) << files->processesLetGo();
    const int allStarted = files->processesStarted();
    const Answer none = read(good, 1024);
    EXPECT_EQ(none.outcome, Outcome::Refused);
    EXPECT_TRUE(none.error.startsWith(
        QStringLiteral("reading files is stuck: %1 processes wait on files that do not answer, on ")
            .arg(ProcessReaper::kMostLetGo)))
        << none.error.toStdString();
    EXPECT_EQ(files->processesStarted(), allStarted);

    // The shares answer: each recovery is traced once, and every file is read.
    traced.clear();
    killFileReadChildren();
    ASSERT_TRUE(waitUntil([&] { return files->processesLetGo() == 0; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return traced.size() == kMounts; }));
    for (const QString& share : std::as_const(shares))
        EXPECT_EQ(traced.count(QStringLiteral("back: ") + share), 1) << share.toStdString();
    files->setProgram(FileService::defaultProgram());
    EXPECT_EQ(read(good, 1024).bytes, QByteArray("good"));
    EXPECT_EQ(read(elsewhere, 1024).bytes, QByteArray("book"));
}

namespace {

// A file-reading program played by a shell script, for a share that holds
// its reads behind a link: over a path that holds "held" it walks no further
// than a real reader does before the share can hold it. It says it goes to
// `share`, waits for the station's word, and then hangs as a process held in
// the kernel (the SIGTERM a test's service sends does not end it) until the
// test kills it. Any other request is handed to the real program, which walks
// the path itself.
QString linkedShareStandIn(const QString& dir, const QString& share) {
    const QByteArray mount = QFile::encodeName(share) + '\0';
    const fileread::Frame frame{fileread::kWhereTag, std::uint32_t(mount.size())};
    const QByteArray where =
        printfLine(QByteArray(reinterpret_cast<const char*>(&frame), sizeof frame) + mount);
    const QByteArray held =
        "echo $$ >> '" + QFile::encodeName(QDir(dir).filePath(QStringLiteral("held"))) + "'\n";
    const QByteArray script = "case \"$2\" in\n"
                              "  *held*) " +
                              where +
                              "    [ \"$(head -c 1)\" = g ] || exit 0\n"
                              "    trap '' TERM\n" +
                              held +
                              "    while kill -0 $PPID 2>/dev/null; do sleep 1 >/dev/null 2>&1; done\n"
                              "    exit 0 ;;\n"
                              "esac\n"
                              "exec '" +
                              QFile::encodeName(FileService::defaultProgram()) + "' \"$@\"\n";
    return writeShellProgram(dir, QLatin1String(fileread::kProgramName), script);
}

} // namespace

// A file is charged to the mount it really lives on: the reader walks the
// path's links itself, ".." after a link going where the kernel goes, and
// says the mount before it looks there. Here a folder of the test's own is a
// share in a mount table of the test's own, and the data folder reaches it
// through a linked folder and a linked file.
TEST_F(FileServiceTest, TheReaderSaysTheMountAFileReallyLivesOnThroughLinks) {
    const QString share = dir.filePath(QStringLiteral("share"));
    const QString data = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(share + QStringLiteral("/media")) && QDir().mkpath(data));
    write(QStringLiteral("share/media/song.wav"), "song on the share");
    write(QStringLiteral("share/x.wav"), "x on the share");
    write(QStringLiteral("data/x.wav"), "x on the local disk");
    write(QStringLiteral("data/local.wav"), "local");
    ASSERT_TRUE(QFile::link(share + QStringLiteral("/media"), data + QStringLiteral("/media")));
    ASSERT_TRUE(QFile::link(share + QStringLiteral("/media/song.wav"), data + QStringLiteral("/song.wav")));
    files->reaper().setMountTable(
        write(QStringLiteral("mountinfo"), "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 0:50 / " +
                                               QFile::encodeName(share) + " rw - fuse.sshfs nas: rw\n"));
    struct Case {
        const char* name;
        QString path;
        QString mount;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"a linked folder", data + QStringLiteral("/media/song.wav"), share, "song on the share"},
        {"a linked file", data + QStringLiteral("/song.wav"), share, "song on the share"},
        // The kernel climbs from where the link led, not from the link's own folder.
        {"\"..\" after a linked folder", data + QStringLiteral("/media/../x.wav"), share, "x on the share"},
        {"a local file", data + QStringLiteral("/local.wav"), QStringLiteral("/"), "local"},
        {"\"..\" out of the share", share + QStringLiteral("/../data/local.wav"), QStringLiteral("/"),
         "local"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = read(c.path, 1024);
        EXPECT_EQ(a.outcome, Outcome::Done) << a.error.toStdString();
        EXPECT_EQ(a.bytes, c.bytes);
        EXPECT_EQ(a.mount, c.mount);
    }
    // A link that leads nowhere is missing, as the kernel says.
    ASSERT_TRUE(QFile::link(share + QStringLiteral("/gone.wav"), data + QStringLiteral("/gone.wav")));
    EXPECT_EQ(read(data + QStringLiteral("/gone.wav"), 1024).outcome, Outcome::Missing);
    EXPECT_EQ(files->reaper().atWork(), 0);
}

// A share that holds its reads, reached through a linked folder of the local
// disk: its held processes are charged to the share, never to the local
// disk, whose files are read meanwhile. A burst of reads on it never puts
// more than its bound of processes on it, counting those at work, those
// within their grace and those let go of; what finds no room is refused with
// a word naming the share, before it looks at anything there: as waiting for
// room there, or as the share not answering, never as slow.
TEST_F(FileServiceTest, ALinkedFolderIntoAHeldShareChargesTheShareAndHoldsNoMoreThanItsBound) {
    const QString share = dir.filePath(QStringLiteral("share"));
    const QString data = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(share) && QDir().mkpath(data));
    ASSERT_TRUE(QFile::link(share, data + QStringLiteral("/media")));
    write(QStringLiteral("share/song.wav"), "song");
    const QString local = write(QStringLiteral("data/local.wav"), "local");
    files->reaper().setMountTable(
        write(QStringLiteral("mountinfo"), "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 0:50 / " +
                                               QFile::encodeName(share) + " rw - fuse.sshfs nas: rw\n"));
    ASSERT_TRUE(standIn.isValid());
    files->setProgram(linkedShareStandIn(standIn.path(), share));
    files->setEndSignal(SIGTERM);
    const ProcessReaper& reaper = files->reaper();

    // A burst: three times the share's bound, each read given little time.
    constexpr int kBurst = 3 * ProcessReaper::kMostLetGoPerMount;
    QList<Answer> answers;
    for (int i = 0; i < kBurst; ++i)
        files->read(data + QStringLiteral("/media/held%1.wav").arg(i), 1024, 300, &context,
                    [&](const Answer& a) { answers << a; });
    int most = 0;
    const bool settled = waitUntil(
        [&] {
            most = std::max(most, reaper.processesOn(share));
            return answers.size() == kBurst && reaper.ending() == 0;
        },
        120000);
    ASSERT_TRUE(settled) << answers.size() << " answered, " << reaper.ending() << " ending";
    EXPECT_LE(most, ProcessReaper::kMostLetGoPerMount);
    EXPECT_EQ(reaper.letGoOn(share), ProcessReaper::kMostLetGoPerMount);
    EXPECT_EQ(reaper.letGoOn(QStringLiteral("/")), 0);
    EXPECT_EQ(fileReadStandInsHeld(standIn.path()), ProcessReaper::kMostLetGoPerMount);
    int timedOut = 0;
    for (const Answer& a : std::as_const(answers)) {
        if (a.outcome == Outcome::TimedOut) {
            ++timedOut;
            EXPECT_EQ(a.mount, share);
            continue;
        }
        EXPECT_EQ(a.outcome, Outcome::Refused);
        EXPECT_TRUE(
            a.error.startsWith(QStringLiteral("the files on %1 do not answer: %2 processes wait on them")
                                   .arg(share)
                                   .arg(ProcessReaper::kMostLetGoPerMount)) ||
            a.error.startsWith(QStringLiteral("waiting for room on %1: ").arg(share)))
            << a.error.toStdString();
    }
    // Those held, each of which looked there.
    EXPECT_GE(timedOut, ProcessReaper::kMostLetGoPerMount);

    // The local disk is served; a file of the share behind the link is
    // refused by the real reader's walk, before it looks there.
    EXPECT_EQ(read(local, 1024).bytes, QByteArray("local"));
    const Answer refused = read(data + QStringLiteral("/media/song.wav"), 1024);
    EXPECT_EQ(refused.outcome, Outcome::Refused);
    EXPECT_TRUE(refused.error.startsWith(QStringLiteral("the files on %1 do not answer").arg(share)))
        << refused.error.toStdString();
    EXPECT_EQ(fileReadStandInsHeld(standIn.path()), ProcessReaper::kMostLetGoPerMount);

    // The share answers: its files are read again.
    killFileReadChildren();
    ASSERT_TRUE(waitUntil([&] { return reaper.letGo() == 0; }, 20000));
    EXPECT_EQ(read(data + QStringLiteral("/media/song.wav"), 1024).bytes, QByteArray("song"));
}

// A share with no room left: seven processes held there, let go of, and an
// eighth at work reading it. Reads queued behind it through a linked folder
// wait at the share, their time stopped, and are said as waiting for room
// there, never as slow, once they have waited as long as their bound. One
// that waits goes on as soon as a place there frees, with its whole time
// bound before it from that moment.
TEST_F(FileServiceTest, AReadThatFindsNoRoomOnItsShareIsSaidAsWaitingAndGoesOnWhenAPlaceFrees) {
    const QString share = dir.filePath(QStringLiteral("share"));
    const QString data = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(share) && QDir().mkpath(data));
    ASSERT_TRUE(QFile::link(share, data + QStringLiteral("/media")));
    ProcessReaper& reaper = files->reaper();
    reaper.setMountTable(
        write(QStringLiteral("mountinfo"), "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 0:50 / " +
                                               QFile::encodeName(share) + " rw - fuse.sshfs nas: rw\n"));
    reaper.clock().freeze();
    constexpr int kLetGo = ProcessReaper::kMostLetGoPerMount - 1;
    QList<qint64> heldPids;
    reaper.setEndSignal(SIGTERM);
    for (int i = 0; i < kLetGo; ++i) {
        QProcess* held = heldShell();
        ASSERT_NE(held, nullptr);
        heldPids << held->processId();
        ASSERT_TRUE(
            reaper.end(held, {share + QStringLiteral("/old%1.wav").arg(i)}, QStringLiteral("file reading")));
    }
    ASSERT_TRUE(
        waitUntil([&] { return reaper.letGoOn(share) == kLetGo; }, ProcessReaper::kEndGraceMs + 20000));
    reaper.setEndSignal(SIGKILL);
    ASSERT_TRUE(standIn.isValid());
    files->setProgram(linkedShareStandIn(standIn.path(), share));
    constexpr int kBoundMs = 10000;
    QHash<QString, Answer> answers;
    auto ask = [&](const QString& name, int boundMs) {
        files->read(data + QStringLiteral("/media/") + name, 1024, boundMs, &context,
                    [&answers, name](const Answer& a) { answers.insert(name, a); });
    };
    // The eighth, at work there for longer than the test.
    ask(QStringLiteral("held-at-work.wav"), 100 * kBoundMs);
    ASSERT_TRUE(waitUntil([&] { return fileReadStandInsHeld(standIn.path()) == 1; }, 20000));
    ASSERT_EQ(reaper.processesOn(share), ProcessReaper::kMostLetGoPerMount);

    const QStringList queued = {QStringLiteral("held-a.wav"), QStringLiteral("held-b.wav"),
                                QStringLiteral("held-c.wav")};
    for (const QString& name : queued)
        ask(name, kBoundMs);
    ASSERT_TRUE(waitUntil([&] { return files->waitingForRoom() == 3; }, 30000));
    reaper.clock().advance(kBoundMs - 1);
    spinFor(50);
    EXPECT_TRUE(answers.isEmpty());
    reaper.clock().advance(1);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 3; }));
    for (const QString& name : queued) {
        SCOPED_TRACE(name.toStdString());
        const Answer a = answers.value(name);
        EXPECT_EQ(a.outcome, Outcome::Refused);
        EXPECT_EQ(a.error, QStringLiteral("waiting for room on %1: %2 processes wait there")
                               .arg(share)
                               .arg(ProcessReaper::kMostLetGoPerMount));
        EXPECT_EQ(a.mount, share);
    }
    EXPECT_EQ(fileReadStandInsHeld(standIn.path()), 1);

    // One more waits most of its bound; then a place frees there.
    ask(QStringLiteral("held-late.wav"), kBoundMs);
    ASSERT_TRUE(waitUntil([&] { return files->waitingForRoom() == 1; }, 30000));
    reaper.clock().advance(kBoundMs - 1000);
    ::kill(pid_t(heldPids.first()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return fileReadStandInsHeld(standIn.path()) == 2; }, 20000));
    EXPECT_EQ(files->waitingForRoom(), 0);
    EXPECT_EQ(reaper.processesOn(share), ProcessReaper::kMostLetGoPerMount);
    // Its time runs from the moment it went on.
    reaper.clock().advance(kBoundMs - 1);
    spinFor(50);
    EXPECT_FALSE(answers.contains(QStringLiteral("held-late.wav")));
    reaper.clock().advance(1);
    ASSERT_TRUE(waitUntil([&] { return answers.contains(QStringLiteral("held-late.wav")); }));
    const Answer late = answers.value(QStringLiteral("held-late.wav"));
    EXPECT_EQ(late.outcome, Outcome::TimedOut);
    EXPECT_EQ(late.error, QStringLiteral("took longer than 10 s"));
    EXPECT_EQ(late.mount, share);
    // The share answers. (The first has ended already: its id may be another's now.)
    for (const qint64 pid : heldPids.mid(1))
        ::kill(pid_t(pid), SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return reaper.letGo() == 0; }, 10000));
}

// One share bind-mounted at four places is one share: the reads held there,
// by whichever name, come to its bound once in all, not once per name, and
// what comes after is refused naming the mount point it was asked by. The
// station-wide bound stays far off: a file of another share, and a local
// file, are read meanwhile.
TEST_F(FileServiceTest, OneShareReachedByFourNamesHoldsNoMoreThanItsBoundInAll) {
    useStandIn(SIGTERM);
    QByteArray table = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    QStringList names;
    for (int m = 0; m < 4; ++m) {
        names << dir.filePath(QStringLiteral("bound%1").arg(m));
        ASSERT_TRUE(QDir().mkpath(names.last()));
        table += QByteArray::number(40 + m) + " 22 0:50 /media " + QFile::encodeName(names.last()) +
                 " rw - cifs //nas/media rw\n";
    }
    const QString other = dir.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    table += "50 22 0:51 / " + QFile::encodeName(other) + " rw - cifs //nas/other rw\n";
    ProcessReaper& reaper = files->reaper();
    reaper.setMountTable(write(QStringLiteral("mountinfo"), table));
    reaper.clock().freeze();

    constexpr int kPerName = ProcessReaper::kMostLetGoPerMount;
    QList<Answer> answers;
    for (int i = 0; i < kPerName; ++i)
        for (const QString& name : std::as_const(names))
            files->read(QDir(name).filePath(QStringLiteral("stuck%1.wav").arg(i)), 1024, 300, &context,
                        [&](const Answer& a) { answers << a; });
    // Each time every process at work has hung, their time runs out.
    int most = 0;
    const bool settled = waitUntil(
        [&] {
            most = std::max(most, reaper.processesOn(names.first()));
            if (files->running() > 0 && fileReadStandInsHeld(standIn.path()) == files->processesStarted())
                reaper.clock().advance(300);
            return answers.size() == kPerName * names.size() && reaper.ending() == 0;
        },
        120000);
    ASSERT_TRUE(settled) << answers.size() << " answered, " << reaper.ending() << " ending";
    EXPECT_LE(most, ProcessReaper::kMostLetGoPerMount);
    for (const QString& name : std::as_const(names))
        EXPECT_EQ(reaper.letGoOn(name), ProcessReaper::kMostLetGoPerMount) << name.toStdString();
    EXPECT_EQ(reaper.letGo(), ProcessReaper::kMostLetGoPerMount);
    EXPECT_FALSE(files->stuck());
    int refused = 0;
    for (const Answer& a : std::as_const(answers)) {
        if (a.outcome == Outcome::TimedOut)
            continue;
        ++refused;
        EXPECT_EQ(a.outcome, Outcome::Refused);
        EXPECT_TRUE(std::any_of(names.cbegin(), names.cend(), [&](const QString& name) {
            return a.error.startsWith(
                QStringLiteral("the files on %1 do not answer: %2 processes wait on them")
                    .arg(name)
                    .arg(ProcessReaper::kMostLetGoPerMount));
        })) << a.error.toStdString();
    }
    // Those held, each of which ran out of time there; all others refused.
    EXPECT_EQ(refused, kPerName * int(names.size()) - ProcessReaper::kMostLetGoPerMount);

    // Another share and the local disk are read as ever.
    files->setProgram(FileService::defaultProgram());
    const QString local = write(QStringLiteral("local.wav"), "local");
    const QString elsewhere = write(QStringLiteral("other/song.wav"), "other");
    EXPECT_EQ(read(local, 1024).bytes, QByteArray("local"));
    EXPECT_EQ(read(elsewhere, 1024).bytes, QByteArray("other"));
}

// The mount table gives each mount's point and its file system's device;
// the mount that holds a path is string work on the path against it: the
// longest mount point that is the path or a folder on its way.
TEST(ProcessReaperTest, TheMountOfAPathIsTheLongestMountPointOnItsWay) {
    const std::vector<mountwalk::Mount> mounts =
        mountwalk::mounts("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                          "40 22 0:50 / /mnt/media rw - cifs //nas/media rw\n"
                          "41 40 0:51 / /mnt/media/live rw - cifs //nas/live rw\n"
                          "42 22 0:52 / /mnt/with\\040blank rw - nfs nas:/b rw\n"
                          "43 22 0:50 /media /srv/bound rw - cifs //nas/media rw\n"
                          "not a line of the table\n");
    std::vector<std::string> points, devices;
    for (const mountwalk::Mount& m : mounts) {
        points.push_back(m.point);
        devices.push_back(m.device);
    }
    EXPECT_EQ(points, (std::vector<std::string>{"/", "/mnt/media", "/mnt/media/live", "/mnt/with blank",
                                                "/srv/bound"}));
    EXPECT_EQ(devices, (std::vector<std::string>{"8:1", "0:50", "0:51", "0:52", "0:50"}));
    struct Case {
        const char* path;
        const char* mount;
    };
    for (const Case& c : {Case{"/mnt/media/a.wav", "/mnt/media"}, Case{"/mnt/media", "/mnt/media"},
                          Case{"/mnt/media/live/b.wav", "/mnt/media/live"}, Case{"/mnt/mediaX/c.wav", "/"},
                          Case{"/mnt/with blank/d", "/mnt/with blank"}, Case{"/home/op/e.wav", "/"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(mountwalk::mountOf(c.path, points), c.mount);
    }
    EXPECT_EQ(mountwalk::mountOf("/x", {}), "/");
}

// A share is counted once, by its device, whichever of its mount points a
// process comes by (here bind mounts of one share in a mount table of the
// test's own), and is named by the mount point asked about. A place freed
// on a share that had none is told with every mount point of that share,
// and whatever waits for room hears of every place freed.
TEST(ProcessReaperTest, AShareCountsOnceByEveryNameItIsReachedBy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList names = {QStringLiteral("/mnt/nas"), QStringLiteral("/srv/media"),
                               QStringLiteral("/home/op/media"), QStringLiteral("/mnt/nas/again")};
    QByteArray table = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n31 22 0:51 / /mnt/other rw - nfs nas:/o rw\n";
    for (const QString& name : names)
        table += "40 22 0:50 / " + QFile::encodeName(name) + " rw - cifs //nas/media rw\n";
    QFile f(dir.filePath(QStringLiteral("mountinfo")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(table);
    f.close();
    ProcessReaper reaper;
    reaper.setMountTable(f.fileName());
    EXPECT_EQ(reaper.mountTableArguments(),
              (QStringList{QLatin1String(mountwalk::kMountTableOption), f.fileName()}));
    QList<QStringList> freed;
    int placesFreed = 0;
    QObject::connect(&reaper, &ProcessReaper::freed, [&](const QStringList& mounts) { freed << mounts; });
    QObject::connect(&reaper, &ProcessReaper::placeFreed, [&] { ++placesFreed; });

    // Two by each name: the share is full.
    QList<quint64> works;
    for (int i = 0; i < ProcessReaper::kMostLetGoPerMount; ++i)
        works << reaper.startWork({names.at(i % names.size()) + QStringLiteral("/song%1.wav").arg(i)});
    for (const QString& name : names) {
        EXPECT_EQ(reaper.processesOn(name), ProcessReaper::kMostLetGoPerMount) << name.toStdString();
        EXPECT_FALSE(reaper.roomFor({name + QStringLiteral("/x.wav")})) << name.toStdString();
        EXPECT_FALSE(reaper.hasRoomOn(name)) << name.toStdString();
    }
    EXPECT_EQ(reaper.waitingForRoom(names.at(2)),
              QStringLiteral("waiting for room on /home/op/media: 8 processes wait there"));
    // Another share, and the local disk, have room.
    EXPECT_TRUE(reaper.roomFor({QStringLiteral("/mnt/other/a.wav"), QStringLiteral("/home/op/b.wav")}));
    // A process that stands there already may say it by another name.
    const quint64 walking = reaper.startWork({QStringLiteral("/home/op/list.m3u")});
    EXPECT_EQ(reaper.noRoomOn(walking, {QStringLiteral("/"), names.at(3)}), names.at(3));
    EXPECT_TRUE(reaper.roomOn(works.first(), {names.at(1)}));
    reaper.standOn(works.first(), {names.at(1)});
    EXPECT_EQ(reaper.processesOn(names.at(0)), ProcessReaper::kMostLetGoPerMount);
    spinFor(20);
    EXPECT_TRUE(freed.isEmpty());
    EXPECT_EQ(placesFreed, 0);

    // A place frees: told once, with every name of the share.
    reaper.stopWork(works.takeLast());
    EXPECT_TRUE(reaper.roomOn(walking, {names.at(3)}));
    ASSERT_TRUE(waitUntil([&] { return placesFreed == 1; }));
    ASSERT_EQ(freed.size(), 1);
    QStringList all = names;
    all.sort();
    QStringList told = freed.front();
    told.sort();
    EXPECT_EQ(told, all);
    // A place freed on a share that had room wakes what waits, and no more.
    reaper.stopWork(walking);
    ASSERT_TRUE(waitUntil([&] { return placesFreed == 2; }));
    EXPECT_EQ(freed.size(), 1);
    for (const quint64 work : std::as_const(works))
        reaper.stopWork(work);
}

// Not a test of its own: a program whose reaper has let go of one process
// the kernel holds and is ending another when it goes, and which then ends
// with both still held. Run by the test below.
TEST(ProcessReaperExitChild, DISABLED_Run) {
    if (!qEnvironmentVariableIsSet("LUMAROTH_REAPER_EXIT_CHILD"))
        GTEST_SKIP() << "runs only as the child of a reaper test";
    auto reaper = std::make_unique<ProcessReaper>();
    reaper->setEndSignal(SIGTERM);
    QProcess* letGo = heldShell();
    ASSERT_NE(letGo, nullptr);
    std::printf("held %lld\n", qint64(letGo->processId()));
    ASSERT_TRUE(reaper->end(letGo, {QStringLiteral("/mnt/share/a.wav")}, QStringLiteral("file reading")));
    ASSERT_TRUE(waitUntil([&] { return reaper->letGo() == 1; }, ProcessReaper::kEndGraceMs + 20000));
    QProcess* ending = heldShell();
    ASSERT_NE(ending, nullptr);
    std::printf("held %lld\n", qint64(ending->processId()));
    std::fflush(stdout);
    ASSERT_TRUE(reaper->end(ending, {QStringLiteral("/mnt/share/b.wav")}, QStringLiteral("drawing")));
    reaper.reset();
}

// A program ends at once, and cleanly, though processes it ended are still
// held in the kernel: they are left behind on purpose, still listed, never
// lost memory (which a leak check at the end would report, slowly, for
// every such process and all its parts).
TEST(ProcessReaperTest, AProgramEndsCleanlyWithProcessesTheKernelStillHolds) {
#if !LUMAROTH_LEAK_CHECKER
    GTEST_SKIP() << "built without a leak checker: nothing would say memory was lost";
#endif
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMAROTH_REAPER_EXIT_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("GTEST_FILTER"), QStringLiteral("ProcessReaperExitChild.DISABLED_Run"));
    env.insert(QStringLiteral("GTEST_ALSO_RUN_DISABLED_TESTS"), QStringLiteral("1"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool ended = waitUntil([&] { return child.state() == QProcess::NotRunning; }, 60000);
    if (!ended) {
        child.kill();
        child.waitForFinished(10000);
    }
    const QByteArray out = child.readAllStandardOutput();
    const QByteArray errors = child.readAllStandardError();
    // The shells it left behind end now, as held processes do once their share answers.
    int held = 0;
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("held ")) {
            ::kill(pid_t(line.mid(5).toLongLong()), SIGKILL);
            ++held;
        }
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(held, 2) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << errors.right(4000).toStdString();
    EXPECT_FALSE(errors.contains("LeakSanitizer")) << errors.right(4000).toStdString();
}

// Without its program the service cannot read: every request says why.
TEST_F(FileServiceTest, AMissingOrUnstartableProgramRefusesEveryRequest) {
    const QString good = write(QStringLiteral("good.txt"), "good");
    ASSERT_TRUE(standIn.isValid());
    const QString garbage = standIn.filePath(QStringLiteral("garbage"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64, '\x7f'));
    }
    ASSERT_TRUE(QFile::setPermissions(garbage, QFile::ReadOwner | QFile::ExeOwner));
    const QString missing = standIn.filePath(QStringLiteral("nowhere/lumaroth-fileread"));
    struct Case {
        const char* name;
        QString program;
        QString startsWith;
    };
    for (const Case& c :
         {Case{"missing", missing, QStringLiteral("the file-reading program is missing: ") + missing},
          Case{"no program", garbage,
               QStringLiteral("the file-reading program could not be started: ") + garbage}}) {
        SCOPED_TRACE(c.name);
        files->setProgram(c.program);
        for (int i = 0; i < 2; ++i) {
            const Answer a = read(good, 1024);
            EXPECT_EQ(a.outcome, Outcome::Refused);
            EXPECT_TRUE(a.error.startsWith(c.startsWith)) << a.error.toStdString();
        }
    }
}

// One queue for every asker, each taking its turn: an asker whose files do
// not answer holds up another's request no longer than its own time bound,
// though it asked for more than there are processes.
TEST_F(FileServiceTest, EachAskerTakesItsTurnSoAStuckAskerCostsOthersOnlyItsBound) {
    useStandIn();
    constexpr int kBoundMs = 1000;
    constexpr int kStuck = FileService::kProcesses + 2;
    QObject stuckAsker, otherAsker;
    QStringList order;
    for (int i = 0; i < kStuck; ++i)
        files->read(dir.filePath(QStringLiteral("slow%1.wav").arg(i)), 1024, kBoundMs, &stuckAsker,
                    [&order, i](const Answer& a) {
                        EXPECT_EQ(a.outcome, Outcome::TimedOut);
                        order << QStringLiteral("slow%1").arg(i);
                    });
    ASSERT_TRUE(waitUntil([&] { return files->running() == FileService::kProcesses; }));
    const QString good = write(QStringLiteral("good.txt"), "good");
    QElapsedTimer clock;
    clock.start();
    qint64 waited = -1;
    files->read(good, 1024, 10000, &otherAsker, [&](const Answer& a) {
        EXPECT_EQ(a.bytes, QByteArray("good"));
        waited = clock.elapsed();
        order << QStringLiteral("good");
    });
    ASSERT_TRUE(waitUntil([&] { return order.size() == kStuck + 1; }, 3 * kBoundMs + 20000));
    // It took the first place that came free, before the stuck asker's
    // requests beyond the places had theirs.
    const qsizetype at = order.indexOf(QStringLiteral("good"));
    EXPECT_GE(at, 1) << order.join(QLatin1Char(' ')).toStdString();
    EXPECT_LE(at, FileService::kProcesses) << order.join(QLatin1Char(' ')).toStdString();
    EXPECT_GT(order.indexOf(QStringLiteral("slow%1").arg(kStuck - 1)), at);
    EXPECT_LT(waited, 2 * kBoundMs);
}

// A request dropped, or whose context has gone, is never answered; a
// process at work on it is killed.
TEST_F(FileServiceTest, ADroppedRequestIsNeverAnsweredAndItsProcessEnds) {
    useStandIn();
    for (const bool byContext : {false, true}) {
        SCOPED_TRACE(byContext ? "context gone" : "dropped");
        auto asker = std::make_unique<QObject>();
        int answers = 0;
        QList<quint64> tickets;
        // More than there are places: some run, the others wait.
        for (int i = 0; i < FileService::kProcesses + 2; ++i)
            tickets << files->read(dir.filePath(QStringLiteral("slow%1.wav").arg(i)), 1024, 60000,
                                   asker.get(), [&](const Answer&) { ++answers; });
        ASSERT_TRUE(waitUntil([&] { return files->running() == FileService::kProcesses; }));
        ASSERT_TRUE(waitUntil([&] { return fileReadChildPids().size() == FileService::kProcesses; }));
        if (byContext) {
            asker.reset();
        } else {
            for (const quint64 t : std::as_const(tickets))
                files->drop(t);
        }
        EXPECT_EQ(files->pending(), 0);
        EXPECT_TRUE(waitUntil([&] { return fileReadChildPids().isEmpty(); }));
        EXPECT_TRUE(waitUntil([&] { return files->processesEnding() == 0; }));
        spinFor(100);
        EXPECT_EQ(answers, 0);
        EXPECT_EQ(files->processesStarted(), (byContext ? 2 : 1) * FileService::kProcesses);
    }
}

// The service's end kills its processes and waits no longer than its
// deadline for one the kernel holds; that one is reaped once it ends.
TEST_F(FileServiceTest, ItsEndDoesNotWaitForAProcessTheKernelHolds) {
    useStandIn(SIGTERM);
    int answers = 0;
    files->read(dir.filePath(QStringLiteral("stuck.wav")), 1024, 60000, &context,
                [&](const Answer&) { ++answers; });
    files->read(dir.filePath(QStringLiteral("slow.wav")), 1024, 60000, &context,
                [&](const Answer&) { ++answers; });
    ASSERT_TRUE(waitUntil([&] { return fileReadStandInsHeld(standIn.path()) == 2; }));
    QElapsedTimer clock;
    clock.start();
    files.reset();
    EXPECT_LT(clock.elapsed(), ProcessReaper::kEndWaitMs + 1000);
    EXPECT_EQ(answers, 0);
    // The one that ended on its kill is gone; the one the kernel holds is not.
    EXPECT_TRUE(waitUntil([] { return fileReadChildPids().size() == 1; }));
    killFileReadChildren();
    EXPECT_TRUE(waitUntil([] { return fileReadChildPids().isEmpty(); }, 10000));
}

// What "Load Different Picture" asks: whether the drawings folder (made
// where missing) holds the chosen file, a copy of it or another file of its
// name; and a copy that takes the target's place only once it is whole. A
// source past its bound, or gone, leaves the target as it was and nothing
// beside it; a copy over a file keeps that file's mode.
TEST_F(FileServiceTest, APlaceSaysWhatTheTargetIsAndACopyTakesItsPlaceOnlyWhenWhole) {
    const QString folder = dir.filePath(QStringLiteral("drawings/plans"));
    const QString target = QDir(folder).filePath(QStringLiteral("ground.png"));
    const QByteArray picture = randomBytes(200000);
    const QString chosen = write(QStringLiteral("ground.png"), picture);
    auto wait = [&](auto ask) {
        Answer got;
        int answers = 0;
        ask([&](const Answer& a) {
            got = a;
            ++answers;
        });
        EXPECT_TRUE(waitUntil([&] { return answers > 0; }, 20000));
        return got;
    };
    auto place = [&](const QString& from, const QString& folderToMake) {
        return wait([&](FileService::Done done) {
            files->place(from, folderToMake, QDir(folderToMake).filePath(QStringLiteral("ground.png")), 10000,
                         &context, std::move(done));
        });
    };
    auto copy = [&](const QString& from, qint64 most) {
        return wait([&](FileService::Done done) {
            files->copy(from, target, most, 10000, &context, std::move(done));
        });
    };
    auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    auto folderHolds = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System); };

    Answer a = place(chosen, folder);
    ASSERT_EQ(a.outcome, Outcome::Done) << a.error.toStdString();
    EXPECT_EQ(a.place, Answer::Place::Free);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    a = copy(chosen, 1 << 20);
    ASSERT_EQ(a.outcome, Outcome::Done) << a.error.toStdString();
    EXPECT_EQ(bytesOf(target), picture);
    EXPECT_EQ(place(chosen, folder).place, Answer::Place::SameBytes);
    EXPECT_EQ(place(target, folder).place, Answer::Place::Chosen);
    const QByteArray other = randomBytes(1000);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
    const QString otherPicture = write(QStringLiteral("elsewhere/ground.png"), other);
    EXPECT_EQ(place(otherPicture, folder).place, Answer::Place::Different);

    // Grown past its bound, gone: the target stays whole, and alone.
    a = copy(chosen, picture.size() - 1);
    EXPECT_EQ(a.outcome, Outcome::Failed);
    EXPECT_TRUE(a.more);
    a = copy(dir.filePath(QStringLiteral("gone.png")), 1 << 20);
    EXPECT_EQ(a.outcome, Outcome::Missing);
    EXPECT_EQ(bytesOf(target), picture);
    EXPECT_EQ(folderHolds(), QStringList{QStringLiteral("ground.png")});

    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    a = copy(otherPicture, 1 << 20);
    ASSERT_EQ(a.outcome, Outcome::Done) << a.error.toStdString();
    EXPECT_EQ(bytesOf(target), other);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folderHolds(), QStringList{QStringLiteral("ground.png")});

    // A folder that cannot be made: a file stands in its way.
    a = place(chosen, QDir(target).filePath(QStringLiteral("sub")));
    EXPECT_EQ(a.outcome, Outcome::Failed);
    EXPECT_EQ(a.error, QStringLiteral("Not a directory"));
}

// The process keeps none of the station's descriptors (a library's opened
// without close-on-exec), and leaves the processor to the station first.
// Seen while it waits for the station to take the file it has read.
TEST_F(FileServiceTest, TheProcessKeepsNoDescriptorOfTheStationAndRunsNicer) {
    const QString marker = write(QStringLiteral("station.db"), "station's own");
    const int inherited = ::open(QFile::encodeName(marker).constData(), O_RDONLY);
    ASSERT_GE(inherited, 0);
    const QString big = write(QStringLiteral("big.bin"), QByteArray(4 << 20, 'x'));
    QProcess p;
    p.start(FileService::defaultProgram(),
            {QLatin1String(fileread::kReadOperation), big, QString::number(4 << 20), QStringLiteral("0")});
    ASSERT_TRUE(p.waitForStarted());
    // The word to go on, at each mount on the file's way.
    p.write(QByteArray(8, fileread::kGo));
    ASSERT_TRUE(p.waitForBytesWritten());
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(p.processId()));
    auto targets = [&] {
        QStringList out;
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            out << QFileInfo(fds.filePath(fd)).symLinkTarget();
        return out;
    };
    // Nothing reads its output while the event loop does not run: it stays,
    // holding the file it reads.
    QDeadlineTimer deadline(10000);
    while (!targets().contains(big) && !deadline.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(targets().contains(big)) << targets().join(' ').toStdString();
    EXPECT_FALSE(targets().contains(marker)) << targets().join(' ').toStdString();
    auto niceOf = [](qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return -100;
        const QByteArray text = stat.readAll();
        // Fields after the name: the state is the 3rd, the nice value the 19th.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 16 ? fields.at(16).toInt() : -100;
    };
    EXPECT_EQ(niceOf(p.processId()),
              std::min(19, niceOf(QCoreApplication::applicationPid()) + fileread::kNice));
    ::close(inherited);
    p.kill();
    p.waitForFinished();
}

// A burst of reads, each answered once with its own file's bytes, while the
// askers' callbacks ask for more and turn the event loop (as a trace line
// does): a process started meanwhile must never be taken for the one whose
// answer was just handed out.
TEST_F(FileServiceTest, ABurstOfReadsIsAnsweredOnceEachWithItsOwnBytesWhileCallbacksTurnTheLoop) {
    constexpr int kFiles = 40;
    constexpr int kFirst = 300;
    constexpr int kMore = 100; // asked from within the callbacks
    QStringList paths;
    QList<QByteArray> contents;
    for (int i = 0; i < kFiles; ++i) {
        contents.append(QByteArray::number(i) + ':' + randomBytes(64 + i));
        paths.append(write(QStringLiteral("f%1").arg(i), contents.last()));
    }
    QHash<quint64, int> fileOf; // by ticket
    QHash<quint64, int> answers;
    QStringList faults;
    int asked = 0;
    std::function<void()> ask = [&] {
        const int i = asked++ % kFiles;
        auto ticket = std::make_shared<quint64>(0);
        *ticket = files->read(paths.at(i), 4096, 30000, &context, [&, i, ticket](const Answer& a) {
            ++answers[*ticket];
            if (a.outcome != Outcome::Done)
                faults << QStringLiteral("%1: %2").arg(paths.at(i), a.error);
            else if (a.bytes != contents.at(i))
                faults << paths.at(i) + QStringLiteral(": another file's bytes");
            // A callback that traces line after line turns the loop as
            // often: here until the process that answered has ended.
            const QDeadlineTimer turns(500);
            do
                QCoreApplication::processEvents();
            while (files->processesEnding() > 0 && !turns.hasExpired());
            QCoreApplication::processEvents();
            if (asked < kFirst + kMore)
                ask();
        });
        fileOf.insert(*ticket, i);
    };
    for (int i = 0; i < kFirst; ++i)
        ask();
    ASSERT_TRUE(waitUntil([&] { return answers.size() == kFirst + kMore; }, 240000))
        << answers.size() << " answered; " << faults.join(QLatin1String("; ")).left(2000).toStdString();
    spinFor(50);
    EXPECT_TRUE(faults.isEmpty()) << faults.size()
                                  << " wrong: " << faults.join(QLatin1String("; ")).left(2000).toStdString();
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << "ticket " << it.key() << " answered " << it.value() << " times";
    EXPECT_EQ(files->pending(), 0);
}
