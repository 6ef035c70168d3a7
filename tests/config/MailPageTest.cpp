/*
 * The tests type into the mail page of the configuration form and follow the values from there.
 * The test button sends with what the page shows and stores nothing, so its outcome is read from
 * the recorded boxes and from the fake server. OK writes the values to the user settings, where a
 * MailSystem reads them back as an account, and a reload brings them into the page again. The
 * fixture opens the password gate before each test body, and the settings, the recorded boxes and
 * the server's message list last for a whole test, so later cases see what earlier ones left.
 */
#include "ConfigPageFixture.h"

#include "app/ExternalLinksWiring.h"
#include "config/MailSettingsPage.h"
#include "links/MailSystem.h"
#include "support/FakeSmtpServer.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

namespace {

// The configuration's mail page, with the mail system behind its test button
// as the station wires it, and a mail server on loopback.
class MailPageTest : public ConfigPageTest {
public:
    void SetUp() override {
        ConfigPageTest::SetUp();
        // The base set-up has to come first: the mail system is built on its station, and the
        // wiring dereferences the configuration.
        mail = std::make_unique<MailSystem>(ts.station());
        wireMailTestButton(*config, *mail);
        form();
        openGate();
        // A fatal failure during set-up keeps the test body from running, so no test types into a
        // page behind a closed gate.
        ASSERT_TRUE(form()->gateOpen());
    }
    void TearDown() override {
        // The mail system was built on the base fixture's station, so it goes before the base
        // tears down.
        mail.reset();
        ConfigPageTest::TearDown();
    }

    QLineEdit* edit(const char* name) { return child<QLineEdit>(name); }
    QString stored(const char* key) { return ts->userSettings().text(QLatin1String(key)); }
    // Writes past the page, straight to the settings. The widgets show the new value only after a
    // reload().
    void store(const char* key, const QString& value) {
        ts->userSettings().setText(QLatin1String(key), value);
    }
    // In a combo box that can't be edited, setCurrentText with an unknown caption leaves the
    // choice as it was, so the captions here must match the page's exactly.
    void chooseSecurity(const char* caption) {
        child<QComboBox>("SmtpSecurityCombo")->setCurrentText(QString::fromLatin1(caption));
    }
    // The page pointed at the fake server, plain, from station@x.test.
    void fillForServer() {
        edit("SmtpServerTextBox")->setText(QStringLiteral("127.0.0.1"));
        edit("SmtpPortTextBox")->setText(QString::number(smtp.port()));
        chooseSecurity("none");
        edit("MailFromTextBox")->setText(QStringLiteral("station@x.test"));
        // The 20 seconds stay below the 30000 ms the tests wait for a box, so a server that
        // doesn't answer can still be reported before the wait gives up.
        child<QSpinBox>("SmtpTimeoutSpinBox")->setValue(20);
    }
    QPushButton* testButton() { return child<QPushButton>("SendTestMailButton"); }

    FakeSmtpServer smtp;
    std::unique_ptr<MailSystem> mail;
};

TEST_F(MailPageTest, ThePageFollowsTheSmsPage) {
    QTabWidget* tabs = child<QTabWidget>("ConfigSSTab");
    // The SMS page is looked up by its caption, so the test holds wherever that tab stands. If it
    // is absent the result is -1, and the assertion below stops the test before sms + 1 becomes 0
    // and points at the first tab.
    const int sms = [&] {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QLatin1String("SMS Comms"))
                return i;
        return -1;
    }();
    ASSERT_GE(sms, 0);
    // If the SMS page were the last tab, the index would be out of range and Qt would give an
    // empty text and a null widget, so both checks would fail rather than crash.
    EXPECT_EQ(tabs->tabText(sms + 1), QStringLiteral("Mail"));
    EXPECT_EQ(tabs->widget(sms + 1), child<MailSettingsPage>("MailPage"));
}

