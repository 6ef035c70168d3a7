#pragma once

#include "core/MailSettingKeys.h"

#include <QString>
#include <QWidget>

class Configuration;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// What the mail page says, as the texts the per-user settings keep: the
// password is the typed one, else the stored one.
struct MailPageValues {
    QString server;
    QString port;     // empty: the security's usual port
    QString security; // "none", "starttls" or "smtps"
    QString user;
    QString password;
    QString from;
    QString timeout; // seconds
};

// The configuration's "Mail" page: the SMTP server, its security and login,
// the sender and the time a send may take, kept in the per-user settings
// (group Client). OK writes them, Cancel forgets the edits. The stored
// password is never shown: its box stays empty and keeps the stored one
// unless something is typed. "Send test mail" sends one message with what the
// page says, through the configuration's sendTestMail hook, and reports the
// outcome in a box.
class MailSettingsPage : public QWidget {
    Q_OBJECT
public:
    // The longest time a send may be given, in seconds.
    static constexpr int kMaxTimeoutSeconds = 3600;

    explicit MailSettingsPage(Configuration& configuration, QWidget* parent = nullptr);

    // Shows the stored settings; typed edits are forgotten.
    void load();
    // Stores what the page shows.
    void save();
    MailPageValues values() const;

    void SendTestMailButton_Click();

private:
    void showDefaultPort();

    Configuration& m_configuration;
    QLineEdit* m_server;
    QLineEdit* m_port;
    QComboBox* m_security;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_from;
    QSpinBox* m_timeout;
    QPushButton* m_testButton;
    QLabel* m_testStatus;
};
