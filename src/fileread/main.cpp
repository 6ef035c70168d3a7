// The station's file-reading process: one request, named by its arguments,
// answered on its standard output (see FileReadProtocol.h), then it ends.
// Files named by the station's settings and stored data are opened here and
// never in the station, so that a file on a share that stops answering holds
// this process, which the station kills or lets go of, and never the station.
// It holds no more of a file than one chunk at a time.

#include "core/InheritedDescriptors.h"
#include "fileread/FileReadProtocol.h"
#include "fileread/MountWalk.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace fileread;

bool writeAll(const void* from, size_t n) {
    auto* p = static_cast<const char*>(from);
    while (n > 0) {
        const ssize_t put = ::write(STDOUT_FILENO, p, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        n -= size_t(put);
    }
    return true;
}

// A station that has stopped reading has gone, or given up on this request:
// there is nobody to answer.
void send(std::uint32_t tag, const void* data, std::uint32_t length) {
    const Frame frame{tag, length};
    if (!writeAll(&frame, sizeof frame) || !writeAll(data, length))
        ::_exit(0);
}

void sendStamp(const struct stat& st) {
    const Stamp stamp = Stamp::of(st);
    send(kStampTag, &stamp, sizeof stamp);
}

bool unsignedNumber(const char* text, std::uint64_t* value) {
    if (!text || !*text || *text == '-')
        return false;
    char* rest = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &rest, 10);
    if (errno != 0 || *rest != '\0')
        return false;
    *value = v;
    return true;
}

[[noreturn]] void end(std::uint32_t outcome, std::uint32_t detail = 0, const std::string& text = {}) {
    const std::string said = text.substr(0, kMaxTextBytes);
    std::string frame(sizeof(End) + said.size(), '\0');
    const End e{outcome, detail};
    std::memcpy(frame.data(), &e, sizeof e);
    std::memcpy(frame.data() + sizeof e, said.data(), said.size());
    send(kEndTag, frame.data(), std::uint32_t(frame.size()));
    ::_exit(0);
}

[[noreturn]] void failed(int error, const std::string& before = {}) {
    const std::uint32_t outcome = error == ENOENT || error == ENOTDIR ? kMissing : kFailed;
    end(outcome, 0, before + std::strerror(error));
}

bool number(const char* text, std::int64_t* value) {
    if (!text || !*text)
        return false;
    char* rest = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &rest, 10);
    if (errno != 0 || *rest != '\0')
        return false;
    *value = v;
    return true;
}

// Why a path named by a request is refused unread; none when it is not.
const char* pathFault(const char* path) {
    if (!path || !*path)
        return "no file name";
    return std::strlen(path) > kMaxPathBytes ? "the file name is too long" : nullptr;
}

void checkPaths(std::initializer_list<const char*> paths) {
    for (const char* path : paths)
        if (const char* why = pathFault(path))
            end(kFailed, 0, why);
}

// Opens the regular file a walk reached for reading. Anything else is
// refused before it is opened: a FIFO would wait for a writer, a device may
// act on being opened. Something else put in the file's place between the
// look and the open is opened without waiting (a link not at all) and
// refused once it is looked at again.
int openRegular(const mountwalk::Walk& walk, struct stat& st) {
    if (::fstat(walk.reached.get(), &st) != 0)
        failed(errno);
    if (!S_ISREG(st.st_mode))
        end(kFailed, 0, "is not a file");
    const int fd = mountwalk::openReached(walk);
    if (fd < 0)
        failed(errno);
    if (::fstat(fd, &st) != 0)
        failed(errno);
    if (!S_ISREG(st.st_mode))
        end(kFailed, 0, "is not a file");
    return fd;
}

// The mounts the paths walked so far stand on, and the mount table.
std::vector<std::string> g_standing;
std::vector<std::string> g_points;
// A mount table of a test's own, when the station names one.
const char* g_mountTable = nullptr;

// Says where the process stands now and waits for the station's word.
bool standOn(const std::vector<std::string>& mounts) {
    std::string said;
    for (const std::string& mount : mounts)
        said += mount + '\0';
    if (said.size() > kMaxWhereBytes)
        said.resize(kMaxWhereBytes);
    send(kWhereTag, said.data(), std::uint32_t(said.size()));
    char word = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &word, 1);
        if (got < 0 && errno == EINTR)
            continue;
        return got == 1 && word == kGo;
    }
}

void standAlsoOn(const std::string& mount) {
    for (const std::string& m : g_standing)
        if (m == mount)
            return;
    if (!mount.empty())
        g_standing.push_back(mount);
}

