/*
 * Runs a dbus-daemon as a child process and reads its bus address from its standard output. If the
 * start or the address fails, m_address stays empty and isRunning() is false.
 */
#include "support/PrivateDbus.h"

#include <QDeadlineTimer>
#include <QProcess>

PrivateDbus::PrivateDbus() : m_daemon(new QProcess) {
    m_daemon->setProgram(QStringLiteral("dbus-daemon"));
    m_daemon->setArguments(
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    m_daemon->start();
    if (!m_daemon->waitForStarted(5000))
        return;
    // The daemon prints its address on one line once it listens.
    QDeadlineTimer deadline(5000);
    QByteArray out;
    // Output may arrive in pieces, so it is gathered up to a newline, with one 5-second limit for
    // all the reads together.
    while (!out.contains('\n') && !deadline.hasExpired()) {
        if (!m_daemon->waitForReadyRead(int(deadline.remainingTime())))
            break;
        out += m_daemon->readAllStandardOutput();
    }
    const qsizetype eol = out.indexOf('\n');
    if (eol > 0)
        m_address = QString::fromUtf8(out.left(eol)).trimmed();
}

PrivateDbus::~PrivateDbus() {
    if (m_daemon->state() != QProcess::NotRunning) {
        m_daemon->terminate();
        // A daemon that ignores the polite request for 3 seconds is killed, so it does not outlive
        // the test.
        if (!m_daemon->waitForFinished(3000)) {
            m_daemon->kill();
            m_daemon->waitForFinished(3000);
        }
    }
    delete m_daemon;
}
