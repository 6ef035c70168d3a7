/*
 * Runs a scripted SMTP server on loopback in a thread of its own, so it can answer while the
 * test's thread is blocked. SmtpWorker lives in that thread: onReadyRead() cuts each connection's
 * bytes into lines or message data, and handleLine() replies and records what came. The test's
 * side meets the worker only in State, whose mutex guards the settings going in and the records
 * coming out; the getters return copies. After STARTTLS no encryption follows: the client's first
 * bytes are recorded and the connection is dropped.
 */
#include "support/FakeSmtpServer.h"

#include <QHostAddress>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// Headers of a message or of one MIME part, and what follows them.
QHash<QString, QString> parseHeaders(const QByteArray& text, QByteArray* rest) {
    // Names are stored in lower case, so look them up that way; a repeated header keeps its last
    // value. Without a blank line the whole text counts as headers and the rest is empty.
    QHash<QString, QString> headers;
    qsizetype end = text.indexOf("\r\n\r\n");
    const QByteArray head = end < 0 ? text : text.left(end);
    if (rest)
        *rest = end < 0 ? QByteArray() : text.mid(end + 4);
    QString last;
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        if (l.isEmpty())
            continue;
        // A folded line is joined to the header before it without its indent: "multipart/mixed;"
        // followed by " boundary=x" becomes "multipart/mixed;boundary=x".
        if ((l.startsWith(' ') || l.startsWith('\t')) && !last.isEmpty()) {
            headers[last] += QString::fromUtf8(l.trimmed());
            continue;
        }
        const qsizetype colon = l.indexOf(':');
        if (colon < 0)
            continue;
        last = QString::fromUtf8(l.left(colon)).trimmed().toLower();
        headers[last] = QString::fromUtf8(l.mid(colon + 1)).trimmed();
    }
    return headers;
}

// "=" before a line end is a soft break and vanishes; "=C3=A9" becomes the two bytes C3 A9, left
// for the caller to read as UTF-8. An "=" not followed by two hex digits stays as it is.
QByteArray decodeQuotedPrintable(const QByteArray& in) {
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '=' && i + 2 < in.size() + 0) {
            if (in[i + 1] == '\r' && in[i + 2] == '\n') {
                i += 2;
                continue;
            }
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

// The line end before a boundary belongs to the boundary, not to the part, so exactly one is taken
// off.
QByteArray withoutTrailingCrlf(QByteArray b) {
    if (b.endsWith("\r\n"))
        b.chop(2);
    return b;
}

} // namespace

// Shared by the test's thread and the server's: hold the mutex for each read or write of the other
// fields.
struct FakeSmtpServer::State {
    mutable QMutex mutex;
    bool offerStartTls = false;
    QByteArray dataReply = "250 2.0.0 queued";
    QByteArray rcptReply = "250 2.1.5 Ok";
    QByteArray authMechanism = "PLAIN";
    bool quoteLogin = false;
    QList<Message> messages;
    QStringList commands;
    QList<QByteArray> raw;
    QString authUser;
    QString authPassword;
    int connections = 0;
};

namespace {

// One connection's progress. Only the server's thread touches it, so it needs no lock.
struct Session {
    QTcpSocket* socket = nullptr;
    int raw = 0; // index into the raw bytes per connection
    bool inData = false;
    bool tls = false;
    // The login under way: what the client sent for it so far (empty: none).
    QList<QByteArray> authLines;
    // LOGIN sends user and password on separate lines; the user waits here for the password.
    QByteArray authUser;
    QByteArray pending;  // received, not yet handled
    QByteArray dataText; // DATA so far
    // How much of dataText has already been searched for the closing dot.
    qsizetype scanned = 0;
    FakeSmtpServer::Message message;
};

// Lives in the server's thread.
class SmtpWorker : public QObject {
public:
    explicit SmtpWorker(FakeSmtpServer::State& state) : m_state(state) {}
    // Frees the sessions still open at shutdown; the others went when their sockets disconnected.
    ~SmtpWorker() override { qDeleteAll(m_sessions); }

    // Must run in the worker's thread, so that the server and its sockets belong to that thread.
    // Port 0 lets the system choose a free one, which is returned.
    quint16 listen() {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::newConnection, this, &SmtpWorker::onConnection);
        return m_server->serverPort();
    }

private:
    void onConnection();
    void onReadyRead(QTcpSocket* socket);
    void handleLine(Session& s, const QByteArray& line);
    FakeSmtpServer::Message parsed(const FakeSmtpServer::Message& received) const;

    FakeSmtpServer::State& m_state;
    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, Session*> m_sessions;
};

} // namespace

