#pragma once

#include "core/MailSettingKeys.h"
#include "links/AddressBookDialog.h"
#include "links/EmailStore.h"
#include "links/SmtpSender.h"

#include <QObject>
#include <QPointer>
#include <QString>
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
class MailSystem : public QObject {
    Q_OBJECT
public:
    // The settings of the server and the login are mailkeys' (core). The
    // contacts file, "Name <address>" a line; default addressbook.txt in
    // the data folder.
    static constexpr const char* kAddressBook = "MailAddressBook";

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
    QList<MailContact> addressBook() const;

    // The addresses of a recipient text: parts split at ";" and ",", each an
    // address, "Name <address>", or a name of the address book (letter case
    // ignored). Empty with the reason when a part is none of these or no
    // part is left.
    QStringList resolveRecipients(const QString& text, QString* error) const;

    // Sends one message in the background (one send on the wire at a time).
    // False with the reason when it cannot even start; a failure on the way is
    // an "ERROR ***" monitor entry naming `what`.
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

    // "Pick a recipient": the address-book dialog over `parent`; `chosen`
    // runs with the operator's choice, never on Cancel.
    void pickRecipient(QWidget* parent, std::function<void(const QString&)> chosen);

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
    void onFinished(const QString& what, bool ok, const QString& error);

    Station& m_station;
    SmtpSender m_sender;
    // Test mails travel on their own, so they never wait behind the station's.
    SmtpSender m_testSender;
    std::map<QString, std::function<void(bool, const QString&)>> m_testsWaiting;
    quint64 m_testCount = 0;
    QPointer<EmailForm> m_emailForm;
};
