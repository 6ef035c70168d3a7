#include "links/MailSystem.h"

#include "core/Station.h"
#include "links/EmailForm.h"

#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>

using namespace mailkeys;

namespace {

const QRegularExpression& addressPattern() {
    static const QRegularExpression re(QStringLiteral("^[^@\\s<>,;\"]+@[^@\\s<>,;\"]+$"));
    return re;
}

bool isAddress(const QString& text) {
    return addressPattern().match(text).hasMatch();
}

// "Name <address>": the address in brackets, or an empty text.
QString bracketedAddress(const QString& text, QString* name = nullptr) {
    const qsizetype open = text.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = text.lastIndexOf(QLatin1Char('>'));
    if (open < 0 || close < open)
        return QString();
    const QString address = text.mid(open + 1, close - open - 1).trimmed();
    if (!isAddress(address))
        return QString();
    if (name)
        *name = text.left(open).trimmed();
    return address;
}

// At most `max` bytes of `file` and one more, which says there was more; a
// pipe or device is read until it ends or gives that much.
QByteArray readUpTo(QFile& file, qint64 max) {
    QByteArray data;
    while (data.size() <= max) {
        const QByteArray piece = file.read(max + 1 - data.size());
        if (piece.isEmpty())
            break;
        data += piece;
    }
    return data;
}

} // namespace

MailSystem::MailSystem(Station& station, QObject* parent) : QObject(parent), m_station(station) {
    connect(&m_sender, &SmtpSender::finished, this, &MailSystem::onFinished);
    connect(&m_sendLook, &FileWorker::finished, this, &MailSystem::lookNext);
    connect(&m_bookLook, &FileWorker::finished, this, [this] {
        if (!m_bookWaiting.isEmpty())
            readBookForDialogs();
    });
    connect(&m_testSender, &SmtpSender::finished, this,
            [this](const QString& tag, bool ok, const QString& error) {
                const auto it = m_testsWaiting.find(tag);
                if (it == m_testsWaiting.end())
                    return;
                const std::function<void(bool, const QString&)> done = std::move(it->second);
                m_testsWaiting.erase(it);
                const QString to = tag.section(QLatin1Char(' '), 1);
                // Heard from the event loop, not from inside the sender.
                QMetaObject::invokeMethod(
                    this, [done, ok, text = ok ? to : error] { done(ok, text); }, Qt::QueuedConnection);
            });
}

MailSystem::~MailSystem() {
    delete m_emailForm.data();
}

SmtpAccount MailSystem::accountFrom(const QString& server, const QString& port, const QString& security,
                                    const QString& user, const QString& password, const QString& timeout) {
    SmtpAccount a;
    a.server = server.trimmed();
    const QString kind = security.trimmed().toLower();
    int defaultPort = 587;
    if (kind == QLatin1String("smtps")) {
        a.security = SmtpAccount::Security::Smtps;
        defaultPort = 465;
    } else if (kind == QLatin1String("none")) {
        a.security = SmtpAccount::Security::None;
        defaultPort = 25;
    } else {
        // Anything else, an empty setting included, is the safe choice.
        a.security = SmtpAccount::Security::StartTls;
    }
    bool ok = false;
    const int p = port.trimmed().toInt(&ok);
    a.port = ok && p > 0 && p < 65536 ? p : defaultPort;
    a.user = user;
    a.password = password;
    const int t = timeout.trimmed().toInt(&ok);
    a.timeoutSeconds = ok && t > 0 ? t : 60;
    return a;
}

QString MailSystem::senderFrom(const QString& from, const QString& user) {
    if (isAddress(from.trimmed()))
        return from.trimmed();
    if (isAddress(user.trimmed()))
        return user.trimmed();
    return QStringLiteral("lumaroth@") + QHostInfo::localHostName();
}

SmtpAccount MailSystem::account() const {
    const UserSettings& s = m_station.userSettings();
    auto value = [&s](const char* key) { return s.text(QLatin1String(key)); };
    return accountFrom(value(kServer), value(kPort), value(kSecurity), value(kUser), value(kPassword),
                       value(kTimeout));
}

QString MailSystem::senderAddress() const {
    const UserSettings& s = m_station.userSettings();
    return senderFrom(s.text(QLatin1String(kFrom)), s.text(QLatin1String(kUser)));
}

QString MailSystem::addressBookPath() const {
    const QString path = m_station.userSettings().text(QLatin1String(kAddressBook)).trimmed();
    return path.isEmpty() ? m_station.folder().path(QStringLiteral("addressbook.txt")) : path;
}

QList<MailContact> MailSystem::readAddressBook(const QString& path, bool* cut) {
    QList<MailContact> contacts;
    if (cut)
        *cut = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return contacts;
    // Read as far as the bound, whatever the file is (a device never ends).
    QByteArray text = readUpTo(file, kMaxAddressBookBytes);
    if (text.size() > kMaxAddressBookBytes) {
        text.truncate(kMaxAddressBookBytes);
        // A line cut in two is no contact.
        text.truncate(text.lastIndexOf('\n') + 1);
        if (cut)
            *cut = true;
    }
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        MailContact c;
        c.address = bracketedAddress(line, &c.name);
        if (c.address.isEmpty() && isAddress(line))
            c.address = line;
        if (c.address.isEmpty())
            continue;
        contacts.append(c);
    }
    return contacts;
}

