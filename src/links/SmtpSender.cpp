#include "links/SmtpSender.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// libcurl wants its global set-up once per process before any handle.
void curlGlobalInit() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    Q_UNUSED(done);
}

// A header value on one line: a line break in a subject would let the text
// start headers of its own.
QString oneLine(const QString& text) {
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// Non-ASCII header text travels as an encoded word.
QByteArray headerText(const QString& text) {
    const QString line = oneLine(text);
    bool ascii = true;
    for (QChar c : line) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return line.toLatin1();
    return "=?UTF-8?B?" + line.toUtf8().toBase64() + "?=";
}

// Line ends as SMTP wants them.
QByteArray crlfText(const QString& text) {
    QByteArray b = text.toUtf8();
    b.replace("\r\n", "\n");
    b.replace('\r', '\n');
    b.replace("\n", "\r\n");
    return b;
}

} // namespace

struct SmtpSender::Transfer {
    // Where the SMTP exchange stands, as far as the station's own commands
    // tell: the server's replies during the login may quote the credentials,
    // so none of them is ever kept.
    enum class Phase { BeforeLogin, Login, AfterLogin };

    CURL* easy = nullptr;
    curl_slist* recipients = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    QByteArray url;
    QByteArray from;
    QByteArray user;
    QByteArray password;
    // The login in every form it may come back in.
    QList<QByteArray> secrets;
    QByteArray payload;
    qsizetype offset = 0;
    QString tag;
    Phase phase = Phase::BeforeLogin;
    bool quitting = false;
    QByteArray partialReply;
    // The server's last reply outside the login, to a command before QUIT.
    QString lastReply;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy)
            curl_easy_cleanup(easy);
        curl_mime_free(mime);
        curl_slist_free_all(recipients);
        curl_slist_free_all(headers);
        // The login leaves memory with the transfer.
        password.fill('\0');
        for (QByteArray& s : secrets)
            s.fill('\0');
    }

    void keepSecrets() {
        const QByteArray plain = QByteArray(1, '\0') + user + '\0' + password;
        for (const QByteArray& s : {password, password.toBase64(), plain.toBase64(),
                                    (user + plain).toBase64(), user, user.toBase64()}) {
            if (!s.isEmpty())
                secrets.append(s);
        }
        // The longest first: one form may hold another (the password's base64
        // ends AUTH PLAIN's when the user fills whole base64 groups), and a
        // part blanked first would leave the rest of the longer one readable.
        std::sort(secrets.begin(), secrets.end(),
                  [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
    }

    static size_t read(char* buffer, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = qMin<size_t>(size * count, size_t(t->payload.size() - t->offset));
        std::memcpy(buffer, t->payload.constData() + t->offset, n);
        t->offset += qsizetype(n);
        return n;
    }

    // Nothing the server says goes anywhere but through exchange() below.
    static size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

    // libcurl shows both sides of the exchange here: the station's commands
    // mark the phase, and the server's replies are kept only outside the login.
    static int exchange(CURL*, curl_infotype type, char* data, size_t size, void* self) {
        auto* t = static_cast<Transfer*>(self);
        if (type == CURLINFO_HEADER_OUT)
            t->commandSent(QByteArray::fromRawData(data, qsizetype(size)));
        else if (type == CURLINFO_HEADER_IN)
            t->replyReceived(data, size);
        return 0;
    }

    void commandSent(const QByteArray& line) {
        // Only the verb is looked at: the rest may be the credentials.
        qsizetype end = 0;
        while (end < line.size() && end < 10 && line.at(end) != ' ' && line.at(end) != '\r' &&
               line.at(end) != '\n')
            ++end;
        const QByteArray verb = line.left(end).toUpper();
        static const QList<QByteArray> commands = {"EHLO", "HELO", "STARTTLS", "MAIL", "RCPT", "DATA",
                                                   "RSET", "NOOP", "VRFY",     "EXPN", "HELP"};
        if (verb == "AUTH") {
            phase = Phase::Login;
        } else if (verb == "QUIT") {
            quitting = true;
        } else if (commands.contains(verb)) {
            if (phase == Phase::Login)
                phase = Phase::AfterLogin;
        }
        // Anything else is a line of the login itself.
    }

    void replyReceived(const char* data, size_t size) {
        if (phase == Phase::Login || quitting) {
            partialReply.clear();
            return;
        }
        // A line longer than the bound keeps its beginning only.
        QByteArrayView rest(data, qsizetype(size));
        while (!rest.isEmpty()) {
            const qsizetype nl = rest.indexOf('\n');
            const QByteArrayView piece = nl < 0 ? rest : rest.first(nl);
            partialReply.append(
                piece.first(qMin(piece.size(), qMax<qsizetype>(0, kMaxReplyBytes - partialReply.size()))));
            if (nl < 0)
                break;
            const QString line = QString::fromUtf8(partialReply).trimmed();
            partialReply.clear();
            if (!line.isEmpty())
                lastReply = line;
            rest = rest.sliced(nl + 1);
        }
    }

    // The reason for a failed send, without the login in any form and
    // without a word the server said about it.
    QString failure(int code) const {
        if (code == CURLE_LOGIN_DENIED)
            return QStringLiteral("authentication failed: the server did not accept the login");
        QString text = QString::fromUtf8(curl_easy_strerror(CURLcode(code)));
        if (phase == Phase::Login)
            return text + QStringLiteral(" (authentication failed: the login did not complete)");
        const QString detail = QString::fromUtf8(errorBuffer).trimmed();
        if (!detail.isEmpty() && detail != text)
            text += QStringLiteral(" (") + detail + QLatin1Char(')');
        if (!lastReply.isEmpty())
            text += QStringLiteral("; the server replied: ") + lastReply;
        for (const QByteArray& secret : secrets)
            text.replace(QString::fromUtf8(secret), QStringLiteral("***"));
        return text;
    }
};

namespace {

// A notifier may be the one whose signal is running now: it is switched off
// at once and deleted later.
void drop(QSocketNotifier*& n) {
    if (!n)
        return;
    n->setEnabled(false);
    n->deleteLater();
    n = nullptr;
}

} // namespace

SmtpSender::SmtpSender(QObject* parent) : QObject(parent) {
    curlGlobalInit();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &SmtpSender::socketCallback);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &SmtpSender::timerCallback);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SmtpSender::onTimeout);
}

