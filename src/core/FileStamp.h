#pragma once

#include <cstdint>
#include <sys/stat.h>

// What a file is on disk, as far as telling a changed file goes: its size,
// the times it was last written and last changed (nanoseconds since the
// epoch), and which file it is. Another file renamed over it has another
// inode; a copy that keeps the written time has another change time. A file
// that cannot be looked at has size -1 and the rest 0. The file readers and
// the drawing process send it as it stands here.
struct FileStamp {
    std::int64_t bytes = -1;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const FileStamp&) const = default;

    static FileStamp of(const struct stat& st) {
        constexpr std::int64_t kNs = 1'000'000'000;
        return {std::int64_t(st.st_size),
                std::int64_t(st.st_mtim.tv_sec) * kNs + std::int64_t(st.st_mtim.tv_nsec),
                std::int64_t(st.st_ctim.tv_sec) * kNs + std::int64_t(st.st_ctim.tv_nsec),
                std::uint64_t(st.st_ino), std::uint64_t(st.st_dev)};
    }
};