namespace {

const QRegularExpression& recipientSeparators() {
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    return separators;
}

} // namespace

bool MailSystem::needsAddressBook(const QString& text) {
    for (const QString& rawPart : text.split(recipientSeparators())) {
        const QString part = rawPart.trimmed();
        if (!part.isEmpty() && !isAddress(part) && bracketedAddress(part).isEmpty())
            return true;
    }
    return false;
}

QStringList MailSystem::resolveRecipients(const QString& text, const QList<MailContact>& book,
                                          QString* error) {
    QStringList addresses;
    for (const QString& rawPart : text.split(recipientSeparators())) {
        const QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        if (isAddress(part)) {
            addresses.append(part);
            continue;
        }
        if (const QString a = bracketedAddress(part); !a.isEmpty()) {
            addresses.append(a);
            continue;
        }
        QString found;
        for (const MailContact& c : book) {
            if (!c.name.isEmpty() && c.name.compare(part, Qt::CaseInsensitive) == 0) {
                found = c.address;
                break;
            }
        }
        if (found.isEmpty()) {
            *error = QStringLiteral("the recipient \"") + part +
                     QStringLiteral("\" is neither an address nor a name in the address book");
            return {};
        }
        addresses.append(found);
    }
    if (addresses.isEmpty())
        *error = QStringLiteral("there is no recipient");
    return addresses;
}

bool MailSystem::sendMessage(const QString& recipients, const QString& subject, const QString& body,
                             const QString& attachment, const QString& what, QString* error) {
    Outgoing o{account(), recipients, subject, body, attachment, what};
    if (o.account.server.isEmpty()) {
        *error =
            QStringLiteral("no mail server is set (setting ") + QLatin1String(kServer) + QLatin1Char(')');
        return false;
    }
    if (attachment.isEmpty() && !needsAddressBook(recipients)) {
        const QStringList to = resolveRecipients(recipients, {}, error);
        if (to.isEmpty())
            return false;
        send(o, to, QByteArray());
        return true;
    }
    m_toLook.push_back(std::move(o));
    lookNext();
    return true;
}

// On the worker: the address book (when a recipient names a contact) and the
// attachment, each as far as its bound.
MailSystem::Looked MailSystem::look(const QString& bookPath, const QString& attachment) {
    Looked l;
    try {
        if (!bookPath.isEmpty())
            l.book = readAddressBook(bookPath);
        if (attachment.isEmpty())
            return l;
        QFile file(attachment);
        if (!file.exists()) {
            l.error = QStringLiteral("the attachment ") + attachment + QStringLiteral(" does not exist");
        } else if (!file.open(QIODevice::ReadOnly)) {
            l.error = QStringLiteral("the attachment ") + attachment + QStringLiteral(" cannot be read: ") +
                      file.errorString();
        } else {
            l.attachment = readUpTo(file, kMaxAttachmentBytes);
            if (l.attachment.size() > kMaxAttachmentBytes) {
                l.attachment.clear();
                l.error = QStringLiteral("the attachment ") + attachment +
                          QStringLiteral(" is larger than %1 MB").arg(kMaxAttachmentBytes / (1024 * 1024));
            } else if (file.error() != QFileDevice::NoError) {
                l.attachment.clear();
                l.error = QStringLiteral("the attachment ") + attachment +
                          QStringLiteral(" cannot be read: ") + file.errorString();
            }
        }
    } catch (const std::bad_alloc&) {
        l = Looked();
        l.error = QStringLiteral("reading the address book or the attachment ran out of memory");
    } catch (...) {
        l = Looked();
        l.error = QStringLiteral("reading the address book or the attachment failed");
    }
    return l;
}

void MailSystem::lookNext() {
    if (m_sendLook.busy() || m_toLook.empty())
        return;
    const Outgoing& o = m_toLook.front();
    const QString book = needsAddressBook(o.recipients) ? addressBookPath() : QString();
    m_sendLook.start([this, book, attachment = o.attachment](const std::atomic_bool&) -> FileWorker::Then {
        return [this, looked = look(book, attachment)] { onLooked(looked); };
    });
}

void MailSystem::onLooked(const Looked& looked) {
    if (m_toLook.empty())
        return;
    const Outgoing o = std::move(m_toLook.front());
    m_toLook.pop_front();
    QString error;
    const QStringList to = resolveRecipients(o.recipients, looked.book, &error);
    if (to.isEmpty()) {
        onFinished(o.what, false, error);
        return;
    }
    if (!looked.error.isEmpty()) {
        onFinished(o.what, false, looked.error);
        return;
    }
    send(o, to, looked.attachment);
}