// Walks a path to where the kernel finds it, saying each mount it touches
// before it looks there; the station's no ends the process unheard. Returns
// the walk, which holds what it reached: the file is read from there and
// never found by its path again. What is missing on the way, or cannot be
// walked, ends the request, unless the file is one `mayBeMissing` (to be
// made): it then stands where the walk stopped.
mountwalk::Walk walked(const char* path, bool mayBeMissing = false) {
    if (g_points.empty())
        g_points = mountwalk::readMountPoints(g_mountTable);
    std::string told;
    mountwalk::Walk w = mountwalk::walk(path, g_points, [&told](const std::string& mount) {
        told = mount;
        std::vector<std::string> now = g_standing;
        bool known = false;
        for (const std::string& m : now)
            known = known || m == mount;
        if (!known)
            now.push_back(mount);
        return standOn(now);
    });
    if (w.refused)
        ::_exit(0);
    if (w.error != 0 && !mayBeMissing)
        failed(w.error);
    // The walk's last mount is where its file stands; those on its way were passed.
    standAlsoOn(w.error == 0 ? w.mount : told);
    return w;
}

// Reads up to `n` bytes; fewer only at the file's end. Fails on an error.
size_t readSome(int fd, char* to, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, to + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            failed(errno);
        if (r == 0)
            break;
        got += size_t(r);
    }
    return got;
}

[[noreturn]] void readFile(int argc, char** argv) {
    std::int64_t most = 0;
    std::int64_t whole = 0;
    Stamp known;
    const bool ifChanged = argc == 10;
    if ((argc != 5 && argc != 10) || !number(argv[3], &most) || most < 0 || !number(argv[4], &whole) ||
        (ifChanged && (!number(argv[5], &known.bytes) || !number(argv[6], &known.modifiedNs) ||
                       !number(argv[7], &known.changedNs) || !unsignedNumber(argv[8], &known.inode) ||
                       !unsignedNumber(argv[9], &known.device))))
        end(kFailed, 0, "a request that makes no sense");
    checkPaths({argv[2]});
    const mountwalk::Walk file = walked(argv[2]);
    struct stat st {};
    if (ifChanged) {
        // Looked at first: a file as it was is not opened at all. The same
        // file, untouched since: another renamed over it has another inode, a
        // copy that keeps the written time another change time.
        if (::fstat(file.reached.get(), &st) != 0)
            failed(errno);
        const Stamp now = Stamp::of(st);
        if (S_ISREG(st.st_mode) && now == known) {
            sendStamp(st);
            end(kUnchanged);
        }
    }
    const int fd = openRegular(file, st);
    sendStamp(st);
    if (whole != 0 && std::int64_t(st.st_size) > most)
        end(kDone, kMore);
    static char chunk[kChunkBytes];
    std::int64_t left = most;
    while (left > 0) {
        const size_t got = readSome(fd, chunk, size_t(std::min<std::int64_t>(left, kChunkBytes)));
        if (got == 0)
            end(kDone);
        send(kChunkTag, chunk, std::uint32_t(got));
        left -= std::int64_t(got);
    }
    // What the file holds past the most asked for is seen, never sent.
    end(kDone, readSome(fd, chunk, 1) > 0 ? kMore : 0);
}

// Whether the files two walks reached hold the same bytes; one that cannot
// be read holds other bytes.
bool sameBytes(const mountwalk::Walk& a, const mountwalk::Walk& b) {
    struct stat sa {
    }, sb{};
    if (!a.reached.valid() || !b.reached.valid() || ::fstat(a.reached.get(), &sa) != 0 ||
        ::fstat(b.reached.get(), &sb) != 0 || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) ||
        sa.st_size != sb.st_size)
        return false;
    const mountwalk::Descriptor fa(mountwalk::openReached(a));
    const mountwalk::Descriptor fb(mountwalk::openReached(b));
    if (!fa.valid() || !fb.valid() || ::fstat(fa.get(), &sa) != 0 || ::fstat(fb.get(), &sb) != 0 ||
        !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode))
        return false;
    static char ca[kChunkBytes], cb[kChunkBytes];
    for (;;) {
        const ssize_t na = ::read(fa.get(), ca, sizeof ca);
        if (na < 0)
            return false;
        size_t nb = 0;
        while (nb < size_t(na)) {
            const ssize_t r = ::read(fb.get(), cb + nb, size_t(na) - nb);
            if (r <= 0)
                return false;
            nb += size_t(r);
        }
        if (na == 0) {
            char extra;
            return ::read(fb.get(), &extra, 1) == 0;
        }
        if (std::memcmp(ca, cb, size_t(na)) != 0)
            return false;
    }
}