SmtpSender::~SmtpSender() {
    m_timer.stop();
    shutDownConnections();
    if (m_current) {
        curl_multi_remove_handle(m_multi, m_current->easy);
        m_current.reset();
    }
    m_waiting.clear();
    curl_multi_cleanup(m_multi);
    for (auto& [fd, w] : m_watches) {
        delete w.read;
        delete w.write;
    }
}

namespace {

// libcurl's sockets, opened and closed here so the sender knows them all.
curl_socket_t openSocket(void* sockets, curlsocktype purpose, curl_sockaddr* address) {
    Q_UNUSED(purpose);
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0)
        return CURL_SOCKET_BAD;
    static_cast<std::set<int>*>(sockets)->insert(fd);
    return fd;
}

int closeSocket(void* sockets, curl_socket_t fd) {
    static_cast<std::set<int>*>(sockets)->erase(fd);
    return ::close(fd);
}

} // namespace

void SmtpSender::send(const SmtpAccount& account, const MailMessage& message, const QString& tag) {
    auto t = std::make_unique<Transfer>();
    t->tag = tag;
    t->easy = curl_easy_init();
    CURL* e = t->easy;

    const bool smtps = account.security == SmtpAccount::Security::Smtps;
    QString host = account.server.trimmed();
    // A literal IPv6 address goes in brackets inside a URL.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    // The login never goes into the URL: a URL turns up in error texts.
    t->url = (smtps ? QByteArrayLiteral("smtps://") : QByteArrayLiteral("smtp://")) + host.toUtf8() + ':' +
             QByteArray::number(account.port);
    curl_easy_setopt(e, CURLOPT_URL, t->url.constData());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &m_sockets);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &closeSocket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, &m_sockets);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, long(qMax(1, account.timeoutSeconds)));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(qMax(1, account.timeoutSeconds)));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::discard);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::discard);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Transfer::exchange);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, t.get());
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);

    const bool login = !account.user.isEmpty();
    switch (account.security) {
    case SmtpAccount::Security::None:
        curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
        break;
    case SmtpAccount::Security::Smtps:
        curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        break;
    case SmtpAccount::Security::StartTls:
        // With a login the connection must be encrypted before it is sent.
        curl_easy_setopt(e, CURLOPT_USE_SSL, long(login ? CURLUSESSL_ALL : CURLUSESSL_TRY));
        break;
    }
    if (login) {
        t->user = account.user.toUtf8();
        t->password = account.password.toUtf8();
        curl_easy_setopt(e, CURLOPT_USERNAME, t->user.constData());
        curl_easy_setopt(e, CURLOPT_PASSWORD, t->password.constData());
        t->keepSecrets();
    }

    t->from = '<' + message.from.toUtf8() + '>';
    curl_easy_setopt(e, CURLOPT_MAIL_FROM, t->from.constData());
    for (const QString& to : message.to)
        t->recipients = curl_slist_append(t->recipients, ('<' + to.toUtf8() + '>').constData());
    curl_easy_setopt(e, CURLOPT_MAIL_RCPT, t->recipients);

    QList<QByteArray> header;
    header << "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1();
    header << "From: <" + message.from.toUtf8() + '>';
    QByteArray toLine = "To: ";
    for (qsizetype i = 0; i < message.to.size(); ++i)
        toLine += (i ? ", <" : "<") + message.to.at(i).toUtf8() + '>';
    header << toLine;
    header << "Subject: " + headerText(message.subject);
    header << "MIME-Version: 1.0";

    if (message.attachment.isEmpty()) {
        header << "Content-Type: text/plain; charset=UTF-8"
               << "Content-Transfer-Encoding: 8bit";
        t->payload = header.join("\r\n") + "\r\n\r\n" + crlfText(message.body) + "\r\n";
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::read);
        curl_easy_setopt(e, CURLOPT_READDATA, t.get());
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(t->payload.size()));
    } else {
        for (const QByteArray& h : header)
            t->headers = curl_slist_append(t->headers, h.constData());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
        t->mime = curl_mime_init(e);
        curl_mimepart* text = curl_mime_addpart(t->mime);
        const QByteArray body = crlfText(message.body);
        curl_mime_data(text, body.constData(), size_t(body.size()));
        curl_mime_type(text, "text/plain; charset=UTF-8");
        curl_mime_encoder(text, "quoted-printable");
        curl_mimepart* file = curl_mime_addpart(t->mime);
        curl_mime_data(file, message.attachmentData.constData(), size_t(message.attachmentData.size()));
        curl_mime_filename(file, QFileInfo(message.attachment).fileName().toUtf8().constData());
        curl_mime_type(file, "application/octet-stream");
        curl_mime_encoder(file, "base64");
        curl_easy_setopt(e, CURLOPT_MIMEPOST, t->mime);
    }

    m_waiting.push_back(std::move(t));
    if (!m_current)
        startNext();
}