void MailSystem::send(const Outgoing& o, const QStringList& to, const QByteArray& attachment) {
    MailMessage m;
    m.from = senderAddress();
    m.to = to;
    m.subject = o.subject;
    m.body = o.body;
    m.attachment = o.attachment;
    m.attachmentData = attachment;
    m_station.AddDebug(QStringLiteral("mail: sending ") + o.what + QStringLiteral(" to ") +
                       to.join(QLatin1String(", ")));
    m_sender.send(o.account, m, o.what);
}

void MailSystem::sendTestMail(const SmtpAccount& account, const QString& from,
                              std::function<void(bool ok, const QString& text)> done) {
    auto answer = [this, &done](bool ok, const QString& text) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done), ok, text] { done(ok, text); }, Qt::QueuedConnection);
    };
    if (account.server.trimmed().isEmpty()) {
        answer(false, QStringLiteral("no mail server is set"));
        return;
    }
    if (!isAddress(from)) {
        answer(false, QStringLiteral("the sender \"") + from + QStringLiteral("\" is not an address"));
        return;
    }
    MailMessage m;
    m.from = from;
    m.to = QStringList{from};
    m.subject = QStringLiteral("Lumaroth test mail");
    m.body = QStringLiteral("This test mail was sent by the Lumaroth station on ") +
             QHostInfo::localHostName() + QStringLiteral(" to check its mail settings.");
    // The tag carries the recipient for the answer.
    const QString tag = QString::number(++m_testCount) + QLatin1Char(' ') + from;
    m_testsWaiting[tag] = std::move(done);
    m_station.AddDebug(QStringLiteral("mail: sending a test mail to ") + from);
    m_testSender.send(account, m, tag);
}

bool MailSystem::emailthis(const QString& EmailName, QString* error) {
    QString readError;
    const std::optional<EmailStore::Email> email = store().find(EmailName, &readError);
    if (!email) {
        if (!readError.isEmpty()) {
            *error = readError;
            return false;
        }
        m_station.AddDebug(QStringLiteral("emailthis: no e-mail named ") + EmailName);
        return true;
    }
    return sendMessage(email->Receipients, email->Subject, email->Message, QString(),
                       QStringLiteral("\"") + email->EmailName + QStringLiteral("\""), error);
}

void MailSystem::onFinished(const QString& what, bool ok, const QString& error) {
    if (ok) {
        m_station.AddDebug(QStringLiteral("mail: ") + what + QStringLiteral(" sent"));
        emit mailSent(what);
        return;
    }
    Monitor& monitor = m_station.monitor();
    monitor.MonitorAdditem(QStringLiteral("ERROR ***"), QString(), QString(), monitor.nowStamp(),
                           QStringLiteral("E-mail ") + what + QStringLiteral(" was not sent: ") + error,
                           QString(), QString(), QString(), QString());
    emit mailFailed(what, error);
}

void MailSystem::pickRecipient(QWidget* parent, std::function<void(const QString&)> chosen) {
    auto* dialog = new AddressBookDialog(addressBookPath(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &AddressBookDialog::recipientChosen, this,
            [chosen = std::move(chosen)](const QString& recipient) {
                if (chosen)
                    chosen(recipient);
            });
    dialog->open();
    m_bookWaiting.append(dialog);
    if (!m_bookLook.busy())
        readBookForDialogs();
}

// The dialogs waiting for the book of the path read get its contacts; one
// opened meanwhile for another path waits for the next reading.
void MailSystem::readBookForDialogs() {
    const QString path = addressBookPath();
    m_bookLook.start([this, path](const std::atomic_bool&) -> FileWorker::Then {
        bool cut = false;
        QString trouble;
        QList<MailContact> contacts;
        try {
            contacts = readAddressBook(path, &cut);
        } catch (...) {
            contacts.clear();
            trouble = QStringLiteral("mail: the address book %1 could not be read").arg(path);
        }
        if (cut)
            trouble = QStringLiteral("mail: the address book %1 was read only as far as %2 bytes")
                          .arg(path)
                          .arg(kMaxAddressBookBytes);
        return [this, path, contacts, trouble] {
            if (!trouble.isEmpty())
                m_station.AddDebug(trouble);
            m_bookWaiting.removeIf([&](const QPointer<AddressBookDialog>& d) {
                if (!d)
                    return true;
                if (d->source() != path)
                    return false;
                d->showContacts(contacts);
                return true;
            });
        };
    });
}

EmailForm* MailSystem::emailForm(QWidget* owner) {
    if (!m_emailForm) {
        m_emailForm = new EmailForm(*this, owner);
        m_emailForm->setAttribute(Qt::WA_DeleteOnClose);
    }
    return m_emailForm;
}

void MailSystem::showEmailForm(QWidget* owner) {
    EmailForm* form = emailForm(owner);
    form->show();
    form->raise();
    form->activateWindow();
}

EmailStore MailSystem::store() const {
    return EmailStore(m_station.MainDb());
}
