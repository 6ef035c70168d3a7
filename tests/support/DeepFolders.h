#pragma once

// Folders deeper than the kernel takes as one path (PATH_MAX): made, filled
// and removed a folder at a time, as no path to them can be handed over whole.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace deepfolders {

// The folder `names` lead to from `base`, held for *at calls; -1 when one is missing.
inline int open(const QString& base, const QStringList& names) {
    int fd = ::open(QFile::encodeName(base).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const QString& name : names) {
        if (fd < 0)
            break;
        const int next = ::openat(fd, QFile::encodeName(name).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

// The text of that folder's path, however long.
inline QString path(const QString& base, const QStringList& names) {
    return names.isEmpty() ? base : base + QLatin1Char('/') + names.join(QLatin1Char('/'));
}

// Makes `levels` folders in `base`, one inside the other, each named with
// `nameBytes` letters; says their names, or none when one cannot be made.
inline QStringList make(const QString& base, int levels, int nameBytes) {
    QStringList names;
    for (int i = 0; i < levels; ++i) {
        const QString name(nameBytes, QChar(u'a' + i % 26));
        const int fd = open(base, names);
        const bool made = fd >= 0 && ::mkdirat(fd, QFile::encodeName(name).constData(), 0700) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!made)
            return {};
        names << name;
    }
    return names;
}

// Writes a file into the folder `names` lead to from `base`.
inline bool write(const QString& base, const QStringList& names, const QString& file,
                  const QByteArray& bytes) {
    const int folder = open(base, names);
    if (folder < 0)
        return false;
    const int fd =
        ::openat(folder, QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::close(folder);
    if (fd < 0)
        return false;
    const bool whole = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && whole;
}

// Puts a link to `target` into the folder `names` lead to from `base`.
inline bool link(const QString& base, const QStringList& names, const QString& link, const QString& target) {
    const int folder = open(base, names);
    if (folder < 0)
        return false;
    const bool made =
        ::symlinkat(QFile::encodeName(target).constData(), folder, QFile::encodeName(link).constData()) == 0;
    ::close(folder);
    return made;
}

namespace detail {
inline void removeIn(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = ::fdopendir(fd)) {
            while (const dirent* entry = ::readdir(dir)) {
                const QByteArray child(entry->d_name);
                if (child != "." && child != "..")
                    removeIn(fd, child.constData());
            }
            ::closedir(dir);
        } else {
            ::close(fd);
        }
        ::unlinkat(parent, name, AT_REMOVEDIR);
    } else {
        ::unlinkat(parent, name, 0);
    }
}
} // namespace detail

// Removes `name` in `base` with all it holds, however deep.
inline void remove(const QString& base, const QString& name) {
    const int fd = ::open(QFile::encodeName(base).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    detail::removeIn(fd, QFile::encodeName(name).constData());
    ::close(fd);
}

// A file in a folder deeper than PATH_MAX, in `base`/tree, reached from
// `base`/data through two links (data/deep, then more), each shorter than PATH_MAX.
struct LinkedTree {
    QString folder; // the real folder's path
    QString mount;  // a folder on its way, itself deeper than PATH_MAX, for a mount table
    QString linked; // the file's path through the links
};

inline std::optional<LinkedTree> linkedTree(const QString& base, const QString& file,
                                            const QByteArray& bytes) {
    constexpr int kLevels = 25;
    constexpr int kNameBytes = 200;
    constexpr int kThroughFirstLink = 12;
    constexpr int kMountLevels = 22;
    if (::mkdirat(AT_FDCWD, QFile::encodeName(base + QStringLiteral("/tree")).constData(), 0700) != 0 ||
        ::mkdirat(AT_FDCWD, QFile::encodeName(base + QStringLiteral("/data")).constData(), 0700) != 0)
        return std::nullopt;
    const QString tree = base + QStringLiteral("/tree");
    const QStringList names = make(tree, kLevels, kNameBytes);
    if (names.isEmpty() || !write(tree, names, file, bytes))
        return std::nullopt;
    const QStringList first = names.mid(0, kThroughFirstLink);
    if (!link(base, {QStringLiteral("data")}, QStringLiteral("deep"),
              QStringLiteral("../tree/") + first.join(u'/')) ||
        !link(tree, first, QStringLiteral("more"), names.mid(kThroughFirstLink).join(u'/')))
        return std::nullopt;
    LinkedTree t;
    t.folder = path(tree, names);
    t.mount = path(tree, names.mid(0, kMountLevels));
    t.linked = base + QStringLiteral("/data/deep/more/") + file;
    return t;
}

} // namespace deepfolders
