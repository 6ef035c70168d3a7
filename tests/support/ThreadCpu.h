#pragma once

#include <QtGlobal>
#include <ctime>

// Processor time of the calling thread in milliseconds: the work the thread
// itself did (a check, the event loop's own turns), whatever else the
// machine is doing.
inline qint64 threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