FakeSmtpServer::FakeSmtpServer(QObject* parent)
    : QObject(parent), m_state(std::make_unique<State>()), m_thread(new QThread(this)) {
    // No parent: an object with a parent cannot be moved to another thread.
    auto* worker = new SmtpWorker(*m_state);
    worker->moveToThread(m_thread);
    m_worker = worker;
    connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_thread->start();
    // Blocks until the worker listens, so the port is known when the constructor ends. The thread
    // must already be running, or this would wait for good.
    QMetaObject::invokeMethod(
        worker, [this, worker] { m_port = worker->listen(); }, Qt::BlockingQueuedConnection);
}

QStringList FakeSmtpServer::loginForms(const QString& user, const QString& password) {
    const QByteArray u = user.toUtf8(), p = password.toUtf8();
    // The leading zero byte is built by count, since a "\0" literal would read as an empty string.
    // For a 5-byte user, "\0user\0" has 7 bytes: (5 + 2) / 3 = 2 whole groups, 8 characters. The
    // third group already mixes in the password, so it is left off.
    const QByteArray plain = QByteArray(1, '\0') + u + '\0' + p;
    // The whole base64 groups of "\0user\0" that begin AUTH PLAIN's form.
    const QByteArray userGroups = plain.toBase64().left(4 * ((u.size() + 2) / 3));
    return {password, QString::fromLatin1(p.toBase64()), QString::fromLatin1(plain.toBase64()),
            QString::fromLatin1(u.toBase64()), QString::fromLatin1(userGroups)};
}

// The thread must have ended before m_state is destroyed, because the worker holds a reference to
// it.
FakeSmtpServer::~FakeSmtpServer() {
    m_thread->quit();
    m_thread->wait();
}

void FakeSmtpServer::setOfferStartTls(bool on) {
    QMutexLocker lock(&m_state->mutex);
    m_state->offerStartTls = on;
}

void FakeSmtpServer::setDataReply(const QByteArray& reply) {
    QMutexLocker lock(&m_state->mutex);
    m_state->dataReply = reply;
}

void FakeSmtpServer::setRcptReply(const QByteArray& reply) {
    QMutexLocker lock(&m_state->mutex);
    m_state->rcptReply = reply;
}

// Upper case, as handleLine() compares it with the client's word in upper case. Anything but
// "LOGIN" is read the way PLAIN is.
void FakeSmtpServer::setAuthMechanism(const QByteArray& mechanism) {
    QMutexLocker lock(&m_state->mutex);
    m_state->authMechanism = mechanism.toUpper();
}

// When on, every login is refused and the refusal repeats the lines the client sent for it.
void FakeSmtpServer::setQuoteLoginInRefusal(bool on) {
    QMutexLocker lock(&m_state->mutex);
    m_state->quoteLogin = on;
}

QList<FakeSmtpServer::Message> FakeSmtpServer::messages() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->messages;
}

QStringList FakeSmtpServer::commands() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->commands;
}

// Joined connection by connection, in the order they were accepted, not in the order the bytes
// arrived.
QByteArray FakeSmtpServer::rawReceived() const {
    QMutexLocker lock(&m_state->mutex);
    QByteArray all;
    for (const QByteArray& b : m_state->raw)
        all += b;
    return all;
}

QString FakeSmtpServer::authUser() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->authUser;
}

QString FakeSmtpServer::authPassword() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->authPassword;
}

int FakeSmtpServer::connections() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->connections;
}

void SmtpWorker::onConnection() {
    // One newConnection may stand for several waiting clients.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto* s = new Session;
        s->socket = socket;
        {
            QMutexLocker lock(&m_state.mutex);
            // The index and its entry are made under one lock. Entries are never removed, so the
            // index holds for the whole connection.
            s->raw = int(m_state.raw.size());
            m_state.raw.append(QByteArray());
            ++m_state.connections;
        }
        m_sessions.insert(socket, s);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The socket is still emitting this signal, so it is deleted later, not here.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            delete m_sessions.take(socket);
            socket->deleteLater();
        });
        socket->write("220 fake.test ESMTP ready\r\n");
    }
}

