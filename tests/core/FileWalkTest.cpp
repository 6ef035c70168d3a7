#include "core/FileService.h"
#include "fileread/MountWalk.h"
#include "support/DeepFolders.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

// The walk that the file-reading and drawing programs make of a path before
// they read it: a name at a time, as the kernel walks it, each mount said
// before the look that touches it, and the file read the one walked.

namespace {

std::string text(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QByteArray bytesOf(int fd) {
    QByteArray out;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0)
            return out;
        out.append(chunk, got);
    }
}

// What a walk said and found, and what its file holds, read as the programs read it.
struct Walked {
    std::vector<std::string> said; // the mounts told, in order
    mountwalk::Walk walk;
    QByteArray bytes;
};

Walked walkAndRead(const QString& path, const std::string& table,
                   const std::function<void(const std::string& mount)>& meanwhile = {}) {
    Walked w;
    const auto points = mountwalk::mountPoints(table);
    w.walk = mountwalk::walk(text(path), points, [&](const std::string& mount) {
        w.said.push_back(mount);
        if (meanwhile)
            meanwhile(mount);
        return true;
    });
    if (w.walk.error == 0) {
        const int fd = mountwalk::openReached(w.walk);
        if (fd >= 0) {
            w.bytes = bytesOf(fd);
            ::close(fd);
        }
    }
    return w;
}

class FileWalkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString write(const QString& name, const QByteArray& bytes) {
        return writeFileIn(dir.path(), name, bytes);
    }
    void link(const QString& target, const QString& name) {
        ASSERT_EQ(::symlink(text(target).c_str(), text(dir.filePath(name)).c_str()), 0) << name.toStdString();
    }
    // A mount table of the test's own: the root, and each of `mounts`.
    static std::string tableOf(const QStringList& mounts) {
        std::string table = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
        int id = 40;
        for (const QString& mount : mounts) {
            // The table escapes blanks in octal.
            std::string point;
            for (const char c : text(mount))
                point += c == ' ' ? std::string("\\040") : std::string(1, c);
            table += std::to_string(id++) + " 22 0:50 / " + point + " rw - cifs //nas/share rw\n";
        }
        return table;
    }

    QTemporaryDir dir;
};

// A working folder of a test's own, given back when the test ends however it ends.
class WorkingFolder {
public:
    explicit WorkingFolder(const QString& folder) : m_before(QDir::currentPath()) {
        m_entered = QDir::setCurrent(folder);
    }
    ~WorkingFolder() { QDir::setCurrent(m_before); }
    bool entered() const { return m_entered; }

private:
    QString m_before;
    bool m_entered = false;
};

} // namespace

