#pragma once

#include <QString>

// Watches what the process does with one path, at the C library: stat,
// statx, access and open calls on that exact path are counted by the thread
// that makes them, and those of any thread other than the one that started
// the watch are held until release() (or the watch's end). One watch at a time.
class FileLookWatch {
public:
    explicit FileLookWatch(const QString& path);
    ~FileLookWatch();
    FileLookWatch(const FileLookWatch&) = delete;
    FileLookWatch& operator=(const FileLookWatch&) = delete;

    // Lets the held calls go on, and the later ones pass.
    void release();
    // Calls on the path by the thread that started the watch.
    int byWatchingThread() const;
    // Calls on the path by other threads, and how many of them are held now.
    int byOtherThreads() const;
    int heldNow() const;
};