// The test button sends with what the page shows, before OK, and reports the
// outcome, the server's refusal of a recipient included, in a box.
TEST_F(MailPageTest, TheTestButtonReportsTheOutcomeInABox) {
    struct Case {
        QByteArray rcptReply;
        const char* server; // typed into the page
        QMessageBox::Icon icon;
        const char* starts;
        const char* ends;
        int messages; // that the server took
    };
    const Case cases[] = {
        {"550 5.1.1 <station@x.test>: Recipient address rejected", "127.0.0.1", QMessageBox::Critical,
         "The test mail could not be sent: ",
         "; the server replied: 550 5.1.1 <station@x.test>: Recipient address rejected", 0},
        {"250 2.1.5 Ok", "127.0.0.1", QMessageBox::Information, "The test mail was sent to ",
         "station@x.test", 1},
        {"250 2.1.5 Ok", " ", QMessageBox::Critical,
         "The test mail could not be sent: ", "no mail server is set", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rcptReply.toStdString() + c.server);
        boxes.clear();
        smtp.setRcptReply(c.rcptReply);
        fillForServer();
        // Replaces the address that fillForServer() has just set. In the third case it is a single
        // blank, which has to count as no server at all.
        edit("SmtpServerTextBox")->setText(QString::fromLatin1(c.server));
        testButton()->click();
        // click() returns before the outcome is known. This holds for the blank server too:
        // although there is nothing to connect to, its box may come only after the click has
        // returned.
        EXPECT_FALSE(testButton()->isEnabled()) << "a second test while one is on its way";
        ASSERT_TRUE(waitUntil([&] { return !boxes.shown().isEmpty(); }, 30000));
        // The button has to be usable again by the time the box is recorded, not some time after
        // it.
        EXPECT_TRUE(testButton()->isEnabled());
        ASSERT_EQ(boxes.shown().size(), 1);
        const QString text = boxes.shown()[0].text;
        // Only the two ends of the text are fixed. For the refused recipient, what stands between
        // "could not be sent: " and "; the server replied:" is left open.
        EXPECT_TRUE(text.startsWith(QLatin1String(c.starts))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QLatin1String(c.ends))) << text.toStdString();
        EXPECT_EQ(boxes.shown()[0].icon, c.icon);
        EXPECT_FALSE(boxes.shown()[0].waits);
        // The server's list isn't cleared between cases, so these are running totals: 0 after the
        // refusal, 1 after the accepted mail, and still 1 after the blank server, which sent
        // nothing.
        EXPECT_EQ(smtp.messages().size(), c.messages);
        // Nothing was stored: that is OK's work.
        EXPECT_TRUE(stored(mailkeys::kServer).isEmpty());
    }
    const FakeSmtpServer::Message m = smtp.messages().first();
    EXPECT_EQ(m.from, QStringLiteral("station@x.test"));
    EXPECT_EQ(m.to, QStringList{QStringLiteral("station@x.test")});
    EXPECT_FALSE(m.headers.value(QStringLiteral("subject")).isEmpty());
}

