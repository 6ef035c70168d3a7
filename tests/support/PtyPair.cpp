/*
 * Makes, feeds, drains and closes a raw pseudo-terminal pair through plain descriptors, with -1
 * standing for a closed end. openRaw makes the master non-blocking, and readAvailable relies on
 * that to stop once the queue is empty.
 */
#include "support/PtyPair.h"

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace pty {

bool openRaw(speed_t speed, int* master, int* slave, QString* devicePath) {
    // Raw mode holds from the moment the pair exists, so the terminal layer neither echoes bytes
    // nor translates line ends.
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, speed);
    cfsetospeed(&raw, speed);
    char name[256] = {};
    if (openpty(master, slave, name, &raw, nullptr) != 0) {
        *master = *slave = -1;
        return false;
    }
    *devicePath = QString::fromLocal8Bit(name);
    fcntl(*master, F_SETFL, fcntl(*master, F_GETFL) | O_NONBLOCK);
    return true;
}

bool writeAll(int fd, const QByteArray& bytes) {
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        // A write may take only part: of 10 bytes with 4 taken, the next starts at offset 4 with 6
        // left.
        done += n;
    }
    return true;
}

QByteArray readAvailable(int fd) {
    QByteArray chunk;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            chunk.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: all read; EIO: nobody on the slave end
    }
    return chunk;
}

void closePair(int* master, int* slave) {
    if (*master >= 0)
        ::close(*master);
    if (*slave >= 0)
        ::close(*slave);
    *master = *slave = -1;
}

} // namespace pty