void SmtpSender::dropAll() {
    m_waiting.clear();
    shutDownConnections();
    if (m_current) {
        std::unique_ptr<Transfer> t = std::move(m_current);
        curl_multi_remove_handle(m_multi, t->easy);
    }
}

void SmtpSender::shutDownConnections() {
    for (const int fd : m_sockets)
        ::shutdown(fd, SHUT_RDWR);
}

void SmtpSender::startNext() {
    while (!m_current && !m_waiting.empty()) {
        m_current = std::move(m_waiting.front());
        m_waiting.erase(m_waiting.begin());
        const CURLMcode added = curl_multi_add_handle(m_multi, m_current->easy);
        if (added != CURLM_OK) {
            std::unique_ptr<Transfer> t = std::move(m_current);
            emit finished(t->tag, false, QString::fromUtf8(curl_multi_strerror(added)));
        }
    }
}

void SmtpSender::finishCurrent(int code) {
    std::unique_ptr<Transfer> t = std::move(m_current);
    curl_multi_remove_handle(m_multi, t->easy);
    const bool ok = code == CURLE_OK;
    const QString error = ok ? QString() : t->failure(code);
    const QString tag = t->tag;
    t.reset();
    // The next message starts before anyone hears of this one, so a handler
    // that sends again joins the end of the queue.
    startNext();
    emit finished(tag, ok, error);
}

void SmtpSender::checkDone() {
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_multi, &pending)) {
        if (msg->msg == CURLMSG_DONE && m_current && msg->easy_handle == m_current->easy) {
            finishCurrent(msg->data.result);
            return;
        }
    }
}

void SmtpSender::onSocket(int fd, int action) {
    // libcurl hands an upload over in small pieces, one per call: while the
    // socket takes more, keep feeding it for a moment rather than waiting a
    // whole turn of the event loop for each piece.
    QElapsedTimer spent;
    spent.start();
    for (;;) {
        int running = 0;
        curl_multi_socket_action(m_multi, fd, action, &running);
        checkDone();
        if (action != CURL_CSELECT_OUT || !m_current || spent.elapsed() >= kWriteSliceMs)
            break;
        const auto it = m_watches.find(fd);
        if (it == m_watches.end() || !it->second.write || !it->second.write->isEnabled())
            break;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT))
            break;
    }
}

void SmtpSender::onTimeout() {
    int running = 0;
    curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
    checkDone();
}

int SmtpSender::socketCallback(void* easy, int fd, int what, void* selfp, void* socketp) {
    Q_UNUSED(easy);
    Q_UNUSED(socketp);
    auto* self = static_cast<SmtpSender*>(selfp);
    auto& watches = self->m_watches;
    if (what == CURL_POLL_REMOVE) {
        auto it = watches.find(fd);
        if (it != watches.end()) {
            drop(it->second.read);
            drop(it->second.write);
            watches.erase(it);
        }
        return 0;
    }
    Watch& w = watches[fd];
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !w.read) {
        w.read = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, self);
        connect(w.read, &QSocketNotifier::activated, self,
                [self, fd] { self->onSocket(fd, CURL_CSELECT_IN); });
    }
    if (wantWrite && !w.write) {
        w.write = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, self);
        connect(w.write, &QSocketNotifier::activated, self,
                [self, fd] { self->onSocket(fd, CURL_CSELECT_OUT); });
    }
    if (w.read)
        w.read->setEnabled(wantRead);
    if (w.write)
        w.write->setEnabled(wantWrite);
    return 0;
}

int SmtpSender::timerCallback(void* multi, long timeoutMs, void* selfp) {
    Q_UNUSED(multi);
    auto* self = static_cast<SmtpSender*>(selfp);
    if (timeoutMs < 0)
        self->m_timer.stop();
    else
        self->m_timer.start(int(qMin(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}
