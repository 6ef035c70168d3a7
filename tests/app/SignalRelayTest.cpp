#include "app/SignalRelay.h"
#include "core/ProgramStart.h"
#include "support/WaitUntil.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

// A signal that comes after a relay has ended (in the last moments of a
// station, or between two starts in one process) writes into no descriptor
// that a file, a socket or a pipe of the process has taken meanwhile, and
// leaves errno as the code it interrupted had it. A relay made later takes a
// signal caught before it existed at its first turn of the loop.
TEST(SignalRelay, ALateSignalTouchesNoOtherDescriptorAndKeepsErrno) {
    {
        SignalRelay relay([](int) {});
    }
    // Pipes opened now take the lowest free numbers, those of anything the
    // relay's end closed among them.
    constexpr int kPipes = 8;
    int pipes[kPipes][2];
    for (auto& p : pipes)
        ASSERT_EQ(::pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);

    errno = ENOTTY;
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(errno, ENOTTY) << "the handler left errno " << errno;
    EXPECT_TRUE(ProgramStart::stopRequested());
    for (auto& p : pipes) {
        char c = 0;
        EXPECT_EQ(::read(p[0], &c, 1), -1) << "the signal was written into pipe " << p[0];
        ::close(p[0]);
        ::close(p[1]);
    }

    QList<int> relayed;
    {
        SignalRelay relay([&](int signo) { relayed << signo; });
        EXPECT_TRUE(waitUntil([&] { return !relayed.isEmpty(); }, 5000));
    }
    EXPECT_EQ(relayed, QList<int>{SIGTERM});
    ProgramStart::clearStopRequest();
}
