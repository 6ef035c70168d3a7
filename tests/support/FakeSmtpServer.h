#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QThread;

// Plays a mail server on 127.0.0.1: real SMTP over TCP, served from a thread
// of its own like a server in another process (the client may wait for a
// reply without running the test's event loop). It offers AUTH PLAIN or AUTH LOGIN (and STARTTLS when told,
// answering it but never speaking TLS), and records every command line, the raw bytes of each connection,
// and each message's envelope, headers, body and attachment. A hostile one refuses every login with a 535
// that quotes back what the client sent for it.
class FakeSmtpServer : public QObject {
    Q_OBJECT
public:
    struct Message {
        QString from;
        QStringList to;
        QByteArray data;                 // as received, dot-stuffing undone
        QHash<QString, QString> headers; // names in lower case
        QString body;                    // the text part
        QString attachmentName;
        QByteArray attachment;
    };

    explicit FakeSmtpServer(QObject* parent = nullptr);

    // Every form a login travels in: the password, its base64, AUTH PLAIN's
    // base64 of "\0user\0password" (and its leading groups that spell the
    // user) and AUTH LOGIN's base64 of the user.
    static QStringList loginForms(const QString& user, const QString& password);
    ~FakeSmtpServer() override;

    quint16 port() const { return m_port; }

    // Lists STARTTLS among the extensions.
    void setOfferStartTls(bool on);
    // The reply to the end of DATA (default "250 2.0.0 queued").
    void setDataReply(const QByteArray& reply);
    // The reply to every RCPT (default "250 2.1.5 Ok").
    void setRcptReply(const QByteArray& reply);
    // The one login mechanism offered: "PLAIN" (default) or "LOGIN".
    void setAuthMechanism(const QByteArray& mechanism);
    // Refuses each login with "535 5.7.8 ..." followed by every line the
    // client sent in that login, the AUTH line first.
    void setQuoteLoginInRefusal(bool on);

    QList<Message> messages() const;
    // Every line the clients sent outside DATA, in order, across connections.
    QStringList commands() const;
    // Every byte any client sent, TLS attempts included.
    QByteArray rawReceived() const;
    // The login of the last AUTH.
    QString authUser() const;
    QString authPassword() const;
    int connections() const;

    // What the server thread and the test share, under its lock.
    struct State;

private:
    std::unique_ptr<State> m_state;
    QThread* m_thread;
    QObject* m_worker = nullptr;
    quint16 m_port = 0;
};
