#pragma once

#include "core/MailSettingKeys.h"
#include "links/AddressBookDialog.h"
#include "links/EmailStore.h"
#include "links/FileWorker.h"
#include "links/SmtpSender.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <map>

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
// caller: they are read on a worker thread, one look at a time, and what was
// read comes back to the station's thread, which never touches them.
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
    // The contacts of the book at `path`, from its first kMaxAddressBookBytes
    // (`cut` says whether there was more). For a worker only: the file is
    // named by a setting.
    static QList<MailContact> readAddressBook(const QString& path, bool* cut = nullptr);

    // The addresses of a recipient text: parts split at ";" and ",", each an
    // address, "Name <address>", or a name of `book` (letter case ignored).
    // Empty with the reason when a part is none of these or no part is left.
    static QStringList resolveRecipients(const QString& text, const QList<MailContact>& book, QString* error);
    // Some part of the recipient text is neither an address nor
    // "Name <address>": it names a contact of the address book.
    static bool needsAddressBook(const QString& text);

    // Sends one message in the background (one send on the wire at a time).
    // False with the reason when it cannot even start. A message that names a
    // contact of the address book or has an attachment waits for a worker to
    // read them; a failure then (an unknown name, a missing attachment), and
    // every failure on the way, is an "ERROR ***" monitor entry naming `what`.
    bool sendMessage(const QString& recipients, const QString& subject, const QString& body,
                     const QString& attachment, const QString& what, QString* error);

    // Sends a short test message with `account` from `from` to itself, apart
    // from the station's own mail; `done` runs later, from the event loop,
    // with the outcome: the recipient on success, else the reason (never the
    // login nor any reply to it). Nothing goes to the monitor.
    void sendTestMail(const SmtpAccount& account, const QString& from,
                      std::function<void(bool ok, const QString& text)> done);

    // Sends the stored e-mail of that name (letter case ignored). An unknown
    // name sends nothing and reports nothing but a debug trace.
    bool emailthis(const QString& EmailName, QString* error);

    // "Pick a recipient": the address-book dialog over `parent`, at once; its
    // contacts show when a worker has read them. `chosen` runs with the
    // operator's choice, never on Cancel.
    void pickRecipient(QWidget* parent, std::function<void(const QString&)> chosen);
    // A worker is reading the address book or an attachment.
    bool lookingAtFiles() const { return m_sendLook.busy() || m_bookLook.busy(); }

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
    // A message waiting for its files to be read.
    struct Outgoing {
        SmtpAccount account;
        QString recipients;
        QString subject;
        QString body;
        QString attachment;
        QString what;
    };
    // What a worker read for one message.
    struct Looked {
        QList<MailContact> book;
        QByteArray attachment;
        QString error; // the attachment's, when it cannot be sent
    };
    static Looked look(const QString& bookPath, const QString& attachment);
    void lookNext();
    void onLooked(const Looked& looked);
    void send(const Outgoing& o, const QStringList& to, const QByteArray& attachment);
    void readBookForDialogs();
    void onFinished(const QString& what, bool ok, const QString& error);

    Station& m_station;
    std::deque<Outgoing> m_toLook; // the first is being looked at
    QList<QPointer<AddressBookDialog>> m_bookWaiting;
    FileWorker m_sendLook{QStringLiteral("MailFiles")};
    FileWorker m_bookLook{QStringLiteral("MailAddressBook")};
    SmtpSender m_sender;
    // Test mails travel on their own, so they never wait behind the station's.
    SmtpSender m_testSender;
    std::map<QString, std::function<void(bool, const QString&)>> m_testsWaiting;
    quint64 m_testCount = 0;
    QPointer<EmailForm> m_emailForm;
};
