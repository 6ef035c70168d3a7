#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

// Plays a GSM modem in text mode on a pseudo-terminal pair: the station opens
// devicePath(), the test sits on the master end. It records every command
// (each without its CR; a message body as written, up to and including its
// Ctrl-Z), answers "OK", notifies new messages with "+CMTI", serves stored
// messages to "AT+CMGR", prompts "> " after "AT+CMGS" and confirms a sent
// message with "+CMGS: n". Driven by the event loop, like PtyNode.
class FakeModem : public QObject {
    Q_OBJECT
public:
    // What AT+CMGS gets. Besides the well-behaved prompt, the hostile modes:
    // an error, no prompt at all, or a prompt and then never a confirmation
    // of the message.
    enum class SendReply { Prompt, Error, Silent, Unconfirmed };

    explicit FakeModem(QObject* parent = nullptr);
    ~FakeModem() override;

    bool isOpen() const { return m_master >= 0; }
    QString devicePath() const { return m_devicePath; }

    // A device that reads but never answers (not a modem).
    void setAnswering(bool on) { m_answering = on; }
    void setSendReply(SendReply reply) { m_sendReply = reply; }
    // How long the prompt and the send confirmation take to come.
    void setReplyDelay(int ms) { m_replyDelayMs = ms; }

    // Stores an unread message at a SIM position, served by AT+CMGR.
    void storeMessage(int position, const QString& sender, const QString& text);
    // The text a read of that position answers (header, text, "OK").
    static QByteArray readReply(const QString& sender, const QString& text);
    // Announces a new message at a position.
    void notify(int position);
    // Announces new messages at several positions in one write.
    void notifyAll(const QList<int>& positions);
    // How many messages are stored and not yet deleted.
    int storedCount() const { return int(m_stored.size()); }
    // Sends raw bytes to the station in one write.
    bool send(const QByteArray& bytes);

    // Every command read, in order, and when each arrived (ms since creation).
    const QStringList& commands() const { return m_commands; }
    const QList<qint64>& times() const { return m_times; }
    // Now on the clock of times().
    qint64 now() const { return m_clock.elapsed(); }
    int countOf(const QString& command) const { return int(m_commands.count(command)); }
    int indexOf(const QString& command) const { return int(m_commands.indexOf(command)); }
    // The message bodies sent (without the Ctrl-Z), with their numbers.
    const QStringList& sentTexts() const { return m_sentTexts; }
    const QStringList& sentTo() const { return m_sentTo; }
    void clear();
    // Drops what was half received, such as a message body the station never
    // ended: the next line is a command again.
    void forgetInput() {
        m_buffer.clear();
        m_inBody = false;
    }

    void close();

signals:
    void commandReceived(const QString& command);

private:
    void readMaster();
    void handleCommand(const QString& command);
    void later(const QByteArray& bytes);

    int m_master = -1;
    int m_slave = -1;
    QString m_devicePath;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_buffer;
    bool m_inBody = false;
    QString m_bodyNumber;
    bool m_answering = true;
    SendReply m_sendReply = SendReply::Prompt;
    int m_replyDelayMs = 0;
    int m_sentCount = 0;
    QHash<int, QByteArray> m_stored;
    QStringList m_commands;
    QList<qint64> m_times;
    QStringList m_sentTexts;
    QStringList m_sentTo;
    QElapsedTimer m_clock;
};
