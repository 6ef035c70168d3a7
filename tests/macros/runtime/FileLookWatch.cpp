#include "FileLookWatch.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct WatchState {
    std::mutex mutex;
    std::condition_variable released;
    std::string path;
    pthread_t watcher{};
    bool holding = false;
    int byWatcher = 0;
    int byOthers = 0;
    int held = 0;
};

// Read on every call of the process: the state behind it is touched only
// while a watch is on.
std::atomic<bool> g_on{false};

WatchState& state() {
    static WatchState s;
    return s;
}

void noteCall(const char* path) {
    if (!g_on.load(std::memory_order_acquire) || !path)
        return;
    WatchState& s = state();
    std::unique_lock lock(s.mutex);
    if (s.path != path)
        return;
    if (pthread_equal(pthread_self(), s.watcher)) {
        ++s.byWatcher;
        return;
    }
    ++s.byOthers;
    ++s.held;
    s.released.wait(lock, [&] { return !s.holding; });
    --s.held;
    s.released.notify_all();
}

template <typename F> F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

// The program's own definitions come before the C library's, for Qt and
// FFmpeg alike; each notes the call and hands it on.
extern "C" {

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buf) noexcept {
    noteCall(path);
    static const auto real = next<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
    return real(dirfd, path, flags, mask, buf);
}

int stat(const char* path, struct stat* buf) noexcept {
    noteCall(path);
    static const auto real = next<int (*)(const char*, struct stat*)>("stat");
    return real(path, buf);
}

int stat64(const char* path, struct stat64* buf) noexcept {
    noteCall(path);
    static const auto real = next<int (*)(const char*, struct stat64*)>("stat64");
    return real(path, buf);
}

int lstat64(const char* path, struct stat64* buf) noexcept {
    noteCall(path);
    static const auto real = next<int (*)(const char*, struct stat64*)>("lstat64");
    return real(path, buf);
}

int access(const char* path, int type) noexcept {
    noteCall(path);
    static const auto real = next<int (*)(const char*, int)>("access");
    return real(path, type);
}

int open64(const char* path, int flags, ...) {
    noteCall(path);
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    noteCall(path);
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

} // extern "C"

FileLookWatch::FileLookWatch(const QString& path) {
    WatchState& s = state();
    {
        const std::lock_guard lock(s.mutex);
        s.path = path.toStdString();
        s.watcher = pthread_self();
        s.holding = true;
        s.byWatcher = s.byOthers = s.held = 0;
    }
    g_on.store(true, std::memory_order_release);
}

FileLookWatch::~FileLookWatch() {
    release();
    WatchState& s = state();
    std::unique_lock lock(s.mutex);
    // Calls still on their way out leave before the path goes.
    s.released.wait(lock, [&] { return s.held == 0; });
    s.path.clear();
    g_on.store(false, std::memory_order_release);
}

void FileLookWatch::release() {
    WatchState& s = state();
    {
        const std::lock_guard lock(s.mutex);
        s.holding = false;
    }
    s.released.notify_all();
}

int FileLookWatch::byWatchingThread() const {
    const std::lock_guard lock(state().mutex);
    return state().byWatcher;
}

int FileLookWatch::byOtherThreads() const {
    const std::lock_guard lock(state().mutex);
    return state().byOthers;
}

int FileLookWatch::heldNow() const {
    const std::lock_guard lock(state().mutex);
    return state().held;
}
