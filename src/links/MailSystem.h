#pragma once

#include "core/FileService.h"
#include "core/MailSettingKeys.h"
#include "core/ScriptAsking.h"
#include "links/AddressBookDialog.h"
#include "links/EmailStore.h"
#include "links/SmtpSender.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

class Station;
class EmailForm;
class QWidget;

// The station's mail: SMTP through the sender, with the server and its login
// taken from the per-user settings at every send, the address book of
// contacts, the stored e-mails (emailthis) and the window that edits them.
//
// The login lives only in the settings. It never reaches a window, the
// monitor, the program's log or an error text, and is never sent over a
// plain connection unless SmtpSecurity says "none".
//
// The address book and an attachment are files named by a setting or by the
// caller: the station's file service reads them, each look within
// kLookTimeMs, side by side with the looks of other messages, and what was
// read comes back to the station's thread, which never touches them. Every
// message ends sent or said: a look that fails or runs past its bound ends
// its message with one "ERROR ***" monitor entry, and the station's end says
// the messages still waiting in one.
//
// One message is on the wire at a time; the others wait here, each asker's in
// order, the askers taking turns (AskedQueue). A message asked by a script's
// call, or by a macro run a script asked for, is the script's (ScriptAsking):
// the script run may have kMaxWaitingPerScriptRun waiting, and a stop of it
// drops them. Under a server that never answers the mail may hold
// kMaxWaiting messages in all: past that a message is refused, said at once
// and then counted, the count said every kRefusedSayMs while refusals go on.
class MailSystem : public QObject {
    Q_OBJECT
public:
    // The settings of the server and the login are mailkeys' (core). The
    // contacts file, "Name <address>" a line; default addressbook.txt in
    // the data folder.
    static constexpr const char* kAddressBook = "MailAddressBook";
    // The most of the address book that is read; the rest is left out.
    static constexpr qint64 kMaxAddressBookBytes = 1024 * 1024;
    // A larger attachment is refused, and its message not sent.
    static constexpr qint64 kMaxAttachmentBytes = 16 * 1024 * 1024;
    // The longest a look at the address book or an attachment may take; past
    // it, its message is not sent.
    static constexpr int kLookTimeMs = 30000;
    // The most messages one script run may have waiting, and the most waiting
    // in all (for their files, queued, on the wire).
    static constexpr int kMaxWaitingPerScriptRun = mailkeys::kMaxWaitingPerScriptRun;
    static constexpr int kMaxWaiting = 1000;
    // How often the count of messages refused past kMaxWaiting is said.
    static constexpr int kRefusedSayMs = 10000;

    explicit MailSystem(Station& station, QObject* parent = nullptr);
    ~MailSystem() override;

    SmtpAccount account() const;
    QString senderAddress() const;

    // The account the texts of the settings above describe: a security other
    // than "smtps" or "none" is STARTTLS, a missing or bad port is the
    // security's usual one, a missing or bad timeout is 60 seconds.
    static SmtpAccount accountFrom(const QString& server, const QString& port, const QString& security,
                                   const QString& user, const QString& password, const QString& timeout);
    // The sender for the texts of MailFrom and SmtpUser: the first that is an
    // address, else lumaroth@ this host.
    static QString senderFrom(const QString& from, const QString& user);
    QString addressBookPath() const;
    // The contacts of a book's first bytes, read as far as
    // kMaxAddressBookBytes; `more`: the file holds more, so its last line may
    // be cut in two and is left out.
    static QList<MailContact> parseAddressBook(QByteArray text, bool more);

    // The addresses of a recipient text: parts split at ";" and ",", each an
    // address, "Name <address>", or a name of `book` (letter case ignored).
    // Empty with the reason when a part is none of these or no part is left.
    static QStringList resolveRecipients(const QString& text, const QList<MailContact>& book, QString* error);
    // Some part of the recipient text is neither an address nor
    // "Name <address>": it names a contact of the address book.
    static bool needsAddressBook(const QString& text);

    // Sends one message in the background (one send on the wire at a time).
    // False with the reason when it cannot even start. A message refused past
    // a bound gives true: the refusal is said here, once for many. A message that names a
    // contact of the address book or has an attachment waits for them to be
    // read; a failure then (an unknown name, a missing attachment, a look
    // past its bound), and every failure on the way, is an "ERROR ***"
    // monitor entry naming `what`, and `macro` where a macro asked.
    bool sendMessage(const QString& recipients, const QString& subject, const QString& body,
                     const QString& attachment, const QString& what, QString* error,
                     const QString& macro = QString());

    // Sends a short test message with `account` from `from` to itself, apart
    // from the station's own mail; `done` runs later, from the event loop,
    // with the outcome: the recipient on success, else the reason (never the
    // login nor any reply to it). Nothing goes to the monitor.
    void sendTestMail(const SmtpAccount& account, const QString& from,
                      std::function<void(bool ok, const QString& text)> done);

    // Sends the stored e-mail of that name (letter case ignored). An unknown
    // name sends nothing and reports nothing but a debug trace. `macro`: the
    // macro that asked, named by a failure found later.
    bool emailthis(const QString& EmailName, QString* error) {
        return emailthis(EmailName, QString(), error);
    }
    bool emailthis(const QString& EmailName, const QString& macro, QString* error);