void SmtpWorker::onReadyRead(QTcpSocket* socket) {
    Session* s = m_sessions.value(socket);
    if (!s)
        return;
    const QByteArray chunk = socket->readAll();
    {
        // Recorded before anything is interpreted, so rawReceived() also has the bytes of a
        // dropped handshake.
        QMutexLocker lock(&m_state.mutex);
        m_state.raw[s->raw] += chunk;
    }
    // abort() can emit disconnected at once, which deletes s: nothing may use s after it.
    if (s->tls) {
        // The client's TLS handshake: recorded, then the line is dropped.
        socket->abort();
        return;
    }
    s->pending += chunk;
    for (;;) {
        if (s->inData) {
            // Whole chunks at a time: a large message must not cost a turn per line.
            s->dataText += s->pending;
            s->pending.clear();
            // The closing "\r\n.\r\n" has 5 bytes, of which up to 4 may have come with earlier
            // chunks, so the search backs up 4: with 100 bytes scanned it starts at 96. A message
            // with no lines starts with the dot itself.
            qsizetype end = -1;
            if (s->dataText.startsWith(".\r\n"))
                end = 0;
            else if (const qsizetype at =
                         s->dataText.indexOf("\r\n.\r\n", qMax<qsizetype>(0, s->scanned - 4));
                     at >= 0)
                end = at + 2;
            if (end < 0) {
                s->scanned = s->dataText.size();
                return;
            }
            // For "Hi\r\n.\r\nQUIT\r\n" the match is at 2 and end is 4: the data is "Hi\r\n", and
            // "QUIT\r\n", from 7 on, goes back to be read as a command.
            s->pending = s->dataText.mid(end + 3);
            QByteArray data = s->dataText.left(end);
            s->dataText.clear();
            s->scanned = 0;
            // Undoes the client's dot stuffing: a line sent as "..x" was ".x". The first line has
            // no line end before it and is handled apart.
            data.replace("\r\n..", "\r\n.");
            if (data.startsWith(".."))
                data.remove(0, 1);
            s->message.data = data;
            // The dot line makes handleLine() leave data mode; without that this loop would take
            // the next commands for message data.
            handleLine(*s, ".\r\n");
            continue;
        }
        const qsizetype nl = s->pending.indexOf('\n');
        if (nl < 0 || s->tls)
            return;
        const QByteArray line = s->pending.left(nl + 1);
        s->pending.remove(0, nl + 1);
        handleLine(*s, line);
    }
}

// Reads a line by the session's state: end of data first, then a login under way, then a command.
// The mutex is not recursive, so the data branch takes its own short lock and returns before the
// general one.
void SmtpWorker::handleLine(Session& s, const QByteArray& rawLine) {
    QTcpSocket* socket = s.socket;
    if (s.inData) {
        const QByteArray& line = rawLine;
        if (line == ".\r\n" || line == ".\n") {
            s.inData = false;
            // The message is on record before the reply leaves: whoever hears the
            // reply finds it in messages().
            const FakeSmtpServer::Message m = parsed(s.message);
            QByteArray reply;
            {
                QMutexLocker lock(&m_state.mutex);
                m_state.messages.append(m);
                reply = m_state.dataReply;
            }
            socket->write(reply + "\r\n");
            socket->flush();
            return;
        }
        return;
    }
    const QByteArray line = rawLine.trimmed();
    QMutexLocker lock(&m_state.mutex);
    // The first entry is the AUTH command itself, so a list that is not empty marks a login under
    // way. With LOGIN, the user makes it 2 entries and brings the request for the password, which
    // makes it 3.
    if (!s.authLines.isEmpty()) {
        // A line of the login: its credentials, never a command.
        s.authLines.append(line);
        const bool login = m_state.authMechanism == "LOGIN";
        if (login && s.authLines.size() == 2) {
            s.authUser = QByteArray::fromBase64(line);
            socket->write("334 UGFzc3dvcmQ6\r\n");
            return;
        }
        if (login) {
            m_state.authUser = QString::fromUtf8(s.authUser);
            m_state.authPassword = QString::fromUtf8(QByteArray::fromBase64(line));
        } else {
            // "\0user\0password" splits into an empty part, the user and the password, hence 1 and
            // 2. A missing part gives an empty string.
            const QList<QByteArray> parts = QByteArray::fromBase64(line).split('\0');
            m_state.authUser = QString::fromUtf8(parts.value(1));
            m_state.authPassword = QString::fromUtf8(parts.value(2));
        }
        if (m_state.quoteLogin)
            socket->write("535 5.7.8 Authentication credentials invalid: " + s.authLines.join(' ') + "\r\n");
        else
            socket->write("235 2.7.0 Authentication successful\r\n");
        s.authLines.clear();
        return;
    }
    m_state.commands.append(QString::fromUtf8(line));
    const QByteArray verb = line.split(' ').value(0).toUpper();
    if (verb == "EHLO" || verb == "HELO") {
        QByteArray reply = "250-fake.test\r\n250-AUTH " + m_state.authMechanism + "\r\n";
        if (m_state.offerStartTls)
            reply += "250-STARTTLS\r\n";
        // The space after 250 marks the last line of the reply, so this one must stay behind the
        // optional ones.
        reply += "250 8BITMIME\r\n";
        socket->write(reply);
    } else if (verb == "STARTTLS") {
        socket->write("220 2.0.0 Ready to start TLS\r\n");
        s.tls = true;
    } else if (verb == "AUTH") {
        const QList<QByteArray> words = line.split(' ');
        if (words.value(1).toUpper() != m_state.authMechanism) {
            socket->write("504 5.5.4 Unrecognized authentication type\r\n");
        } else if (words.size() > 2) {
            // The credentials came on the AUTH line itself. The list starts with verb and
            // mechanism only, so that they count as the next line.
            s.authLines = {words.value(0) + ' ' + words.value(1)};
            // handleLine() locks the same mutex again and would hang if it were still held here.
            lock.unlock();
            handleLine(s, words.value(2));
            lock.relock();
        } else {
            s.authLines = {line};
            socket->write(m_state.authMechanism == "LOGIN" ? "334 VXNlcm5hbWU6\r\n" : "334 \r\n");
        }
    } else if (verb == "MAIL") {
        // Each MAIL starts afresh, so no recipients of an earlier message carry over.
        s.message = FakeSmtpServer::Message{};
        // For "MAIL FROM:<x>" a is 10 and b is 12, so one character from 11 is taken: "x".
        const qsizetype a = line.indexOf('<'), b = line.indexOf('>');
        s.message.from = QString::fromUtf8(line.mid(a + 1, b - a - 1));
        socket->write("250 2.1.0 Ok\r\n");
    } else if (verb == "RCPT") {
        const qsizetype a = line.indexOf('<'), b = line.indexOf('>');
        // Recorded whatever the reply is, so a refused recipient is listed too.
        s.message.to.append(QString::fromUtf8(line.mid(a + 1, b - a - 1)));
        socket->write(m_state.rcptReply + "\r\n");
    } else if (verb == "DATA") {
        s.inData = true;
        socket->write("354 End data with <CR><LF>.<CR><LF>\r\n");
    } else if (verb == "QUIT") {
        socket->write("221 2.0.0 Bye\r\n");
        socket->disconnectFromHost();
    } else if (verb == "RSET" || verb == "NOOP") {
        socket->write("250 2.0.0 Ok\r\n");
    } else {
        socket->write("502 5.5.2 Command not recognized\r\n");
    }
}