// A server that quotes the login back in its refusal: the box says the login
// failed, in the station's words, and no form of the login reaches a box, the
// monitor, the debug log, the program's log or its output.
TEST_F(MailPageTest, AServerThatQuotesTheLoginGetsNoFormOfItIntoABoxOrALog) {
    const QString user = QStringLiteral("opsuser");
    const QString password = QStringLiteral("Typed-pa55");
    const QString storedPassword = QStringLiteral("Stored-pa55");
    // Goes into the settings without a reload. The second round types no password, so the send has
    // to fetch this one for itself.
    store(mailkeys::kPassword, storedPassword);
    smtp.setQuoteLoginInRefusal(true);
    // The first round sends the typed password although another is stored. The second leaves the
    // box empty, which falls back on the stored one.
    for (const QString& typed : {password, QString()}) {
        SCOPED_TRACE(typed.toStdString());
        const QString used = typed.isEmpty() ? storedPassword : typed;
        boxes.clear();
        fillForServer();
        edit("SmtpUserTextBox")->setText(user);
        edit("SmtpPasswordTextBox")->setText(typed);
        QByteArray output;
        QString logged;
        {
            // The captures cover the click and the whole wait, since the refusal arrives after
            // click() has returned. The wait's result is only noted at first and asserted once
            // both captures have been read, so a failure message isn't printed into the captured
            // output.
            LogCapture log;
            OutputCapture out;
            testButton()->click();
            const bool told = waitUntil([&] { return !boxes.shown().isEmpty(); }, 30000);
            output = out.stop();
            logged = log.all();
            ASSERT_TRUE(told);
        }
        // Shows that the login really reached the server. Without this, the searches below would
        // also pass if no password had been sent.
        EXPECT_EQ(smtp.authPassword(), used);
        ASSERT_EQ(boxes.shown().size(), 1);
        const QString shown = boxes.shown()[0].text;
        // 535 and 5.7.8 are the SMTP codes for refused credentials. Their absence shows that the
        // box has the station's own wording and not the server's line.
        EXPECT_TRUE(shown.contains(QLatin1String("authentication failed"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QLatin1String("5.7.8"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QLatin1String("535"))) << shown.toStdString();

        QStringList monitor;
        for (const MonitorEntry& e : ts->monitor().entries())
            monitor << e.Comments;
        // Joined into one text, so that each form of the login is looked for in all five places at
        // once.
        const QString everywhere =
            QStringList{boxes.texts().join(QLatin1Char('\n')), monitor.join(QLatin1Char('\n')),
                        ts->debugLog().lines().join(QLatin1Char('\n')), logged, QString::fromUtf8(output)}
                .join(QLatin1Char('\n'));
        for (const QString& form : FakeSmtpServer::loginForms(user, used))
            EXPECT_FALSE(everywhere.contains(form))
                << form.toStdString() << " in " << everywhere.toStdString();
    }
}

// OK stores what the page shows as the settings the mail system reads; the
// stored password never comes back into the page and stays unless typed over.
TEST_F(MailPageTest, OkStoresTheAccountTheMailSystemSendsWith) {
    struct Case {
        const char* server;
        const char* security; // caption
        const char* port;     // typed; empty: the usual one
        const char* user;
        const char* typedPassword;
        const char* from;
        int timeout;
        // What the mail system then uses.
        SmtpAccount::Security accountSecurity;
        int accountPort;
        const char* accountPassword;
        const char* sender;
    };
    // The cases run in this order on one station, each starting from what the one before stored.
    // The second types no password and expects First-pw1 from the first, so they can't be
    // reordered. The first also covers blanks around the server name, which are dropped, and an
    // empty From box, for which the user name becomes the sender.
    const Case cases[] = {
        {" smtp.x.test ", "TLS", "", "ops@x.test", "First-pw1", "", 30, SmtpAccount::Security::Smtps, 465,
         "First-pw1", "ops@x.test"},
        // Nothing typed: the stored password stays.
        {"smtp.x.test", "STARTTLS", "", "ops@x.test", "", "alarms@x.test", 45,
         SmtpAccount::Security::StartTls, 587, "First-pw1", "alarms@x.test"},
        {"smtp.x.test", "none", "2525", "ops", "Second-pw2", "alarms@x.test", 60, SmtpAccount::Security::None,
         2525, "Second-pw2", "alarms@x.test"},
        // No user: no login, and the password goes.
        {"smtp.x.test", "none", "", "", "", "alarms@x.test", 60, SmtpAccount::Security::None, 25, "",
         "alarms@x.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.security) + " " + c.user + " " + c.typedPassword);
        // Set back each round, so that the 1 expected after OK is this round's restart alone.
        restarts = 0;
        form()->show();
        openGate();
        edit("SmtpServerTextBox")->setText(QString::fromLatin1(c.server));
        chooseSecurity(c.security);
        edit("SmtpPortTextBox")->setText(QString::fromLatin1(c.port));
        edit("SmtpUserTextBox")->setText(QString::fromLatin1(c.user));
        edit("SmtpPasswordTextBox")->setText(QString::fromLatin1(c.typedPassword));
        edit("MailFromTextBox")->setText(QString::fromLatin1(c.from));
        child<QSpinBox>("SmtpTimeoutSpinBox")->setValue(c.timeout);
        ASSERT_TRUE(form()->OkButton_Click());
        EXPECT_EQ(restarts, 1);

        // A new mail system is built for the check, so the account comes from what OK stored and
        // not from something the fixture's own one might hold.
        const SmtpAccount a = MailSystem(ts.station()).account();
        EXPECT_EQ(a.server, QStringLiteral("smtp.x.test"));
        EXPECT_EQ(a.security, c.accountSecurity);
        // With no port typed the security decides: 465 for TLS, 587 for STARTTLS, 25 for none. The
        // typed 2525 wins over the 25 that "none" would give.
        EXPECT_EQ(a.port, c.accountPort);
        EXPECT_EQ(a.user, QString::fromLatin1(c.user));
        EXPECT_EQ(a.password, QString::fromLatin1(c.accountPassword));
        EXPECT_EQ(a.timeoutSeconds, c.timeout);
        EXPECT_EQ(MailSystem(ts.station()).senderAddress(), QString::fromLatin1(c.sender));

        // The next load shows the settings, the password as a mark only.
        reload();
        openGate();
        EXPECT_EQ(edit("SmtpServerTextBox")->text(), QStringLiteral("smtp.x.test"));
        EXPECT_EQ(child<QComboBox>("SmtpSecurityCombo")->currentText(), QString::fromLatin1(c.security));
        // The usual port isn't written into the box: where nothing was typed it comes back empty,
        // although the account uses 465, 587 or 25.
        EXPECT_EQ(edit("SmtpPortTextBox")->text(), QString::fromLatin1(c.port));
        EXPECT_EQ(edit("SmtpUserTextBox")->text(), QString::fromLatin1(c.user));
        EXPECT_TRUE(edit("SmtpPasswordTextBox")->text().isEmpty());
        // Both sides are true only when no password is stored, as after the fourth case. Otherwise
        // the placeholder has to hold some mark.
        EXPECT_EQ(edit("SmtpPasswordTextBox")->placeholderText().isEmpty(), *c.accountPassword == '\0');
        EXPECT_EQ(child<QSpinBox>("SmtpTimeoutSpinBox")->value(), c.timeout);
        for (QLineEdit* e : form()->findChildren<QLineEdit*>()) {
            // An empty text is contained in every string, so the search would fail for the fourth
            // case, where no password is left.
            if (*c.accountPassword) {
                EXPECT_FALSE(e->text().contains(QLatin1String(c.accountPassword)))
                    << e->objectName().toStdString();
            }
        }
    }
}

TEST_F(MailPageTest, LoadReadsTheSettingsAsTheMailSystemDoesAndCancelForgetsEdits) {
    struct Case {
        const char* security;
        const char* port;
        const char* timeout;
        const char* shownSecurity;
        const char* shownPort;
        const char* usualPort;
        int shownTimeout;
    };
    // Values the page can't use fall back. An empty or unknown security shows STARTTLS, a port of
    // "x" or of 70000, above the highest port 65535, shows an empty box, and a timeout that is
    // empty or negative becomes 60. Too long a timeout is cut to the maximum instead. The stored
    // word "SMTPS" appears under the caption TLS.
    const Case cases[] = {
        {"", "", "", "STARTTLS", "", "587", 60},
        {"SMTPS", "465", "15", "TLS", "465", "465", 15},
        {"none", "70000", "-3", "none", "", "25", 60},
        {"bogus", "x", "99999", "STARTTLS", "", "587", MailSettingsPage::kMaxTimeoutSeconds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.security) + "/" + c.port + "/" + c.timeout);
        store(mailkeys::kSecurity, QString::fromLatin1(c.security));
        store(mailkeys::kPort, QString::fromLatin1(c.port));
        store(mailkeys::kTimeout, QString::fromLatin1(c.timeout));
        store(mailkeys::kServer, QStringLiteral("smtp.x.test"));
        reload();
        EXPECT_EQ(child<QComboBox>("SmtpSecurityCombo")->currentText(), QString::fromLatin1(c.shownSecurity));
        EXPECT_EQ(edit("SmtpPortTextBox")->text(), QString::fromLatin1(c.shownPort));
        // The usual port follows the security shown and stands only in the placeholder, so it
        // can't be mistaken for a typed value.
        EXPECT_EQ(edit("SmtpPortTextBox")->placeholderText(), QString::fromLatin1(c.usualPort));
        EXPECT_EQ(child<QSpinBox>("SmtpTimeoutSpinBox")->value(), c.shownTimeout);

        // Edits are forgotten by Cancel.
        openGate();
        edit("SmtpServerTextBox")->setText(QStringLiteral("other.x.test"));
        edit("SmtpPasswordTextBox")->setText(QStringLiteral("Never-stored"));
        form()->CancelButton_Click();
        // Cancel has to do two things: leave the settings alone, and put the stored values back
        // into the widgets. The password key is empty because this test never stores one.
        EXPECT_EQ(stored(mailkeys::kServer), QStringLiteral("smtp.x.test"));
        EXPECT_TRUE(stored(mailkeys::kPassword).isEmpty());
        EXPECT_EQ(edit("SmtpServerTextBox")->text(), QStringLiteral("smtp.x.test"));
        EXPECT_TRUE(edit("SmtpPasswordTextBox")->text().isEmpty());
    }
}

} // namespace
