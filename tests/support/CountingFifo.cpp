#include "support/CountingFifo.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kPipeName[] = "picture.png";
const char kSyncName[] = "sync";

bool createEmpty(const QString& path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

CountingFifo::CountingFifo()
    : m_path(m_dir.filePath(QLatin1String(kPipeName))), m_emptyPath(m_dir.filePath(QStringLiteral("empty"))),
      m_syncPath(m_dir.filePath(QLatin1String(kSyncName))) {
    const QByteArray fifo = m_path.toLocal8Bit();
    if (!m_dir.isValid() || ::mkfifo(fifo.constData(), 0600) != 0 || !createEmpty(m_emptyPath) ||
        !createEmpty(m_syncPath) || ::pipe2(m_stop, O_CLOEXEC) != 0)
        return;
    m_holder = ::open(fifo.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    m_inotify = ::inotify_init1(IN_CLOEXEC);
    if (m_holder < 0 || m_inotify < 0)
        return;
    // Watched by name in its folder: what opens the name after the swap below
    // is counted too.
    if (::inotify_add_watch(m_inotify, m_dir.path().toLocal8Bit().constData(), IN_OPEN | IN_CLOSE_WRITE) >= 0)
        m_thread = std::thread([this] { watch(); });
}

CountingFifo::~CountingFifo() {
    if (m_thread.joinable()) {
        const char stop = 0;
        (void)!::write(m_stop[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : {m_holder, m_inotify, m_stop[0], m_stop[1]})
        if (fd >= 0)
            ::close(fd);
}

QString CountingFifo::imageTag() const {
    return QStringLiteral("<img src=\"%1\">").arg(m_path);
}

int CountingFifo::opens() {
    if (!isReady())
        return -1;
    // Events come in order: once the watcher has seen this write of the
    // sync file, it has seen every open of the pipe made before it.
    int asked = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        asked = ++m_syncsAsked;
    }
    if (!createEmpty(m_syncPath))
        return -1;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_syncsSeen >= asked; }))
        return -1;
    return m_opens;
}

void CountingFifo::watch() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->len == 0)
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            if ((e->mask & IN_CLOSE_WRITE) && std::strcmp(e->name, kSyncName) == 0) {
                ++m_syncsSeen;
                m_changed.notify_all();
            } else if ((e->mask & IN_OPEN) && std::strcmp(e->name, kPipeName) == 0) {
                ++m_opens;
                if (m_holder >= 0) {
                    // Later opens find an empty file; the reader that has the
                    // pipe finds its end once no writer holds it.
                    std::rename(m_emptyPath.toLocal8Bit().constData(), m_path.toLocal8Bit().constData());
                    ::close(m_holder);
                    m_holder = -1;
                }
            }
        }
    }
}
