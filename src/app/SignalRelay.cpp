#include "app/SignalRelay.h"

#include "core/ProgramStart.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The pair that hands a caught signal to the event loop: [0] written by the
// handler, [1] read by the relay. Made once, before any handler is installed,
// and never closed, so a signal that comes at any moment (while a relay ends,
// after it, in the last moments of the process) writes into this pair and
// never into a descriptor closed meanwhile and reused by a file or a socket.
int g_fds[2] = {-1, -1};

void onSignal(int signo) {
    // Only async-signal-safe work here: raise the flag that the start-up and
    // the script watch look at (a script that never lets the loop turn is
    // interrupted from the watch's thread), and hand the number to the event
    // loop. The code the signal interrupted reads errno after its own call.
    const int savedErrno = errno;
    ProgramStart::requestStop();
    const char c = static_cast<char>(signo);
    if (g_fds[0] >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &c, 1);
    }
    errno = savedErrno;
}

// The write that raised it fails with EPIPE instead, and only that line is lost.
void onBrokenPipe(int) {}

bool ignoredAtStart(int signo) {
    struct sigaction current = {};
    return ::sigaction(signo, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void catchWith(int signo, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signo, &action, nullptr);
}

} // namespace

void SignalRelay::install() {
    if (g_fds[0] >= 0)
        return;
    // Caught, not ignored: a caught signal goes back to its default in a
    // program started by exec (the file reader, the drawing process, the
    // restart command, a restarted station), an ignored one would stay
    // ignored there. (Qt ignores it from its first write to a helper's input
    // on, and puts it back to its default in every program it starts.)
    catchWith(SIGPIPE, onBrokenPipe);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0) {
        g_fds[0] = g_fds[1] = -1;
        return;
    }
    // A burst of signals must never block the handler, and a relay's end
    // reads what is left without waiting.
    for (const int fd : g_fds)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // A hang-up (the terminal or session that started the station went
    // away) ends it as a stop does, in order, rather than at once; unless
    // whoever started it (nohup, a shell's background job) chose that it
    // should outlive that, by ignoring the signal.
    for (const int signo : {SIGINT, SIGHUP}) {
        if (!ignoredAtStart(signo))
            catchWith(signo, onSignal);
    }
    catchWith(SIGTERM, onSignal);
}

SignalRelay::SignalRelay(std::function<void(int)> callback, QObject* parent)
    : QObject(parent), m_onSignal(std::move(callback)) {
    install();
    if (g_fds[1] < 0)
        return;
    // Signals caught before now wait in the pair and are read at the first turn of the loop.
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalRelay::readSignal);
}

SignalRelay::~SignalRelay() {
    // The handler and the pair stay: a signal during the last moments of the
    // process only raises the flag, and the exit code stays the shutdown's
    // own. What this relay did not read is its own: a later relay (a new
    // start in the same process) does not take it for a stop.
    delete m_notifier;
    m_notifier = nullptr;
    char c = 0;
    while (g_fds[1] >= 0 && ::read(g_fds[1], &c, 1) == 1) {
    }
}

void SignalRelay::readSignal() {
    char c = 0;
    if (::read(g_fds[1], &c, 1) == 1 && m_onSignal)
        m_onSignal(static_cast<unsigned char>(c));
}
