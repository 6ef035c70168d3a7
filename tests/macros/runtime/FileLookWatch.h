#pragma once

#include <QString>

// Watches what the process does with one path, at the C library: stat,
// statx, access, open and openat calls on that exact path, by any thread of
// the process, are counted, those of the thread that started the watch apart.
// Nothing of the station may touch a file that stored data names: only the
// file-reading processes do, which are other processes. One watch at a time.
class FileLookWatch {
public:
    explicit FileLookWatch(const QString& path);
    ~FileLookWatch();
    FileLookWatch(const FileLookWatch&) = delete;
    FileLookWatch& operator=(const FileLookWatch&) = delete;

    // Calls on the path by any thread of this process.
    int calls() const;
    // Calls on the path by the thread that started the watch.
    int byWatchingThread() const;
};
