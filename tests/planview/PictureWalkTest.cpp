#include "DrawingProcesses.h"

#include "core/ProcessReaper.h"
#include "planview/PictureDrawer.h"
#include "support/DeepFolders.h"
#include "support/StandInPrograms.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <climits>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

// The drawing program walks an icon's path as the kernel does and draws the
// file it walked to: where it lies decides which share it is charged to.

namespace {

QByteArray pngBytes(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PictureWalkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override {
        // The held shells end, as held processes do once their share answers.
        for (const qint64 pid : std::as_const(held))
            ::kill(pid_t(pid), SIGKILL);
        EXPECT_TRUE(waitUntil([&] { return drawer.processesLetGo() == 0; }, 20000));
        deepfolders::remove(dir.path(), QStringLiteral("tree"));
    }

    QString write(const QString& name, const QByteArray& bytes) {
        return writeFileIn(dir.path(), name, bytes);
    }
    // A mount table of the test's own: the root, and `mount`.
    void useMountTable(const QString& mount) {
        drawer.reaper().setMountTable(
            write(QStringLiteral("mountinfo"), "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 0:50 / " +
                                                   QFile::encodeName(mount) + " rw - cifs //nas/icons rw\n"));
    }
    planpicture::Read draw(const QString& path) {
        std::optional<planpicture::Read> got;
        drawer.draw(path, planpicture::Kind::Icon, PictureDrawer::Turn::ViewIcon, &asker,
                    [&](const planpicture::Read& r) { got = r; });
        EXPECT_TRUE(waitUntil([&] { return got.has_value(); }, 60000));
        return got.value_or(planpicture::Read());
    }

    QTemporaryDir dir;
    QObject asker;
    PictureDrawer drawer;
    QList<qint64> held;
};

} // namespace

// An icon in a folder deeper than PATH_MAX, reached through links each
// shorter, is drawn, and charged to the mount it lies on: while that share
// holds its bound of processes the icon is refused as stuck there, and an
// icon of the local disk is drawn all the same.
TEST_F(PictureWalkTest, AnIconDeeperThanAPathIsDrawnAndChargedWhereItLies) {
    // However busy the machine, these icons are drawn: where they are charged is the point here.
    drawer.setTimeLimitMs(planpicture::Kind::Icon, 20000);
    const QByteArray png = pngBytes(8, 6);
    const auto tree = deepfolders::linkedTree(dir.path(), QStringLiteral("lamp.png"), png);
    ASSERT_TRUE(tree.has_value());
    ASSERT_GT(tree->mount.size(), PATH_MAX);
    useMountTable(tree->mount);
    const QString local = write(QStringLiteral("local.png"), png);

    const planpicture::Read drawn = draw(tree->linked);
    EXPECT_TRUE(drawn.ok()) << drawn.error.toStdString();
    EXPECT_EQ(drawn.image.size(), QSize(8, 6));
    ASSERT_TRUE(drawn.stamp.has_value());
    EXPECT_EQ(drawn.stamp->bytes, png.size());

    ProcessReaper& reaper = drawer.reaper();
    reaper.setEndSignal(SIGTERM);
    for (int i = 0; i < ProcessReaper::kMostLetGoPerMount; ++i) {
        QProcess* process = heldShell();
        ASSERT_NE(process, nullptr);
        held << process->processId();
        ASSERT_TRUE(reaper.end(process, {tree->folder + QStringLiteral("/held%1.png").arg(i)},
                               QStringLiteral("drawing")));
    }
    ASSERT_TRUE(waitUntil([&] { return reaper.letGoOn(tree->mount) == ProcessReaper::kMostLetGoPerMount; },
                          ProcessReaper::kEndGraceMs + 20000));
    EXPECT_EQ(reaper.letGoOn(QStringLiteral("/")), 0);

    const planpicture::Read stuck = draw(tree->linked);
    EXPECT_FALSE(stuck.ok());
    EXPECT_TRUE(stuck.stuck);
    EXPECT_EQ(stuck.stuckOn, tree->mount);
    // The refusal names the mount cut to what a line shows.
    EXPECT_TRUE(
        stuck.error.startsWith(QStringLiteral("drawing is stuck: the files on ") + tree->mount.left(100)))
        << stuck.error.left(300).toStdString();
    EXPECT_TRUE(stuck.error.contains(QStringLiteral(" do not answer")))
        << stuck.error.left(300).toStdString();
    const planpicture::Read elsewhere = draw(local);
    EXPECT_TRUE(elsewhere.ok()) << elsewhere.error.toStdString();
}

// What the walk does not reach is said as the kernel says it; a file named
// with a slash after it is not a folder, and is not drawn.
TEST_F(PictureWalkTest, AnIconTheWalkDoesNotReachSaysWhyAsTheKernelDoes) {
    drawer.setTimeLimitMs(planpicture::Kind::Icon, 20000);
    const QByteArray png = pngBytes(5, 4);
    const QString icon = write(QStringLiteral("icons/lamp.png"), png);
    ASSERT_TRUE(QFile::link(icon, dir.filePath(QStringLiteral("icons/linked.png"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("loopB.png"), dir.filePath(QStringLiteral("icons/loopA.png"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("loopA.png"), dir.filePath(QStringLiteral("icons/loopB.png"))));
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("icons"))).constData(), &folder), 0);
    struct Case {
        const char* name;
        QString path;
        const char* error; // none: drawn
        qint64 stampBytes; // -1: not looked at
    };
    const Case cases[] = {
        {"a linked icon", dir.filePath(QStringLiteral("icons/linked.png")), "", png.size()},
        {"a slash after it", icon + QLatin1Char('/'), "Not a directory", -1},
        {"missing", dir.filePath(QStringLiteral("icons/none.png")), "no such file", -1},
        {"a loop of links", dir.filePath(QStringLiteral("icons/loopA.png")),
         "Too many levels of symbolic links", -1},
        {"a folder", dir.filePath(QStringLiteral("icons")), "not a plain file", folder.st_size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const planpicture::Read r = draw(c.path);
        EXPECT_EQ(r.error, QLatin1String(c.error));
        EXPECT_EQ(r.ok(), *c.error == '\0');
        EXPECT_FALSE(r.passing);
        ASSERT_TRUE(r.stamp.has_value());
        EXPECT_EQ(r.stamp->bytes, c.stampBytes);
    }
}