    // "Pick a recipient": the address-book dialog over `parent`, at once; its
    // contacts show when the book has been read. `chosen` runs with the
    // operator's choice, never on Cancel.
    void pickRecipient(QWidget* parent, std::function<void(const QString&)> chosen);
    // The address book or an attachment is being read.
    bool lookingAtFiles() const { return !m_looking.empty() || !m_bookLooks.isEmpty(); }
    // Messages not yet sent nor said: waiting for their files, queued or on
    // the wire.
    int waiting() const { return int(m_looking.size() + m_ready.size() + m_sending.size()); }
    // Script run `run` is stopped: its messages that wait (for their files or
    // their turn) are dropped, the one on the wire goes on; returns how many.
    qsizetype dropAskedBy(ScriptAsking::Run run);
    // How many messages script run `run` asked for past kMaxWaitingPerScriptRun;
    // forgets them.
    qsizetype takeRefused(ScriptAsking::Run run) { return m_refused.take(run); }
    // The tests' steady clock for the times a refusal count is said.
    RefusedCounts& refusals() { return m_refused; }
    // How long the count of refusals past kMaxWaiting is gathered before it is
    // said (kRefusedSayMs), for tests that cannot wait as long.
    void setRefusedSayMs(int ms) { m_fullRefusals.setInterval(ms); }

    // The station ends: every message still waiting is said as not sent and
    // let go of at once, and later ones are refused. The station calls it
    // while the monitor still writes; the mail's own end does it otherwise.
    void stationEnding();

    // How long a look may take (kLookTimeMs), for tests that play one that
    // never answers.
    void setLookTimeMs(int ms) { m_lookTimeMs = ms; }

    // The e-mail window, created on first use, owned by `owner`.
    EmailForm* emailForm(QWidget* owner = nullptr);
    bool hasEmailForm() const { return !m_emailForm.isNull(); }
    // The main window's "E-mails" entry: shows the window without waiting.
    void showEmailForm(QWidget* owner = nullptr);

    EmailStore store() const;
    SmtpSender& sender() { return m_sender; }

signals:
    void mailSent(const QString& what);
    void mailFailed(const QString& what, const QString& error);

private:
    // A message on its way.
    struct Outgoing {
        SmtpAccount account;
        QString recipients;
        QString subject;
        QString body;
        QString attachment;
        QString what;
        QString macro;
        // While its files are read: the book's path (empty when none is
        // needed or it is in), the attachment's ticket (0 when in or none).
        QString bookPath;
        QList<MailContact> book;
        quint64 attachmentTicket = 0;
        QByteArray attachmentData;
        ScriptAsking::Run asker = ScriptAsking::kNobody;
        // Counts up as messages are asked for.
        quint64 order = 0;
    };
    // A message whose files are in, waiting for its turn on the wire.
    struct Ready {
        Outgoing o;
        QStringList to;
    };
    // One look at an address book, shared by every message and dialog that
    // waits for that file while it is in flight.
    struct BookLook {
        quint64 ticket = 0;
        std::vector<quint64> messages;
        // Held as objects: one may be told of as it is destroyed, when it is
        // no longer a dialog.
        QList<QPointer<QObject>> dialogs;
    };
    // A message handed to the sender: what it is and who asked.
    struct Sending {
        QString what;
        QString macro;
        ScriptAsking::Run asker = ScriptAsking::kNobody;
    };

    void lookAtBook(const QString& path);
    void onBookRead(const QString& path, const FileService::Answer& answer);
    void onAttachmentRead(quint64 id, const FileService::Answer& answer);
    // Sends a message whose files are all in.
    void sendWhenLooked(quint64 id);
    // Ends a message that waits for its files as not sent.
    void failLooking(quint64 id, const QString& error);
    // Lets go of a book look that nobody waits for any more; `gone`: a
    // dialog that no longer waits.
    void releaseBookLook(const QString& path, const QObject* gone = nullptr);
    // Whether a message of `asker` may wait now; when not, the refusal is said
    // or counted (and `what` named).
    bool admits(ScriptAsking::Run asker, const QString& what, const QString& macro);
    void sayFullRefusals();
    // A message of `asker` ended (sent, said or dropped).
    void ended(ScriptAsking::Run asker);
    void send(Outgoing o, const QStringList& to);
    // Hands the next message to the sender when none is on the wire.
    void sendNext();
    void onFinished(const QString& tag, bool ok, const QString& error);
    void sayNotSent(const QString& what, const QString& macro, const QString& error);
    // Lets go of what a message waiting for its files still waits for.
    void forgetLooks(quint64 id, const Outgoing& o);

    Station& m_station;
    int m_lookTimeMs = kLookTimeMs;
    bool m_ending = false;
    quint64 m_lastId = 0;
    // Messages waiting for their files, by id.
    std::map<quint64, Outgoing> m_looking;
    // Looks at address books in flight, by path.
    QHash<QString, BookLook> m_bookLooks;
    // Messages whose files are in, waiting for the wire.
    AskedQueue<Ready> m_ready{kMaxWaiting};
    // The message with the sender, by tag.
    std::map<QString, Sending> m_sending;
    bool m_sendingNext = false;
    // Messages waiting of each script run.
    QHash<ScriptAsking::Run, qsizetype> m_scriptWaiting;
    RefusedCounts m_refused;
    // Refusals past kMaxWaiting not said yet, gathered while the timer runs.
    qsizetype m_fullRefused = 0;
    QTimer m_fullRefusals;
    SmtpSender m_sender;
    // Test mails travel on their own, so they never wait behind the station's.
    SmtpSender m_testSender;
    std::map<QString, std::function<void(bool, const QString&)>> m_testsWaiting;
    quint64 m_testCount = 0;
    QPointer<EmailForm> m_emailForm;
};
