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
// reply without running the test's event loop). It offers AUTH PLAIN (and STARTTLS when told, answering it
// but never speaking TLS), and records every command line, the raw bytes of each connection, and each
// message's envelope, headers, body and attachment.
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
    ~FakeSmtpServer() override;

    quint16 port() const { return m_port; }

    // Lists STARTTLS among the extensions.
    void setOfferStartTls(bool on);
    // The reply to the end of DATA (default "250 2.0.0 queued").
    void setDataReply(const QByteArray& reply);

    QList<Message> messages() const;
    // Every line the clients sent outside DATA, in order, across connections.
    QStringList commands() const;
    // Every byte any client sent, TLS attempts included.
    QByteArray rawReceived() const;
    // The login of the last AUTH PLAIN.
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
