// The station's drawing process: says on its standard output that it is
// ready, reads the picture files the station names on its standard input,
// one after another, and answers each on its standard output with the drawn
// image or the reason there is none. It holds itself to
// an address-space limit and to a processor-time limit per drawing; the
// station ends it when a drawing takes longer than its time, and it ends
// itself when the station has gone.

#include "core/InheritedDescriptors.h"
#include "fileread/MountWalk.h"
#include "picturedraw/PictureBounds.h"
#include "picturedraw/PictureReading.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QThreadPool>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using picturedraw::Reply;
using picturedraw::Request;
using picturedraw::Stamp;

[[noreturn]] void outOfMemory() {
    ::_exit(picturedraw::kOutOfMemoryExit);
}

// Inside the renderer, code that does not check an allocation crashes where
// it would have failed. A crash with more than half of the address space in
// use is taken for what it most likely is: running out of it.
void crashed(int signal) {
    long pages = 0;
    const int fd = ::open("/proc/self/statm", O_RDONLY);
    if (fd >= 0) {
        char text[64];
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
            pages = pages * 10 + (text[i] - '0');
    }
    const long used = pages * ::sysconf(_SC_PAGESIZE);
    if (used > (long(picturedraw::kDrawAddressSpaceMB) << 20) / 2)
        outOfMemory();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void catchCrashes() {
    // Its own stack: the crash may be a stack that has run out.
    static char stack[64 * 1024];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof stack;
    ::sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_handler = crashed;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const int s : {SIGSEGV, SIGBUS, SIGABRT})
        ::sigaction(s, &action, nullptr);
}

void limitAddressSpace() {
    const rlim_t bytes = rlim_t(picturedraw::kDrawAddressSpaceMB) << 20;
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
    // Going past a limit ends the process; a core file of it helps no one.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

// The processor time the next drawing may take, counted from what the
// process has used so far: past it the kernel ends the process (SIGXCPU),
// should the station not have ended it first.
void limitProcessorTimeOfNextDrawing(int seconds) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const rlim_t used = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
    rlimit limit{};
    ::getrlimit(RLIMIT_CPU, &limit);
    limit.rlim_cur = used + rlim_t(seconds);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
        limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_CPU, &limit);
}

bool readAll(int fd, void* to, size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

bool writeAll(int fd, const void* from, size_t n) {
    auto* p = static_cast<const char*>(from);
    while (n > 0) {
        const ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        n -= size_t(put);
    }
    return true;
}

// Writes the pixels row after row as premultiplied ARGB, a band at a time
// for an image of another format, so that no second whole image is held.
bool writePixels(const QImage& image) {
    const size_t row = size_t(image.width()) * 4;
    if (image.format() == QImage::Format_ARGB32_Premultiplied) {
        if (size_t(image.bytesPerLine()) == row)
            return writeAll(STDOUT_FILENO, image.constBits(), row * size_t(image.height()));
        for (int y = 0; y < image.height(); ++y)
            if (!writeAll(STDOUT_FILENO, image.constScanLine(y), row))
                return false;
        return true;
    }
    constexpr int kBandRows = 64;
    for (int y = 0; y < image.height(); y += kBandRows) {
        const int rows = std::min(kBandRows, image.height() - y);
        const QImage band =
            image.copy(0, y, image.width(), rows).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (band.isNull())
            outOfMemory();
        for (int r = 0; r < rows; ++r)
            if (!writeAll(STDOUT_FILENO, band.constScanLine(r), row))
                return false;
    }
    return true;
}

// Why a file the walk did not reach is not drawn, as the kernel says it.
planpicture::Read notReached(int error) {
    planpicture::Read r;
    r.error = error == ENOENT ? QLatin1String(planpicture::kNoSuchFile) : qt_error_string(error);
    return r;
}

// Says where the process goes for a request's file, and waits for the station's word.
bool standOn(const Request& request, const std::string& mount) {
    picturedraw::Where where;
    where.id = request.id;
    const std::string said = mount + '\0';
    where.bytes = quint32(std::min<size_t>(said.size(), picturedraw::Where::kMaxBytes));
    if (!writeAll(STDOUT_FILENO, &where, sizeof where) || !writeAll(STDOUT_FILENO, said.data(), where.bytes))
        return false;
    char word = 0;
    return readAll(STDIN_FILENO, &word, 1) && word == picturedraw::kGo;
}

bool unchanged(const Request& request) {
    Reply reply;
    reply.id = request.id;
    reply.drawn = Reply::kUnchanged;
    return writeAll(STDOUT_FILENO, &reply, sizeof reply);
}

bool answer(const Request& request, const planpicture::Read& drawing) {
    Reply reply;
    reply.id = request.id;
    QByteArray text;
    const bool room = drawing.image.sizeInBytes() <= qint64(request.roomBytes);
    if (drawing.ok()) {
        reply.drawn = room ? Reply::kPixels : Reply::kNoRoom;
        reply.width = drawing.image.width();
        reply.height = drawing.image.height();
        reply.naturalWidth = drawing.naturalSize.width();
        reply.naturalHeight = drawing.naturalSize.height();
    } else {
        text = drawing.error.toUtf8().left(Reply::kMaxTextBytes);
        reply.textBytes = quint32(text.size());
    }
    if (!writeAll(STDOUT_FILENO, &reply, sizeof reply) ||
        !writeAll(STDOUT_FILENO, text.constData(), text.size()))
        return false;
    return reply.drawn != Reply::kPixels || writePixels(drawing.image);
}

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {
    // A hostile drawing makes the SVG reader warn once per element: millions of lines.
}

} // namespace