// Fills in headers, body and attachment from the raw data. Only one level of multipart is opened:
// the first part without a file name that gives text becomes the body, and a later attachment
// replaces an earlier one.
FakeSmtpServer::Message SmtpWorker::parsed(const FakeSmtpServer::Message& received) const {
    FakeSmtpServer::Message m = received;
    QByteArray rest;
    m.headers = parseHeaders(m.data, &rest);
    const QString type = m.headers.value(QStringLiteral("content-type"));
    if (type.startsWith(QLatin1String("multipart/"), Qt::CaseInsensitive)) {
        // The value starts 9 characters on, past "boundary=". From boundary="b1" the quotes are
        // dropped and the marker is "--b1".
        const qsizetype at = type.indexOf(QLatin1String("boundary="), 0, Qt::CaseInsensitive);
        QString boundary = type.mid(at + 9);
        boundary = boundary.section(QLatin1Char(';'), 0, 0).trimmed();
        if (boundary.startsWith(QLatin1Char('"')))
            boundary = boundary.mid(1).chopped(1);
        const QByteArray marker = "--" + boundary.toUtf8();
        qsizetype pos = rest.indexOf(marker);
        while (pos >= 0) {
            // A part starts on the line after its marker and runs to the next marker. The closing
            // "--b1--" has none after it, which ends the loop. With no line end found, start is -1
            // + 2 = 1, hence the test for less than 2.
            const qsizetype start = rest.indexOf("\r\n", pos) + 2;
            const qsizetype next = rest.indexOf(marker, start);
            if (next < 0 || start < 2)
                break;
            QByteArray content;
            const QHash<QString, QString> h = parseHeaders(rest.mid(start, next - start), &content);
            content = withoutTrailingCrlf(content);
            const QString disposition = h.value(QStringLiteral("content-disposition"));
            const QString encoding = h.value(QStringLiteral("content-transfer-encoding")).toLower();
            // Content in any other encoding is taken as it stands.
            QByteArray decoded = content;
            if (encoding == QLatin1String("base64"))
                decoded = QByteArray::fromBase64(content);
            else if (encoding == QLatin1String("quoted-printable"))
                decoded = decodeQuotedPrintable(content);
            if (disposition.contains(QLatin1String("filename"))) {
                const qsizetype f = disposition.indexOf(QLatin1String("filename="));
                m.attachmentName = disposition.mid(f + 9).remove(QLatin1Char('"'));
                m.attachment = decoded;
            } else if (m.body.isEmpty()) {
                m.body = QString::fromUtf8(decoded);
            }
            pos = next;
        }
    } else {
        m.body = QString::fromUtf8(withoutTrailingCrlf(rest));
    }
    return m;
}
