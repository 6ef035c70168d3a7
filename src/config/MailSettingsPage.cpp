/*
 * Builds the form for the outgoing mail server and moves its values between the boxes and the
 * per-user settings. load fills the boxes, values reads them back as texts, and both save and the
 * test mail work from what values returns, so a test uses edits that are not saved yet. The stored
 * password stays out of the boxes: a placeholder tells that there is one, and values supplies it
 * when nothing was typed. The constructor does not call load, so the boxes hold no stored settings
 * until that is called.
 */
#include "config/MailSettingsPage.h"

#include "config/Configuration.h"
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace mailkeys;

namespace {

// setting is the text that is stored and kept as the combo item's data, caption is what the user
// sees, and usualPort is only ever shown as a placeholder.
struct Security {
    const char* setting;
    const char* caption;
    const char* usualPort;
};

// The combo is filled in this order, and showDefaultPort, load and kDefaultSecurity use the combo
// index as an index into this table. Reordering the rows means changing kDefaultSecurity with
// them.
const Security kSecurities[] = {
    {"none", "none", "25"},
    {"starttls", "STARTTLS", "587"},
    {"smtps", "TLS", "465"},
};
// What an empty or unknown setting means to the mail system.
constexpr int kDefaultSecurity = 1;
// Shown when the stored timeout is absent, not a number or below 1.
constexpr int kDefaultTimeoutSeconds = 60;

// Hands back the same pointer with its own type, so a widget can be created, named and assigned in
// one expression.
template <typename T> T* named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

MailSettingsPage::MailSettingsPage(Configuration& configuration, QWidget* parent)
    : QWidget(parent), m_configuration(configuration) {
    setObjectName(QStringLiteral("MailPage"));
    auto* frame = new QGroupBox(QStringLiteral("Outgoing Mail (SMTP)"), this);
    m_server = named(new QLineEdit(frame), "SmtpServerTextBox");
    m_port = named(new QLineEdit(frame), "SmtpPortTextBox");
    // The validator restrains typing only. setText passes it by, so load checks the range of a
    // stored port itself.
    m_port->setValidator(new QIntValidator(1, 65535, m_port));
    m_security = named(new QComboBox(frame), "SmtpSecurityCombo");
    // The setting travels as the item's data, which lets values read the text to store without
    // going through the caption.
    for (const Security& s : kSecurities)
        m_security->addItem(QString::fromLatin1(s.caption), QString::fromLatin1(s.setting));
    m_user = named(new QLineEdit(frame), "SmtpUserTextBox");
    m_password = named(new QLineEdit(frame), "SmtpPasswordTextBox");
    m_password->setEchoMode(QLineEdit::Password);
    m_from = named(new QLineEdit(frame), "MailFromTextBox");
    m_from->setPlaceholderText(QStringLiteral("the user, when it is an address"));
    m_timeout = named(new QSpinBox(frame), "SmtpTimeoutSpinBox");
    m_timeout->setRange(1, kMaxTimeoutSeconds);
    m_timeout->setSuffix(QStringLiteral(" s"));

    auto* form = new QFormLayout(frame);
    form->addRow(QStringLiteral("Server"), m_server);
    form->addRow(QStringLiteral("Security"), m_security);
    form->addRow(QStringLiteral("Port"), m_port);
    form->addRow(QStringLiteral("User"), m_user);
    form->addRow(QStringLiteral("Password"), m_password);
    form->addRow(QStringLiteral("Sender"), m_from);
    form->addRow(QStringLiteral("Timeout"), m_timeout);
    auto* note = new QLabel(QStringLiteral("A login is sent only over STARTTLS or TLS unless the security is "
                                           "none. An empty user sends no login."),
                            frame);
    note->setWordWrap(true);
    form->addRow(note);

    m_testButton = named(new QPushButton(QStringLiteral("Send test mail"), this), "SendTestMailButton");
    m_testStatus = named(new QLabel(this), "TestMailStatusLabel");
    auto* test = new QHBoxLayout;
    test->addWidget(m_testButton);
    test->addWidget(m_testStatus, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(test);
    layout->addStretch();

    connect(m_security, &QComboBox::currentIndexChanged, this, &MailSettingsPage::showDefaultPort);
    connect(m_testButton, &QPushButton::clicked, this, &MailSettingsPage::SendTestMailButton_Click);
    // Adding the first item made it current before the signal was connected, so the first
    // placeholder has to be set by hand.
    showDefaultPort();
}

void MailSettingsPage::showDefaultPort() {
    const int i = m_security->currentIndex();
    // The index is -1 when nothing is selected. Only the placeholder changes, for example to 587
    // at index 1; a typed port stays, and an empty box is still read as an empty text.
    m_port->setPlaceholderText(i < 0 ? QString() : QString::fromLatin1(kSecurities[i].usualPort));
}

void MailSettingsPage::load() {
    const UserSettings& s = m_configuration.station().userSettings();
    auto value = [&s](const char* key) { return s.text(QLatin1String(key)); };
    m_server->setText(value(kServer).trimmed());
    // Blanks and letter case are ignored, so a stored " StartTLS " finds the starttls row. Without
    // a match the index stays at the default.
    const QString security = value(kSecurity).trimmed().toLower();
    int index = kDefaultSecurity;
    for (int i = 0; i < int(std::size(kSecurities)); ++i) {
        if (security == QLatin1String(kSecurities[i].setting))
            index = i;
    }
    m_security->setCurrentIndex(index);
    bool ok = false;
    const int port = value(kPort).trimmed().toInt(&ok);
    // A stored "0", "70000" or "abc" leaves the box empty, and the usual port shows through as the
    // placeholder.
    m_port->setText(ok && port > 0 && port < 65536 ? QString::number(port) : QString());
    m_user->setText(value(kUser));
    // The stored password never comes back into a box.
    m_password->clear();
    m_password->setPlaceholderText(value(kPassword).isEmpty() ? QString()
                                                              : QStringLiteral("(stored; type to change)"));
    m_from->setText(value(kFrom).trimmed());
    const int timeout = value(kTimeout).trimmed().toInt(&ok);
    // toInt sets ok anew, so the port's outcome does not carry over. A stored "abc" or "0" becomes
    // 60, and "5000" is cut to 3600.
    m_timeout->setValue(ok && timeout > 0 ? qMin(timeout, kMaxTimeoutSeconds) : kDefaultTimeoutSeconds);
    m_testStatus->clear();
}

MailPageValues MailSettingsPage::values() const {
    MailPageValues v;
    v.server = m_server->text().trimmed();
    v.port = m_port->text().trimmed();
    v.security = m_security->currentData().toString();
    v.user = m_user->text().trimmed();
    // Without a user there is no login, and a password has no use.
    if (!v.user.isEmpty()) {
        // Taken untrimmed, unlike the other boxes, because blanks can be part of a password. An
        // empty box means that the stored one stands.
        v.password = m_password->text();
        if (v.password.isEmpty())
            v.password = m_configuration.station().userSettings().text(QLatin1String(kPassword));
    }
    v.from = m_from->text().trimmed();
    v.timeout = QString::number(m_timeout->value());
    return v;
}

// When the user box is empty, values returns an empty password, so saving then replaces the stored
// password with an empty text.
void MailSettingsPage::save() {
    const MailPageValues v = values();
    UserSettings& s = m_configuration.station().userSettings();
    s.setText(QLatin1String(kServer), v.server);
    s.setText(QLatin1String(kPort), v.port);
    s.setText(QLatin1String(kSecurity), v.security);
    s.setText(QLatin1String(kUser), v.user);
    s.setText(QLatin1String(kPassword), v.password);
    s.setText(QLatin1String(kFrom), v.from);
    s.setText(QLatin1String(kTimeout), v.timeout);
    s.sync();
    // The typed password leaves the box once it is stored, and the placeholder is brought in line
    // with what was just written.
    m_password->clear();
    m_password->setPlaceholderText(v.password.isEmpty() ? QString()
                                                        : QStringLiteral("(stored; type to change)"));
}

void MailSettingsPage::SendTestMailButton_Click() {
    const auto& send = m_configuration.hooks().sendTestMail;
    if (!send) {
        showMessage(this, QStringLiteral("Mail is not available in this station"), QMessageBox::Information);
        return;
    }
    // The button stays off until the answer arrives, so clicks cannot start a second test beside
    // the first.
    m_testButton->setEnabled(false);
    m_testStatus->setText(QStringLiteral("Sending the test mail..."));
    // The page may be gone before the answer comes. The guarded pointer is null then, so the
    // widgets are left alone and the message box opens without a parent.
    QPointer<MailSettingsPage> page = this;
    // The values are read at the click, so edits made while the mail is under way do not affect
    // it. The callback's text completes the message: where the mail went, or why it failed.
    send(values(), [page](bool ok, const QString& text) {
        if (page) {
            page->m_testButton->setEnabled(true);
            page->m_testStatus->clear();
        }
        if (ok)
            showMessageWithoutWaiting(page, QStringLiteral("The test mail was sent to ") + text,
                                      QMessageBox::Information);
        else
            showMessageWithoutWaiting(page, QStringLiteral("The test mail could not be sent: ") + text,
                                      QMessageBox::Critical);
    });
}