// What the walk does as the kernel does: links followed where they stand,
// ".." from the folder really reached, at most 40 links, a path from the
// working folder, /proc/self/root, a mount named with a blank; and a name
// with a slash after it is a folder or "Not a directory". Each mount is said
// before the first look at a name on it.
TEST_F(FileWalkTest, APathIsWalkedAsTheKernelWalksIt) {
    const QString share = dir.filePath(QStringLiteral("share"));
    const QString blank = dir.filePath(QStringLiteral("with blank"));
    const QString data = dir.filePath(QStringLiteral("data"));
    write(QStringLiteral("share/media/song.wav"), "song on the share");
    write(QStringLiteral("share/x.wav"), "x on the share");
    write(QStringLiteral("with blank/b.wav"), "b");
    write(QStringLiteral("data/x.wav"), "x on the local disk");
    write(QStringLiteral("data/local.wav"), "local");
    link(share + QStringLiteral("/media"), QStringLiteral("data/media"));
    link(share + QStringLiteral("/media/song.wav"), QStringLiteral("data/song.wav"));
    link(QStringLiteral("loopB"), QStringLiteral("data/loopA"));
    link(QStringLiteral("loopA"), QStringLiteral("data/loopB"));
    // l0 -> l1 -> ... -> l40 -> local.wav: forty links from l1, one more from l0.
    for (int i = 0; i < mountwalk::kMostLinks; ++i)
        link(QStringLiteral("l%1").arg(i + 1), QStringLiteral("data/l%1").arg(i));
    link(QStringLiteral("local.wav"), QStringLiteral("data/l%1").arg(mountwalk::kMostLinks));
    const std::string table = tableOf({share, blank});
    const std::string root = "/";

    struct Case {
        const char* name;
        QString path;
        QString reached; // the path as the kernel reaches it
        int error;
        std::vector<std::string> said;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"a linked folder",
         data + QStringLiteral("/media/song.wav"),
         share + QStringLiteral("/media/song.wav"),
         0,
         {root, text(share)},
         "song on the share"},
        {"a linked file",
         data + QStringLiteral("/song.wav"),
         share + QStringLiteral("/media/song.wav"),
         0,
         {root, text(share)},
         "song on the share"},
        {"\"..\" after a linked folder",
         data + QStringLiteral("/media/../x.wav"),
         share + QStringLiteral("/x.wav"),
         0,
         {root, text(share)},
         "x on the share"},
        {"\"..\" out of the share",
         share + QStringLiteral("/../data/local.wav"),
         data + QStringLiteral("/local.wav"),
         0,
         {root, text(share), root},
         "local"},
        {"a mount named with a blank",
         blank + QStringLiteral("/b.wav"),
         blank + QStringLiteral("/b.wav"),
         0,
         {root, text(blank)},
         "b"},
        {"through /proc/self/root",
         QStringLiteral("/proc/self/root") + data + QStringLiteral("/local.wav"),
         data + QStringLiteral("/local.wav"),
         0,
         {root},
         "local"},
        {"forty links",
         data + QStringLiteral("/l1"),
         data + QStringLiteral("/local.wav"),
         0,
         {root},
         "local"},
        {"forty-one links", data + QStringLiteral("/l0"), {}, ELOOP, {root}, {}},
        {"a loop", data + QStringLiteral("/loopA"), {}, ELOOP, {root}, {}},
        {"a file with a slash after it", data + QStringLiteral("/x.wav/"), {}, ENOTDIR, {root}, {}},
        {"a file with \"/.\" after it", data + QStringLiteral("/x.wav/."), {}, ENOTDIR, {root}, {}},
        {"a file on the way", data + QStringLiteral("/x.wav/y.wav"), {}, ENOTDIR, {root}, {}},
        {"a linked folder with a slash after it",
         data + QStringLiteral("/media/"),
         share + QStringLiteral("/media"),
         0,
         {root, text(share)},
         {}},
        {"a missing folder", data + QStringLiteral("/none/x.wav"), {}, ENOENT, {root}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The kernel itself, given the path whole, agrees.
        const int kernel = ::open(text(c.path).c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(kernel < 0 ? errno : 0, c.error);
        if (kernel >= 0)
            ::close(kernel);
        const Walked w = walkAndRead(c.path, table);
        EXPECT_EQ(w.walk.error, c.error) << std::strerror(w.walk.error);
        EXPECT_FALSE(w.walk.refused);
        EXPECT_EQ(w.said, c.said);
        EXPECT_EQ(w.bytes, c.bytes);
        if (c.error != 0)
            continue;
        EXPECT_EQ(w.walk.path, text(c.reached));
        EXPECT_EQ(w.walk.mount, w.said.back());
        // What it holds is what it reached, whatever its name.
        struct stat held {
        }, named{};
        ASSERT_EQ(::fstat(w.walk.reached.get(), &held), 0);
        ASSERT_EQ(::stat(text(c.reached).c_str(), &named), 0);
        EXPECT_EQ(held.st_ino, named.st_ino);
    }

    // From the working folder: the walk starts there, on its mount.
    WorkingFolder in(share + QStringLiteral("/media"));
    ASSERT_TRUE(in.entered());
    for (const auto& [path, reached, bytes] :
         {std::tuple{"song.wav", share + QStringLiteral("/media/song.wav"), QByteArray("song on the share")},
          std::tuple{"../../data/local.wav", data + QStringLiteral("/local.wav"), QByteArray("local")}}) {
        SCOPED_TRACE(path);
        const Walked w = walkAndRead(QString::fromUtf8(path), table);
        EXPECT_EQ(w.walk.error, 0) << std::strerror(w.walk.error);
        EXPECT_EQ(w.said.front(), text(share));
        EXPECT_EQ(w.walk.path, text(reached));
        EXPECT_EQ(w.bytes, bytes);
    }
}

// A folder swapped for a link into another share while the walk goes on:
// once passed, the walk holds the folder it reached and reads the file
// there, charged to where that lies; not yet reached, the link is followed
// where it now stands, its mount said before the look. A file swapped for a
// link once walked is not read through it.
TEST_F(FileWalkTest, TheFileReadIsTheFileWalkedWhateverIsSwappedMeanwhile) {
    const QString share = dir.filePath(QStringLiteral("share"));
    const QString media = dir.filePath(QStringLiteral("data/media"));
    // A stick mounted in the local media folder, and a folder of that name on the share.
    const QString stick = media + QStringLiteral("/stick");
    write(QStringLiteral("data/media/stick/x.wav"), "x on the stick");
    write(QStringLiteral("share/stick/x.wav"), "x on the share");
    const std::string table = tableOf({share, stick});
    const QString path = stick + QStringLiteral("/x.wav");
    bool swapped = false;
    auto swapWhenTold = [&](const std::string& when) {
        return [&, when](const std::string& mount) {
            if (swapped || mount != when)
                return;
            swapped = QFile::rename(media, media + QStringLiteral(".away")) && QFile::link(share, media);
        };
    };
    auto swapBack = [&] {
        ASSERT_TRUE(QFile::remove(media) && QFile::rename(media + QStringLiteral(".away"), media));
        swapped = false;
    };

    // Swapped once the walk has passed the media folder (it goes to the stick's mount).
    Walked w = walkAndRead(path, table, swapWhenTold(text(stick)));
    ASSERT_TRUE(swapped);
    EXPECT_EQ(w.walk.error, 0) << std::strerror(w.walk.error);
    EXPECT_EQ(w.said, (std::vector<std::string>{"/", text(stick)}));
    EXPECT_EQ(w.walk.mount, text(stick));
    EXPECT_EQ(w.bytes, QByteArray("x on the stick"));
    swapBack();

    // Swapped before the walk looks at anything: the link is followed, and the share said first.
    w = walkAndRead(path, table, swapWhenTold("/"));
    ASSERT_TRUE(swapped);
    EXPECT_EQ(w.walk.error, 0) << std::strerror(w.walk.error);
    EXPECT_EQ(w.said, (std::vector<std::string>{"/", text(share)}));
    EXPECT_EQ(w.walk.path, text(share + QStringLiteral("/stick/x.wav")));
    EXPECT_EQ(w.bytes, QByteArray("x on the share"));
    swapBack();

    // The file itself swapped for a link once walked: not opened through the link.
    const auto points = mountwalk::mountPoints(table);
    const mountwalk::Walk walked =
        mountwalk::walk(text(path), points, [](const std::string&) { return true; });
    ASSERT_EQ(walked.error, 0);
    struct stat before {};
    ASSERT_EQ(::fstat(walked.reached.get(), &before), 0);
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".away")) &&
                QFile::link(share + QStringLiteral("/stick/x.wav"), path));
    errno = 0;
    EXPECT_EQ(mountwalk::openReached(walked), -1);
    EXPECT_EQ(errno, ELOOP);
    struct stat held {};
    ASSERT_EQ(::fstat(walked.reached.get(), &held), 0);
    EXPECT_EQ(held.st_ino, before.st_ino);
}

