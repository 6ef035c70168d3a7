#pragma once

// Where a file really lives, found by the process that reads it. Plain C++:
// the file-reading program (built without Qt), the drawing program and the
// station's reaper, which counts the processes by the mount table's devices,
// all read the mount table here.
//
// A path is walked a name at a time as the kernel walks it: a link is read
// and followed where it stands, and ".." leaves the folder the walk has
// really reached, not the one the text names before it. Before each look at
// a name the walk says which mount that look touches (the longest mount
// point of the mount table on the way to it, as text), so that whoever
// waits on the process knows where it stands before a share that holds its
// reads can hold it. The mount table is the kernel's own text; reading it
// looks at no share.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mountwalk {

inline constexpr char kMountTable[] = "/proc/self/mountinfo";
// The station names a mount table of a test's own with this option and the
// table's path, last on a program's command line; nothing else does.
inline constexpr char kMountTableOption[] = "--mount-table";
// Links followed in one walk before it gives up, as the kernel does.
inline constexpr int kMostLinks = 40;

// One line of the mount table: where a file system is mounted, and which
// file system that is. One share mounted at several places (bind mounts)
// is one device, whatever the name it is reached by.
struct Mount {
    std::string point;
    std::string device; // "major:minor"
};

// The table escapes blanks, tabs, new lines and backslashes in octal.
inline std::string unescaped(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            int code = 0;
            bool ok = true;
            for (size_t d = 1; d <= 3; ++d) {
                const char c = field[i + d];
                ok = ok && c >= '0' && c <= '7';
                code = code * 8 + (c - '0');
            }
            if (ok && code < 256) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The mounts of a mount table (/proc/self/mountinfo's form): the third and
// the fifth field of each line, "36 35 98:0 /mnt1 /mnt/parent rw ...".
inline std::vector<Mount> mounts(const std::string& table) {
    std::vector<Mount> found;
    size_t at = 0;
    while (at < table.size()) {
        size_t end = table.find('\n', at);
        if (end == std::string::npos)
            end = table.size();
        const std::string line = table.substr(at, end - at);
        at = end + 1;
        std::vector<std::string> fields;
        size_t f = 0;
        while (fields.size() < 5 && f <= line.size()) {
            size_t blank = line.find(' ', f);
            if (blank == std::string::npos)
                blank = line.size();
            fields.push_back(line.substr(f, blank - f));
            f = blank + 1;
        }
        if (fields.size() == 5 && !fields[4].empty() && fields[4][0] == '/' &&
            fields[2].find(':') != std::string::npos)
            found.push_back({unescaped(fields[4]), fields[2]});
    }
    return found;
}

inline std::vector<std::string> mountPoints(const std::string& table) {
    std::vector<std::string> points;
    for (const Mount& m : mounts(table))
        points.push_back(m.point);
    return points;
}

// The text of a mount table: the kernel's own, unless `named` names another.
// Reading it looks at no share.
inline std::string readMountTable(const char* named = nullptr) {
    const int fd = ::open(named && *named ? named : kMountTable, O_RDONLY | O_CLOEXEC);
    std::string text;
    if (fd >= 0) {
        char buffer[16 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            text.append(buffer, size_t(got));
        }
        ::close(fd);
    }
    return text;
}

inline std::vector<std::string> readMountPoints(const char* named = nullptr) {
    return mountPoints(readMountTable(named));
}

// The mount table a program's command line names last (kMountTableOption
// and its path), taken off the line; none when it names none.
inline const char* takeMountTable(int& argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[argc - 2], kMountTableOption) != 0)
        return nullptr;
    const char* named = argv[argc - 1];
    argc -= 2;
    argv[argc] = nullptr;
    return named;
}

// The mount that holds an absolute path without links, "." or "..": the
// longest mount point that is the path or a folder on its way.
inline std::string mountOf(const std::string& path, const std::vector<std::string>& points) {
    std::string best;
    for (const std::string& point : points) {
        if (point.size() <= best.size())
            continue;
        const bool holds = point == "/" || path == point ||
                           (path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
                            path[point.size()] == '/');
        if (holds)
            best = point;
    }
    return best.empty() ? std::string("/") : best;
}

// A descriptor of the walk's, closed when its holder goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// What a walk found: the path as the kernel reaches it, and the mount that
// holds it; or the error that stopped it (the path as far as it got).
struct Walk {
    std::string path;
    std::string mount;
    int error = 0;
    bool refused = false; // `enter` said no: nothing further was looked at
    // What the walk reached, held as it was found (O_PATH: looked at, not
    // opened for reading): a look at it (fstat) is a look at the very thing
    // walked, wherever its name has gone since. None when the walk stopped.
    Descriptor reached;
    // The folder the walk reached for the last name, and that name (links
    // followed): a file is opened for reading there (openReached), never by
    // its path again. Also given when only the last name is missing, for a
    // file to be made. No name when the walk ends in a folder ("/", "..").
    Descriptor folder;
    std::string name;
};

