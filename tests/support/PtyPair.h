#pragma once

#include <QByteArray>
#include <QString>

#include <termios.h>

// The plumbing of the pseudo-terminal fixtures: the test works the master end
// of a raw pair while the station opens the slave's device path.
namespace pty {

// Opens a raw pair at `speed`, its master end non-blocking. The slave end
// stays open in the fixture too, so the master never sees a hang-up while the
// station closes and reopens its port. False (and both ends -1) on failure.
bool openRaw(speed_t speed, int* master, int* slave, QString* devicePath);
// Writes all of `bytes` to `fd`; false when the pair is gone.
bool writeAll(int fd, const QByteArray& bytes);
// Everything the master end holds now (empty when nothing waits or nobody is
// on the slave end).
QByteArray readAvailable(int fd);
// Closes both ends that are open and marks them closed.
void closePair(int* master, int* slave);

} // namespace pty
