#include "links/MailSystem.h"

#include "core/Station.h"
#include "links/EmailForm.h"

#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTextStream>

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

} // namespace

MailSystem::MailSystem(Station& station, QObject* parent) : QObject(parent), m_station(station) {
    connect(&m_sender, &SmtpSender::finished, this, &MailSystem::onFinished);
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

QList<MailContact> MailSystem::addressBook() const {
    QList<MailContact> contacts;
    QFile file(addressBookPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return contacts;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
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

QStringList MailSystem::resolveRecipients(const QString& text, QString* error) const {
    QStringList addresses;
    QList<MailContact> book;
    bool bookRead = false;
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    for (const QString& rawPart : text.split(separators)) {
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
        if (!bookRead) {
            book = addressBook();
            bookRead = true;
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
    const SmtpAccount a = account();
    if (a.server.isEmpty()) {
        *error =
            QStringLiteral("no mail server is set (setting ") + QLatin1String(kServer) + QLatin1Char(')');
        return false;
    }
    const QStringList to = resolveRecipients(recipients, error);
    if (to.isEmpty())
        return false;
    if (!attachment.isEmpty() && !QFile::exists(attachment)) {
        *error = QStringLiteral("the attachment ") + attachment + QStringLiteral(" does not exist");
        return false;
    }
    MailMessage m;
    m.from = senderAddress();
    m.to = to;
    m.subject = subject;
    m.body = body;
    m.attachment = attachment;
    m_station.AddDebug(QStringLiteral("mail: sending ") + what + QStringLiteral(" to ") +
                       to.join(QLatin1String(", ")));
    m_sender.send(a, m, what);
    return true;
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
    auto* dialog = new AddressBookDialog(addressBook(), addressBookPath(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &AddressBookDialog::recipientChosen, this,
            [chosen = std::move(chosen)](const QString& recipient) {
                if (chosen)
                    chosen(recipient);
            });
    dialog->open();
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