// Makes a folder and the folders on its way, as far as they are missing.
bool makeFolder(const std::string& folder) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

[[noreturn]] void place(int argc, char** argv) {
    if (argc != 5)
        end(kFailed, 0, "a request that makes no sense");
    checkPaths({argv[2], argv[3], argv[4]});
    const mountwalk::Walk chosen = walked(argv[2], true);
    walked(argv[3], true);
    const mountwalk::Walk target = walked(argv[4], true);
    if (!makeFolder(argv[3]))
        end(kFailed, 0, std::strerror(errno));
    // What each walk reached is what is compared: the chosen file is the
    // target when both are one file.
    struct stat sc {
    }, st{};
    if (target.error != 0 || !target.reached.valid() || ::fstat(target.reached.get(), &st) != 0)
        end(kDone, kPlaceFree);
    if (chosen.error == 0 && chosen.reached.valid() && ::fstat(chosen.reached.get(), &sc) == 0 &&
        sc.st_dev == st.st_dev && sc.st_ino == st.st_ino)
        end(kDone, kPlaceChosen);
    end(kDone, sameBytes(chosen, target) ? kPlaceSameBytes : kPlaceDifferent);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void copy(int argc, char** argv) {
    std::int64_t most = 0;
    if (argc != 5 || !number(argv[4], &most) || most < 0)
        end(kFailed, 0, "a request that makes no sense");
    checkPaths({argv[2], argv[3]});
    const mountwalk::Walk source = walked(argv[2]);
    walked(argv[3], true);
    const std::string to = argv[3];
    struct stat st {};
    const int from = openRegular(source, st);
    sendStamp(st);
    if (std::int64_t(st.st_size) > most)
        end(kFailed, kMore, "larger than its bound");
    // A file without a name until it is whole: a copy killed half-way (its
    // time over, or the station gone) leaves nothing behind.
    std::string temporary;
    int out = ::open(folderOf(to).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (out < 0) {
        // A file system without unnamed files: a named one beside the target.
        temporary = to + ".XXXXXX";
        out = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (out < 0)
            failed(errno);
    }
    auto fail = [&](int error, std::uint32_t detail = 0, const char* why = nullptr) {
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        if (why)
            end(kFailed, detail, why);
        end(kFailed, detail, std::strerror(error));
    };
    static char chunk[kChunkBytes];
    std::int64_t copied = 0;
    for (;;) {
        ssize_t got = ::read(from, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(errno);
        if (got == 0)
            break;
        copied += got;
        // Grown past the bound since it was looked at.
        if (copied > most)
            fail(0, kMore, "larger than its bound");
        for (char* p = chunk; got > 0;) {
            const ssize_t put = ::write(out, p, size_t(got));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                fail(put < 0 ? errno : EIO);
            p += put;
            got -= put;
        }
    }
    // The copy keeps the mode of the file it replaces, or takes a new file's.
    struct stat old {};
    mode_t mode = 0;
    if (::stat(to.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(out, mode) != 0 || ::fsync(out) != 0)
        fail(errno);
    if (temporary.empty()) {
        // Named beside its target, then put in its place.
        const std::string self = "/proc/self/fd/" + std::to_string(out);
        for (int attempt = 0;; ++attempt) {
            temporary = to + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
                break;
            const int error = errno;
            temporary.clear();
            if (error != EEXIST || attempt > 100)
                fail(error);
        }
    }
    if (::close(out) != 0)
        fail(errno);
    if (::rename(temporary.c_str(), to.c_str()) != 0)
        fail(errno);
    end(kDone);
}

} // namespace

int main(int argc, char** argv) {
    closeInheritedDescriptors();
    // The station's end ends this process too; a station already gone leaves
    // nobody to answer. Writing to a station that has closed its end ends it
    // as well, whatever the station's own handling of that signal was.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        return 0;
    ::signal(SIGPIPE, SIG_DFL);
    (void)::nice(kNice);
    // Fewer, larger writes of a large file: each costs the station a turn of its event loop.
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    g_mountTable = mountwalk::takeMountTable(argc, argv);
    const std::string operation = argc > 1 ? argv[1] : "";
    if (operation == kReadOperation)
        readFile(argc, argv);
    if (operation == kPlaceOperation)
        place(argc, argv);
    if (operation == kCopyOperation)
        copy(argc, argv);
    end(kFailed, 0, "a request that makes no sense");
}