// A refusal at a mount stops the walk before it looks there.
TEST_F(FileWalkTest, AMountRefusedIsNotLookedAt) {
    const QString share = dir.filePath(QStringLiteral("share"));
    write(QStringLiteral("share/x.wav"), "x");
    const auto points = mountwalk::mountPoints(tableOf({share}));
    std::vector<std::string> said;
    const mountwalk::Walk w =
        mountwalk::walk(text(share + QStringLiteral("/x.wav")), points, [&](const std::string& mount) {
            said.push_back(mount);
            return mount == "/";
        });
    EXPECT_TRUE(w.refused);
    EXPECT_EQ(said, (std::vector<std::string>{"/", text(share)}));
    EXPECT_FALSE(w.reached.valid());
}

namespace {

// The file service on the real file-reading program, with a mount table of the test's own.
class FileWalkReadTest : public FileWalkTest {
protected:
    void SetUp() override {
        FileWalkTest::SetUp();
        ASSERT_TRUE(QFileInfo(FileService::defaultProgram()).isExecutable()) << "the program is not built";
    }
    void TearDown() override {
        files.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void useMountTable(const std::string& table) {
        files->reaper().setMountTable(write(QStringLiteral("mountinfo"), QByteArray::fromStdString(table)));
    }
    FileService::Answer read(const QString& path, const FileService::ReadOptions& options = {}) {
        FileService::Answer got;
        bool answered = false;
        files->read(
            path, 1 << 20, 20000, &context,
            [&](const FileService::Answer& a) {
                got = a;
                answered = true;
            },
            options);
        EXPECT_TRUE(waitUntil([&] { return answered; }, 40000));
        return got;
    }

    QObject context;
    std::unique_ptr<FileService> files = std::make_unique<FileService>();
};

// The tree goes with the test, however deep: QTemporaryDir cannot remove it.
struct TreeRemover {
    QString base;
    ~TreeRemover() { deepfolders::remove(base, QStringLiteral("tree")); }
};

} // namespace

// A file in a folder deeper than PATH_MAX, reached through links each
// shorter: read whole, and charged to the mount it lies on, never to "/".
TEST_F(FileWalkReadTest, AFileDeeperThanAPathIsReadAndChargedWhereItLies) {
    const TreeRemover remover{dir.path()};
    const auto tree = deepfolders::linkedTree(dir.path(), QStringLiteral("song.wav"), "deep song");
    ASSERT_TRUE(tree.has_value());
    ASSERT_GT(tree->mount.size(), PATH_MAX);
    useMountTable(tableOf({tree->mount}));

    const FileService::Answer a = read(tree->linked);
    ASSERT_EQ(a.outcome, FileService::Answer::Outcome::Done) << a.error.toStdString();
    EXPECT_EQ(a.bytes, QByteArray("deep song"));
    EXPECT_EQ(a.mount, tree->mount);
    // Asked again only if changed, it is looked at where it lies, and as it was.
    ASSERT_TRUE(a.stamp.has_value());
    FileService::ReadOptions ifChanged;
    ifChanged.ifChanged = a.stamp;
    const FileService::Answer again = read(tree->linked, ifChanged);
    EXPECT_EQ(again.outcome, FileService::Answer::Outcome::Unchanged) << again.error.toStdString();
    EXPECT_EQ(again.mount, tree->mount);
}

// A file named with a slash after it is not read: the kernel says it is not a folder.
TEST_F(FileWalkReadTest, AFileWithASlashAfterItIsNotADirectory) {
    const QString file = write(QStringLiteral("data/x.wav"), "x");
    const FileService::Answer a = read(file + QLatin1Char('/'));
    EXPECT_EQ(a.outcome, FileService::Answer::Outcome::Missing);
    EXPECT_EQ(a.error, QStringLiteral("Not a directory"));
    EXPECT_TRUE(a.bytes.isEmpty());
    EXPECT_EQ(read(file).bytes, QByteArray("x"));
}
