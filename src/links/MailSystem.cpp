#include "links/MailSystem.h"

#include "core/Station.h"
#include "links/EmailForm.h"

#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTextStream>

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
}

MailSystem::~MailSystem() {
    delete m_emailForm.data();
}

SmtpAccount MailSystem::account() const {
    const UserSettings& s = m_station.userSettings();
    SmtpAccount a;
    a.server = s.text(QLatin1String(kServer)).trimmed();
    const QString security = s.text(QLatin1String(kSecurity)).trimmed().toLower();
    int defaultPort = 587;
    if (security == QLatin1String("smtps")) {
        a.security = SmtpAccount::Security::Smtps;
        defaultPort = 465;
    } else if (security == QLatin1String("none")) {
        a.security = SmtpAccount::Security::None;
        defaultPort = 25;
    } else {
        // Anything else, an empty setting included, is the safe choice.
        a.security = SmtpAccount::Security::StartTls;
    }
    bool ok = false;
    const int port = s.number(QLatin1String(kPort), defaultPort, &ok);
    a.port = ok && port > 0 && port < 65536 ? port : defaultPort;
    a.user = s.text(QLatin1String(kUser));
    a.password = s.text(QLatin1String(kPassword));
    const int timeout = s.number(QLatin1String(kTimeout), 60, &ok);
    a.timeoutSeconds = ok && timeout > 0 ? timeout : 60;
    return a;
}

QString MailSystem::senderAddress() const {
    const QString from = m_station.userSettings().text(QLatin1String(kFrom)).trimmed();
    if (isAddress(from))
        return from;
    const QString user = m_station.userSettings().text(QLatin1String(kUser)).trimmed();
    if (isAddress(user))
        return user;
    return QStringLiteral("lumaroth@") + QHostInfo::localHostName();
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
    auto* dialog = new AddressBookDialog(addressBook(), parent);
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
