/*
 * Answers a station's AT commands from the master end of a pseudo-terminal. The notifier fires
 * when bytes arrive, and readMaster() cuts them into commands, each up to a CR, or into a message
 * body once AT+CMGS has switched m_inBody on. handleCommand() records a command, signals it and
 * then replies at once, except for the prompt and the send confirmation, which go through later()
 * and its delay. Input that is still incomplete waits in m_buffer for the next read.
 */
#include "support/FakeModem.h"

#include "support/PtyPair.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

FakeModem::FakeModem(QObject* parent) : QObject(parent) {
    m_clock.start();
    if (!pty::openRaw(B115200, &m_master, &m_slave, &m_devicePath))
        return;
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FakeModem::readMaster);
}

FakeModem::~FakeModem() {
    close();
}

void FakeModem::close() {
    // The notifier goes before the descriptor it watches is closed. Deleting a null one does
    // nothing, so the destructor may follow an explicit close().
    delete m_notifier;
    m_notifier = nullptr;
    pty::closePair(&m_master, &m_slave);
}

// Only the records go: stored messages, the count behind "+CMGS: n" and the clock carry on, so
// later times still count from creation.
void FakeModem::clear() {
    m_commands.clear();
    m_times.clear();
    m_sentTexts.clear();
    m_sentTo.clear();
}

QByteArray FakeModem::readReply(const QString& sender, const QString& text) {
    return "\r\n+CMGR: \"REC UNREAD\",\"" + sender.toLatin1() + "\",,\"26/03/07,09:00:00+40\"\r\n" +
           text.toLatin1() + "\r\n\r\nOK\r\n";
}

void FakeModem::storeMessage(int position, const QString& sender, const QString& text) {
    m_stored.insert(position, readReply(sender, text));
}

void FakeModem::notify(int position) {
    send("\r\n+CMTI: \"SM\"," + QByteArray::number(position) + "\r\n");
}

void FakeModem::notifyAll(const QList<int>& positions) {
    QByteArray burst;
    for (int position : positions)
        burst += "\r\n+CMTI: \"SM\"," + QByteArray::number(position) + "\r\n";
    send(burst);
}

bool FakeModem::send(const QByteArray& bytes) {
    return pty::writeAll(m_master, bytes);
}

// Without a delay the bytes are written before this returns. With one, other replies are not held
// back: an "OK" to a later command can overtake a prompt still waiting here.
void FakeModem::later(const QByteArray& bytes) {
    if (m_replyDelayMs <= 0) {
        send(bytes);
        return;
    }
    QPointer<FakeModem> self(this);
    QTimer::singleShot(m_replyDelayMs, this, [self, bytes] {
        if (self)
            self->send(bytes);
    });
}

void FakeModem::readMaster() {
    m_buffer += pty::readAvailable(m_master);
    for (;;) {
        if (m_inBody) {
            // Whichever comes first decides: Ctrl-Z sends the body, Escape drops it. With neither,
            // the body stays buffered and is searched again after the next read.
            const qsizetype end = m_buffer.indexOf('\x1a');
            const qsizetype esc = m_buffer.indexOf('\x1b');
            if (esc >= 0 && (end < 0 || esc < end)) {
                // Escape abandons the message.
                m_commands << QString::fromLatin1(m_buffer.left(esc + 1));
                m_times << m_clock.elapsed();
                m_buffer.remove(0, esc + 1);
                m_inBody = false;
                continue;
            }
            if (end < 0)
                return;
            const QString body = QString::fromLatin1(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
            m_inBody = false;
            m_commands << body + QLatin1Char('\x1a');
            m_times << m_clock.elapsed();
            m_sentTexts << body;
            m_sentTo << m_bodyNumber;
            emit commandReceived(body + QLatin1Char('\x1a'));
            // The number grows only with confirmed messages, so the first confirmed one is 1. In
            // Silent mode a body written without waiting for a prompt is confirmed too.
            if (m_answering && m_sendReply != SendReply::Unconfirmed)
                later("\r\n+CMGS: " + QByteArray::number(++m_sentCount) + "\r\n\r\nOK\r\n");
            continue;
        }
        // An escape outside a message is a command of its own.
        qsizetype cut = m_buffer.indexOf('\r');
        const qsizetype esc = m_buffer.indexOf('\x1b');
        if (esc >= 0 && (cut < 0 || esc < cut)) {
            m_commands << QStringLiteral("\x1b");
            m_times << m_clock.elapsed();
            m_buffer.remove(0, esc + 1);
            continue;
        }
        if (cut < 0)
            return;
        const QString command = QString::fromLatin1(m_buffer.left(cut));
        m_buffer.remove(0, cut + 1);
        handleCommand(command);
    }
}

void FakeModem::handleCommand(const QString& command) {
    m_commands << command;
    m_times << m_clock.elapsed();
    // Directly connected slots run before the reply is chosen, so a test can still change the
    // reply mode for this very command.
    emit commandReceived(command);
    if (!m_answering)
        return;
    const QString upper = command.toUpper();
    if (upper.startsWith(QLatin1String("AT+CMGS="))) {
        QString number = command.mid(8);
        number.remove(QLatin1Char('"'));
        m_bodyNumber = number;
        switch (m_sendReply) {
        case SendReply::Prompt:
        case SendReply::Unconfirmed:
            m_inBody = true;
            later("\r\n> ");
            break;
        case SendReply::Error:
            later("\r\nERROR\r\n");
            break;
        case SendReply::Silent:
            // Body mode starts though no prompt went out: what follows is collected until Ctrl-Z,
            // Escape or forgetInput().
            m_inBody = true;
            break;
        }
        return;
    }
    if (upper.startsWith(QLatin1String("AT+CMGR="))) {
        const int position = command.mid(8).toInt();
        // A position with nothing stored answers a bare "OK".
        send(m_stored.value(position, QByteArrayLiteral("\r\nOK\r\n")));
        return;
    }
    if (upper.startsWith(QLatin1String("AT+CMGD="))) {
        m_stored.remove(command.mid(8).toInt());
        send("\r\nOK\r\n");
        return;
    }
    if (upper.startsWith(QLatin1String("AT")))
        send("\r\nOK\r\n");
}