// Walks `path` (relative to the working folder when not absolute). `enter`
// is told each mount before the first look at a name on it, and again
// whenever the walk moves to another; it says false to stop the walk there.
// With `followLast`, a link in the last place is followed too.
//
// Each name is looked up in the folder the walk holds, never by a path from
// the root again: a folder swapped for a link once the walk has passed it
// changes nothing, one swapped before is read as the link it now is and
// followed, its mount said first. No path is ever handed to the kernel
// whole, so a folder deeper than PATH_MAX is walked as any other and charged
// where it lies.
inline Walk walk(const std::string& path, const std::vector<std::string>& points,
                 const std::function<bool(const std::string& mount)>& enter, bool followLast = true) {
    Walk w;
    std::vector<std::string> rest; // names still to walk, the next one last
    auto pushNames = [&rest](const std::string& text) {
        std::vector<std::string> names;
        size_t at = 0;
        while (at <= text.size()) {
            size_t slash = text.find('/', at);
            if (slash == std::string::npos)
                slash = text.size();
            if (slash > at)
                names.push_back(text.substr(at, slash - at));
            at = slash + 1;
        }
        // A name followed by a slash must be a folder, as though "." came
        // after it: "x.wav/" is not the file x.wav.
        if (!names.empty() && text.back() == '/')
            names.push_back(".");
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            rest.push_back(*it);
    };
    constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    std::string done; // the folders reached, without links, as text: "" is the root
    Descriptor here;  // the folder `done` names, as the walk holds it
    const bool relative = path.empty() || path[0] != '/';
    if (relative) {
        // The working folder's text is for the mount table only; the walk
        // starts from the folder itself.
        char* cwd = ::getcwd(nullptr, 0);
        if (!cwd) {
            w.error = errno;
            return w;
        }
        done = cwd;
        std::free(cwd);
        if (done == "/")
            done.clear();
    }
    pushNames(path);
    std::string told;
    auto at = [&](const std::string& reached) -> bool {
        const std::string mount = mountOf(reached.empty() ? std::string("/") : reached, points);
        if (mount == told)
            return true;
        told = mount;
        return enter(mount);
    };
    if (!at(done)) {
        w.refused = true;
        return w;
    }
    here.reset(::openat(AT_FDCWD, relative ? "." : "/", kFolderFlags));
    if (!here.valid()) {
        w.error = errno;
        w.path = done.empty() ? std::string("/") : done;
        return w;
    }
    int links = 0;
    while (!rest.empty()) {
        const std::string name = rest.back();
        rest.pop_back();
        if (name == ".")
            continue;
        if (name == "..") {
            // The folder above the one really reached (above the root, the
            // root): the kernel's own "..", looked up on the mount of the
            // folder it leads to.
            const size_t slash = done.rfind('/');
            const std::string up = slash == std::string::npos ? std::string() : done.substr(0, slash);
            if (!at(up)) {
                w.path = up.empty() ? std::string("/") : up;
                w.refused = true;
                return w;
            }
            Descriptor above(::openat(here.get(), "..", kFolderFlags));
            if (!above.valid()) {
                w.error = errno;
                w.path = done + "/..";
                return w;
            }
            here = std::move(above);
            done = up;
            continue;
        }
        const std::string next = done + "/" + name;
        // The look at `next` touches the mount that holds it (a mount point's own root included).
        if (!at(next)) {
            w.path = next;
            w.refused = true;
            return w;
        }
        const bool last = rest.empty();
        // A name on the way is opened as a folder, as the kernel passes
        // through it: onto what is mounted there, a share mounted only when
        // first used included. A link or a file there is then looked at as
        // what it is, as the last name always is.
        Descriptor found;
        if (!last)
            found.reset(::openat(here.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
        if (last || (!found.valid() && errno == ENOTDIR))
            found.reset(::openat(here.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!found.valid() || ::fstat(found.get(), &st) != 0) {
            w.error = errno;
            w.path = next;
            for (auto it = rest.rbegin(); it != rest.rend(); ++it)
                w.path += "/" + *it;
            w.mount = told;
            if (last && w.error == ENOENT) {
                // A file to be made stands in the folder reached.
                w.folder = std::move(here);
                w.name = name;
            }
            return w;
        }
        if (S_ISLNK(st.st_mode) && (!last || followLast)) {
            if (++links > kMostLinks) {
                w.error = ELOOP;
                w.path = next;
                return w;
            }
            std::string target(size_t(PATH_MAX), '\0');
            const ssize_t n = ::readlinkat(found.get(), "", target.data(), target.size());
            if (n < 0 || size_t(n) >= target.size()) {
                w.error = n < 0 ? errno : ENAMETOOLONG;
                w.path = next;
                return w;
            }
            target.resize(size_t(n));
            pushNames(target);
            if (!target.empty() && target[0] == '/') {
                // The root is where every walk starts from: no look at a share.
                here.reset(::openat(AT_FDCWD, "/", kFolderFlags));
                if (!here.valid()) {
                    w.error = errno;
                    w.path = next;
                    return w;
                }
                done.clear();
            }
            continue;
        }
        if (!last && !S_ISDIR(st.st_mode)) {
            w.error = ENOTDIR;
            w.path = next;
            return w;
        }
        done = next;
        if (last) {
            w.folder = std::move(here);
            w.name = name;
            w.reached = std::move(found);
        } else {
            here = std::move(found);
        }
    }
    // A walk that ends in a folder ("/", "..", "x/") holds that folder.
    if (!w.reached.valid())
        w.reached = std::move(here);
    w.path = done.empty() ? std::string("/") : done;
    // The file's own mount: a walk that ends in a folder stands where that is.
    if (!at(done)) {
        w.refused = true;
        return w;
    }
    w.mount = told;
    return w;
}

// Opens for reading the file a walk reached, by its last name in the folder
// the walk holds: no path is walked again, and a link put in the file's
// place since is not followed (ELOOP). A pipe or device is opened without
// waiting; whoever reads checks what was opened (fstat). -1 with errno set.
inline int openReached(const Walk& w) {
    if (!w.folder.valid() || w.name.empty() || w.error != 0) {
        errno = w.error != 0 ? w.error : EISDIR;
        return -1;
    }
    return ::openat(w.folder.get(), w.name.c_str(),
                    O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
}

} // namespace mountwalk
