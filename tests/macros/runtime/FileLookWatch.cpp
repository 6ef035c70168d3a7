/*
 * Counts how often this process asks the C library about one path, by defining the lookup and open
 * functions itself. Each wrapper passes its path to noteCall, then forwards the unchanged request
 * to the next definition of the same name, so callers still get the real result. Constructing a
 * FileLookWatch fills the shared state and then raises g_on; destroying it lowers the flag first.
 * Calls are counted before they are forwarded, so failed ones count too.
 */
#include "FileLookWatch.h"

#include <atomic>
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
    std::string path;
    pthread_t watcher{};
    int byWatcher = 0;
    int all = 0;
};

// Read on every call of the process: the state behind it is touched only
// while a watch is on.
std::atomic<bool> g_on{false};

WatchState& state() {
    static WatchState s;
    return s;
}

void noteCall(const char* path) {
    // The acquire load pairs with the constructor's release store, so a thread that sees the flag
    // up also sees the state set before it. A null path must stop here, as comparing a std::string
    // with null is undefined.
    if (!g_on.load(std::memory_order_acquire) || !path)
        return;
    WatchState& s = state();
    // Nothing under this lock may call a wrapped function: the same thread would come back here
    // and lock a non-recursive mutex twice.
    const std::lock_guard lock(s.mutex);
    // Compares text, not files: with "/tmp/a.wav" watched, "/tmp/./a.wav" or "a.wav" relative to a
    // dirfd is not counted.
    if (s.path != path)
        return;
    ++s.all;
    if (pthread_equal(pthread_self(), s.watcher))
        ++s.byWatcher;
}

// RTLD_NEXT searches past this object; calling the function by its plain name would re-enter the
// wrapper forever.
template <typename F> F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list args) {
    // O_TMPFILE is several bits and shares one with O_DIRECTORY, so the whole mask is compared.
    // Without these flags the caller need not pass a mode, and reading an absent argument is
    // undefined.
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
        return va_arg(args, mode_t);
    return 0;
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
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    noteCall(path);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    noteCall(path);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    return real(dirfd, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    noteCall(path);
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(dirfd, path, flags, mode);
}

} // extern "C"

FileLookWatch::FileLookWatch(const QString& path) {
    WatchState& s = state();
    {
        const std::lock_guard lock(s.mutex);
        s.path = path.toStdString();
        s.watcher = pthread_self();
        // The state outlives each watch, so the counts restart here.
        s.byWatcher = s.all = 0;
    }
    g_on.store(true, std::memory_order_release);
}

FileLookWatch::~FileLookWatch() {
    g_on.store(false, std::memory_order_release);
    WatchState& s = state();
    const std::lock_guard lock(s.mutex);
    s.path.clear();
}

int FileLookWatch::calls() const {
    const std::lock_guard lock(state().mutex);
    return state().all;
}

int FileLookWatch::byWatchingThread() const {
    const std::lock_guard lock(state().mutex);
    return state().byWatcher;
}