int main(int argc, char** argv) {
    closeInheritedDescriptors();
    // One malloc arena: each further one reserves 64 MB of the address space.
    ::mallopt(M_ARENA_MAX, 1);
    limitAddressSpace();
    catchCrashes();
    std::set_new_handler(outOfMemory);
    std::set_terminate([] {
        if (const std::exception_ptr e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const std::bad_alloc&) {
                outOfMemory();
            } catch (...) {
            }
        }
        ::abort();
    });
    // The station's end ends a drawing too; a station already gone leaves nothing to draw for.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        return 0;

    // A mount table of a test's own, when the station names one.
    const char* mountTable = mountwalk::takeMountTable(argc, argv);
    // Text in a drawing needs fonts, which need the application object; no
    // screen is needed, and no desktop theme is loaded.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    qunsetenv("QT_SCALE_FACTOR");
    qInstallMessageHandler(dropMessages);
    QGuiApplication app(argc, argv);
    QImageReader::setAllocationLimit(planpicture::kMaxPictureAllocationMB);
    // Qt converts and scales large images on its thread pool; every thread
    // reserves a stack of the address space. One does.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    // Fewer, larger writes of an image's pixels.
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    if (!writeAll(STDOUT_FILENO, &picturedraw::kReady, sizeof picturedraw::kReady))
        return 0;

    for (;;) {
        Request request;
        if (!readAll(STDIN_FILENO, &request, sizeof request))
            return 0; // the station has closed its end
        if (request.magic != Request::kMagic || request.pathBytes > picturedraw::kMaxPathBytes ||
            (request.kind != quint32(planpicture::Kind::Picture) &&
             request.kind != quint32(planpicture::Kind::Icon)))
            return 2;
        QByteArray path(qsizetype(request.pathBytes), Qt::Uninitialized);
        if (!readAll(STDIN_FILENO, path.data(), size_t(path.size())))
            return 0;
        const auto kind = planpicture::Kind(request.kind);
        // The path as the kernel walks it, each mount said before it is looked at.
        const std::vector<std::string> points = mountwalk::readMountPoints(mountTable);
        bool refused = false;
        const mountwalk::Walk walk =
            mountwalk::walk(path.toStdString(), points, [&](const std::string& mount) {
                refused = refused || !standOn(request, mount);
                return !refused;
            });
        if (refused)
            return 0;
        limitProcessorTimeOfNextDrawing(picturedraw::drawSecondsOf(kind));
        // What the file is on disk, as the station keeps it for its icons:
        // looked at here, so that a file on a share that stops answering
        // holds up this process, which the station ends, and never the
        // station. What is looked at and drawn is what the walk reached; its
        // path is never walked again.
        struct stat st {};
        int error = walk.error;
        if (error == 0 && ::fstat(walk.reached.get(), &st) != 0)
            error = errno;
        const planpicture::FileStamp file =
            error == 0 ? planpicture::FileStamp::of(st) : planpicture::FileStamp{};
        Stamp said;
        said.id = request.id;
        said.file = file;
        if (!writeAll(STDOUT_FILENO, &said, sizeof said))
            return 0;
        if (request.ifChanged != 0 && file.bytes >= 0 &&
            file == planpicture::FileStamp{request.stampBytes, request.stampModifiedNs,
                                           request.stampChangedNs, request.stampInode, request.stampDevice}) {
            if (!unchanged(request))
                return 0;
            continue;
        }
        planpicture::Read drawing;
        if (error != 0) {
            drawing = notReached(error);
        } else if (!S_ISREG(st.st_mode)) {
            // A pipe would wait for a writer, a device may act on being opened.
            drawing.error = QLatin1String(planpicture::kNotAPlainFile);
        } else {
            const int fd = mountwalk::openReached(walk);
            drawing = fd < 0 ? notReached(errno)
                             : planpicture::draw(fd, QString::fromStdString(walk.name),
                                                 planpicture::limitsOf(kind));
        }
        if (!answer(request, drawing))
            return 0;
    }
}
