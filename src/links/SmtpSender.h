#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>
#include <set>
#include <vector>

class QSocketNotifier;

// Where and how mail leaves the station: the SMTP server and its login.
struct SmtpAccount {
    enum class Security { StartTls, Smtps, None };

    QString server;
    int port = 25;
    Security security = Security::StartTls;
    QString user;
    QString password;
    int timeoutSeconds = 60;
};

// One outgoing message: the envelope, the text and at most one attachment.
struct MailMessage {
    QString from;   // the sender's address
    QStringList to; // recipients' addresses
    QString subject;
    QString body;
    QString attachment;        // the attached file's path, which names it; empty for none
    QByteArray attachmentData; // its contents, read beforehand: the sender never opens a file
};

// Sends mail over SMTP with libcurl's multi interface, driven by the event
// loop through socket notifiers and a timer, so a transfer never holds the
// station up. One message is on the wire at a time; later ones wait their
// turn in order.
class SmtpSender : public QObject {
    Q_OBJECT
public:
    explicit SmtpSender(QObject* parent = nullptr);
    ~SmtpSender() override;

    // Queues a message for the account. The result comes with finished().
    void send(const SmtpAccount& account, const MailMessage& message, const QString& tag = QString());

    bool busy() const { return m_current != nullptr || !m_waiting.empty(); }
    // Lets go of every message, on the wire or queued, without a word: the
    // connection on the wire is closed as it is, without a farewell the
    // server might never answer.
    void dropAll();

    // The most of one server reply line kept for an error text.
    static constexpr qsizetype kMaxReplyBytes = 512;

signals:
    // A message has gone (ok) or failed; `error` then gives libcurl's reason
    // and the server's last reply, never the login nor any reply to it.
    void finished(const QString& tag, bool ok, const QString& error);

private:
    // The longest a single socket event keeps feeding an upload.
    static constexpr int kWriteSliceMs = 5;
    struct Transfer;
    // What libcurl wants to hear of one socket.
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    void startNext();
    void finishCurrent(int code);
    void checkDone();
    void onSocket(int fd, int action);
    void onTimeout();

    // Shuts every connection down where it stands: libcurl's farewell (QUIT)
    // on one then fails at once, rather than waiting for a server that may
    // never answer.
    void shutDownConnections();

    static int socketCallback(void* easy, int fd, int what, void* self, void* socketp);
    static int timerCallback(void* multi, long timeoutMs, void* self);

    void* m_multi = nullptr;
    QTimer m_timer;
    std::unique_ptr<Transfer> m_current;
    std::vector<std::unique_ptr<Transfer>> m_waiting;
    std::map<int, Watch> m_watches;
    // Every socket libcurl has open, idle connections it keeps included.
    std::set<int> m_sockets;
};
