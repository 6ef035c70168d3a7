#include "MailFixture.h"

#include "app/ExternalLinksWiring.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "controls/StationShutdown.h"
#include "core/LiteralText.h"
#include "core/Packet.h"
#include "links/ExternalLinks.h"
#include "netlink/NetLink.h"
#include "support/LogCapture.h"
#include "support/PtyNode.h"
#include "support/ShownText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QSerialPort>
#include <QSet>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

TEST_F(MailTest, EmailthisSendsTheStoredEmailToEveryRecipientAndNothingForAnUnknownName) {
    addEmail(QStringLiteral("Alarm Mail"), QStringLiteral("a@x.test; b@x.test"), QStringLiteral("S"),
             QString());
    QString error;
    ASSERT_TRUE(mail->emailthis(QStringLiteral("alarm mail"), &error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return smtp.messages().size() == 1; }));
    const FakeSmtpServer::Message m = smtp.messages().first();
    EXPECT_EQ(m.from, QStringLiteral("station@x.test"));
    EXPECT_EQ(m.to, (QStringList{QStringLiteral("a@x.test"), QStringLiteral("b@x.test")}));
    EXPECT_EQ(m.headers.value(QStringLiteral("subject")), QStringLiteral("S"));
    EXPECT_EQ(m.body, QString());
    EXPECT_TRUE(m.attachment.isEmpty());

    // An unknown name: nothing sent, nothing reported but a trace.
    const int connections = smtp.connections();
    error.clear();
    EXPECT_TRUE(mail->emailthis(QStringLiteral("Nope"), &error));
    EXPECT_TRUE(error.isEmpty());
    spinFor(100);
    EXPECT_EQ(smtp.connections(), connections);
    EXPECT_EQ(smtp.messages().size(), 1);
    EXPECT_TRUE(monitorComments(QStringLiteral("ERROR ***")).isEmpty());
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(MailTest, TheNameIsABoundValue) {
    addEmail(QStringLiteral("Alarm Mail"), QStringLiteral("a@x.test"), QStringLiteral("S"),
             QStringLiteral("B"));
    QString error;
    EXPECT_TRUE(mail->emailthis(QStringLiteral("x' OR '1'='1"), &error));
    spinFor(100);
    EXPECT_EQ(smtp.connections(), 0);
}

TEST_F(MailTest, ARefusedMessageIsOneErrorEntryWithTheServersReplyAndTheStationGoesOn) {
    smtp.setDataReply("554 5.7.1 Message rejected as spam");
    addEmail(QStringLiteral("Alarm Mail"), QStringLiteral("a@x.test"), QStringLiteral("S"),
             QStringLiteral("B"));
    QString error;
    ASSERT_TRUE(mail->emailthis(QStringLiteral("Alarm Mail"), &error));
    ASSERT_TRUE(waitUntil([&] { return !monitorComments(QStringLiteral("ERROR ***")).isEmpty(); }));
    spinFor(100);
    const QStringList errors = monitorComments(QStringLiteral("ERROR ***"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("554 5.7.1 Message rejected as spam")))
        << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("Alarm Mail")));

    // The next e-mail goes out as usual.
    smtp.setDataReply("250 2.0.0 queued");
    ASSERT_TRUE(mail->emailthis(QStringLiteral("Alarm Mail"), &error));
    ASSERT_TRUE(waitUntil([&] { return smtp.messages().size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !mail->sender().busy(); }));
    EXPECT_EQ(monitorComments(QStringLiteral("ERROR ***")).size(), 1);
}

TEST_F(MailTest, AnOverlongReplyIsCutToItsBoundInTheErrorEntry) {
    smtp.setDataReply("554 " + QByteArray(6000, 'x'));
    addEmail(QStringLiteral("Alarm Mail"), QStringLiteral("a@x.test"), QStringLiteral("S"),
             QStringLiteral("B"));
    QString error;
    ASSERT_TRUE(mail->emailthis(QStringLiteral("Alarm Mail"), &error));
    ASSERT_TRUE(waitUntil([&] { return !monitorComments(QStringLiteral("ERROR ***")).isEmpty(); }, 30000));
    const QString told = monitorComments(QStringLiteral("ERROR ***")).first();
    const QString kept = QStringLiteral("554 ") + QString(SmtpSender::kMaxReplyBytes - 4, QLatin1Char('x'));
    EXPECT_TRUE(told.endsWith(QStringLiteral("the server replied: ") + kept)) << told.size();
}

// How the login travels: never before the connection is encrypted, unless
// the settings ask for a plain connection.
TEST_F(MailTest, TheLoginIsNeverSentInClearAndNeverLogged) {
    struct Case {
        const char* security;
        bool offerStartTls;
        bool authInClear; // the plain case only
    };
    const Case cases[] = {
        {"starttls", true, false},  // STARTTLS first; our fake never speaks TLS
        {"starttls", false, false}, // no STARTTLS on offer: no login at all
        {"", true, false},          // an empty setting is starttls
        {"none", false, true},      // asked for: AUTH PLAIN on the plain connection
    };
    const QString password = QStringLiteral("S3cr3t-pa55");
    const QString user = QStringLiteral("opsuser");
    QByteArray plain;
    plain.append('\0').append(user.toUtf8()).append('\0').append(password.toUtf8());
    const QByteArray encoded = plain.toBase64();

    addEmail(QStringLiteral("Alarm Mail"), QStringLiteral("a@x.test"), QStringLiteral("S"),
             QStringLiteral("B"));
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.security) + (c.offerStartTls ? " offered" : " not offered"));
        FakeSmtpServer server;
        server.setOfferStartTls(c.offerStartTls);
        server.setDataReply("554 5.7.1 no thanks");
        setSetting(mailkeys::kPort, QString::number(server.port()));
        setSetting(mailkeys::kSecurity, QString::fromLatin1(c.security));
        setSetting(mailkeys::kUser, user);
        setSetting(mailkeys::kPassword, password);
        const int before = monitorComments(QStringLiteral("ERROR ***")).size();
        QString error;
        ASSERT_TRUE(mail->emailthis(QStringLiteral("Alarm Mail"), &error)) << error.toStdString();
        ASSERT_TRUE(
            waitUntil([&] { return monitorComments(QStringLiteral("ERROR ***")).size() == before + 1; }));

        const QStringList commands = server.commands();
        const qsizetype startTls = commands.indexOf(QStringLiteral("STARTTLS"));
        const auto auth = std::find_if(commands.begin(), commands.end(),
                                       [](const QString& l) { return l.startsWith(QLatin1String("AUTH")); });
        if (c.authInClear) {
            EXPECT_NE(auth, commands.end());
            EXPECT_EQ(server.authPassword(), password);
        } else {
            EXPECT_EQ(auth, commands.end()) << commands.join(QLatin1Char('|')).toStdString();
            EXPECT_FALSE(server.rawReceived().contains(encoded));
            EXPECT_FALSE(server.rawReceived().contains(password.toUtf8()));
            EXPECT_EQ(startTls >= 0, c.offerStartTls);
        }
        const QString shown = monitorComments(QStringLiteral("ERROR ***")).last();
        EXPECT_FALSE(shown.contains(password)) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QString::fromLatin1(encoded)));
    }
    for (const MonitorEntry& e : ts->monitor().entries()) {
        EXPECT_FALSE(e.Comments.contains(password));
        EXPECT_FALSE(e.Comments.contains(QString::fromLatin1(encoded)));
    }
    EXPECT_FALSE(log.all().isEmpty());
    EXPECT_FALSE(log.all().contains(password));
    EXPECT_FALSE(log.all().contains(QString::fromLatin1(encoded)));
    EXPECT_FALSE(ts->debugLog().lines().join(QLatin1Char('\n')).contains(password));
}

// A server may quote the login back in a refusal. None of its words about the
// login, and no form of the login, reaches the monitor, the debug log, the
// program's log or its output; the failure itself is still told.
TEST_F(MailTest, AServerThatQuotesTheLoginGetsNoFormOfItIntoAnyLog) {
    const QString user = QStringLiteral("opsuser");
    const QString password = QStringLiteral("S3cr3t-pa55");
    const QStringList forms = FakeSmtpServer::loginForms(user, password);
    struct Case {
        const char* mechanism;
        bool refuseLogin;     // 535 quoting every line of the login
        QByteArray rcptReply; // after a login that passed
        const char* told;
    };
    const QByteArray quoted =
        "550 5.7.1 relay denied for " + forms.at(2).toLatin1() + " (" + forms.at(1).toLatin1() + ")";
    const Case cases[] = {
        {"PLAIN", true, "250 2.1.5 Ok", "authentication failed"},
        {"LOGIN", true, "250 2.1.5 Ok", "authentication failed"},
        {"PLAIN", false, quoted, "550 5.7.1 relay denied for *** (***)"},
    };
    addEmail(QStringLiteral("Alarm Mail"), QStringLiteral("a@x.test"), QStringLiteral("S"),
             QStringLiteral("B"));
    setSetting(mailkeys::kUser, user);
    setSetting(mailkeys::kPassword, password);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mechanism) + (c.refuseLogin ? " refused" : " rcpt"));
        FakeSmtpServer server;
        server.setAuthMechanism(c.mechanism);
        server.setQuoteLoginInRefusal(c.refuseLogin);
        server.setRcptReply(c.rcptReply);
        setSetting(mailkeys::kPort, QString::number(server.port()));
        const int before = monitorComments(QStringLiteral("ERROR ***")).size();
        QByteArray output;
        QString logged;
        {
            LogCapture log;
            OutputCapture out;
            QString error;
            const bool started = mail->emailthis(QStringLiteral("Alarm Mail"), &error);
            const bool reported = waitUntil(
                [&] { return monitorComments(QStringLiteral("ERROR ***")).size() == before + 1; }, 30000);
            output = out.stop();
            logged = log.all();
            ASSERT_TRUE(started) << error.toStdString();
            ASSERT_TRUE(reported);
        }
        // The server did hear the login: there was something to leak.
        EXPECT_EQ(server.authPassword(), password);
        const QString told = monitorComments(QStringLiteral("ERROR ***")).last();
        EXPECT_TRUE(told.contains(QLatin1String(c.told))) << told.toStdString();
        EXPECT_FALSE(told.contains(QLatin1String("5.7.8"))) << told.toStdString();

        QStringList monitor;
        for (const MonitorEntry& e : ts->monitor().entries())
            monitor << e.Origin + QLatin1Char(' ') + e.Comments;
        const QString everywhere =
            QStringList{monitor.join(QLatin1Char('\n')), ts->debugLog().lines().join(QLatin1Char('\n')),
                        logged, QString::fromUtf8(output), boxes.texts().join(QLatin1Char('\n'))}
                .join(QLatin1Char('\n'));
        EXPECT_FALSE(logged.isEmpty());
        for (const QString& form : forms)
            EXPECT_FALSE(everywhere.contains(form))
                << form.toStdString() << " in " << everywhere.toStdString();
    }
}

TEST_F(MailTest, TheSettingsFileIsPrivateToItsOwner) {
    setSetting(mailkeys::kPassword, QStringLiteral("pw"));
    ts->userSettings().sync();
    const QString file = ts->userSettings().fileName();
    ASSERT_TRUE(QFileInfo::exists(file));
    // As another program might leave it.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
    setSetting(mailkeys::kUser, QStringLiteral("someone"));
    ts->userSettings().sync();
    EXPECT_EQ(QFileInfo(file).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // And from the start of a station.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    UserSettings fresh;
    EXPECT_FALSE(QFileInfo(file).permissions() & QFileDevice::ReadOther);
}

TEST_F(MailTest, RecipientsAreAddressesOrNamesOfTheAddressBook) {
    writeAddressBook("Bob Smith <bob@x.test>\n\nnot a contact line\nCarol <carol@y.test>\n");
    struct Case {
        const char* text;
        QStringList expected; // empty: refused
    };
    const Case cases[] = {
        {"a@x.test", {QStringLiteral("a@x.test")}},
        {"a@x.test, b@x.test;c@x.test", {"a@x.test", "b@x.test", "c@x.test"}},
        {"bob smith; a@x.test", {"bob@x.test", "a@x.test"}},
        {"Dan <dan@z.test>", {"dan@z.test"}},
        {" CAROL ", {"carol@y.test"}},
        {"a@x.test; Nobody", {}},
        {" ; , ", {}},
        {"", {}},
    };
    QFile bookFile(mail->addressBookPath());
    ASSERT_TRUE(bookFile.open(QIODevice::ReadOnly));
    const QList<MailContact> book = MailSystem::parseAddressBook(bookFile.readAll(), false);
    EXPECT_EQ(book.size(), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        EXPECT_EQ(MailSystem::resolveRecipients(QString::fromLatin1(c.text), book, &error), c.expected);
        EXPECT_EQ(error.isEmpty(), !c.expected.isEmpty()) << error.toStdString();
    }

    // A recipient that does not resolve stops the send before the server:
    // once the book is read, one error entry names it.
    addEmail(QStringLiteral("Bad"), QStringLiteral("Nobody"), QStringLiteral("S"), QStringLiteral("B"));
    QString error;
    EXPECT_TRUE(mail->emailthis(QStringLiteral("Bad"), &error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !monitorComments(QStringLiteral("ERROR ***")).isEmpty(); }));
    const QStringList errors = monitorComments(QStringLiteral("ERROR ***"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("\"Nobody\" is neither an address nor a name")))
        << errors.first().toStdString();
    EXPECT_EQ(smtp.connections(), 0);

    // Nor does a recipient text without a recipient reach it.
    addEmail(QStringLiteral("Empty"), QStringLiteral(" ; "), QStringLiteral("S"), QStringLiteral("B"));
    EXPECT_FALSE(mail->emailthis(QStringLiteral("Empty"), &error));
    EXPECT_EQ(error, QStringLiteral("there is no recipient"));
    EXPECT_EQ(smtp.connections(), 0);
}

TEST_F(MailTest, PickingARecipientHandsTheChoiceOverAndCancelHandsNothing) {
    writeAddressBook("Bob Smith <bob@x.test>\nCarol <carol@y.test>\n");
    QWidget parent;
    for (const bool accept : {true, false}) {
        QStringList chosen;
        mail->pickRecipient(&parent, [&](const QString& r) { chosen << r; });
        auto* dialog = parent.findChild<AddressBookDialog*>(QStringLiteral("AddressBookDialog"));
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("AddressList"));
        ASSERT_TRUE(waitUntil([&] { return list->count() == 2; }));
        list->setCurrentRow(1);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
        EXPECT_EQ(chosen, accept ? QStringList{QStringLiteral("Carol <carol@y.test>")} : QStringList{});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// An entry shows whole as far as the screen has room; one longer ends in "…"
// at the list's edge, never behind a sideways scroll bar, and shows whole on
// hover, as written.
TEST_F(MailTest, AnAddressBookEntryLongerThanTheListEndsAtItsEdgeAndShowsWholeOnHover) {
    const QString longName =
        QStringLiteral("Duty Electrician of the Night Shift for the West Wing & Car Park Levels ")
            .repeated(4)
            .trimmed();
    writeAddressBook(
        (QStringLiteral("Carol <carol@y.test>\n") + longName + QStringLiteral(" <night.duty@example.test>\n"))
            .toUtf8());
    QWidget parent;
    mail->pickRecipient(&parent, [](const QString&) {});
    auto* dialog = parent.findChild<AddressBookDialog*>(QStringLiteral("AddressBookDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("AddressList"));
    ASSERT_TRUE(waitUntil([&] { return list->count() == 2 && dialog->isVisible(); }));
    spinFor(200);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    const QString carol = QStringLiteral("Carol <carol@y.test>");
    const QString night = longName + QStringLiteral(" <night.duty@example.test>");
    ASSERT_EQ(list->item(0)->text(), carol);
    ASSERT_EQ(list->item(1)->text(), night);
    for (int row = 0; row < 2; ++row) {
        const QRect cell = list->visualRect(list->model()->index(row, 0));
        EXPECT_GE(cell.left(), 0) << row;
        EXPECT_LE(cell.right(), list->viewport()->width()) << row;
    }
    EXPECT_GE(list->visualRect(list->model()->index(0, 0)).width(),
              list->fontMetrics().horizontalAdvance(carol));
    EXPECT_TRUE(hoverOver(list, list->model()->index(0, 0)).isEmpty());
    EXPECT_LT(list->visualRect(list->model()->index(1, 0)).width(),
              list->fontMetrics().horizontalAdvance(night));
    EXPECT_EQ(hoverOver(list, list->model()->index(1, 0)), night);
    EXPECT_LE(dialog->frameGeometry().width(), dialog->screen()->availableGeometry().width());
    delete dialog;
}

TEST_F(MailTest, AnEmptyAddressBookSaysWhichFileItsNamesComeFrom) {
    const QString own = ts.path(QStringLiteral("contacts/ops book.txt"));
    struct Case {
        QString setting;   // MailAddressBook
        QByteArray lines;  // written to the book's file; empty: no file
        QString shownFile; // empty: no word of the file
    };
    const Case cases[] = {
        {QString(), QByteArray(), ts->folder().path(QStringLiteral("addressbook.txt"))},
        {own, QByteArray(), own},
        {own, "not a contact\n", own},
        {QString(), "Bob <bob@x.test>\n", QString()},
    };
    QDir().mkpath(ts.path(QStringLiteral("contacts")));
    QWidget parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toStdString() + " " + c.lines.toStdString());
        setSetting(MailSystem::kAddressBook, c.setting);
        const QString file =
            c.setting.isEmpty() ? ts->folder().path(QStringLiteral("addressbook.txt")) : c.setting;
        QFile::remove(file);
        if (!c.lines.isEmpty()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.lines);
        }
        mail->pickRecipient(&parent, [](const QString&) {});
        auto* dialog = parent.findChild<AddressBookDialog*>(QStringLiteral("AddressBookDialog"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !mail->lookingAtFiles(); }));
        auto* where = dialog->findChild<QLabel*>(QStringLiteral("AddressBookSource"));
        if (c.shownFile.isEmpty()) {
            EXPECT_TRUE(where == nullptr || where->isHidden());
        } else {
            ASSERT_NE(where, nullptr);
            EXPECT_TRUE(where->text().contains(c.shownFile)) << where->text().toStdString();
            EXPECT_TRUE(where->text().contains(QLatin1String("MailAddressBook")));
        }
        dialog->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The window that picks a recipient says why a book gave no names, or only
// some, and which file they come from, from real files of every kind; a
// name that looks like markup shows as it is.
TEST_F(MailTest, TheAddressBookWindowSaysWhyABookGaveNoNames) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = [&](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
    const auto writeFile = [](const QString& file, const QByteArray& bytes) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const qint64 bound = MailSystem::kMaxAddressBookBytes;
    // A long line of no name, written over and over past the bound.
    const QByteArray filler = QByteArray(99, 'x') + '\n';
    const QByteArray pastBound = filler.repeated(int(bound / filler.size()) + 2);

    writeFile(path("empty.txt"), QByteArray());
    writeFile(path("<b>no names<br>.txt"), "not a contact\nnor this\n");
    writeFile(path("good.txt"), "Bob <bob@x.test>\nCarol <carol@y.test>\n");
    writeFile(path("large.txt"), pastBound);
    writeFile(path("large with names.txt"), "Bob <bob@x.test>\n" + pastBound + "Zoe <zoe@z.test>\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.txt")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(path("folder.txt")));
    writeFile(path("locked.txt"), "Bob <bob@x.test>\n");
    ASSERT_TRUE(QFile::setPermissions(path("locked.txt"), QFileDevice::Permissions()));

    struct Case {
        const char* file;
        QString why; // empty: the note is hidden
        QStringList names;
    };
    std::vector<Case> cases = {
        {"empty.txt", QStringLiteral("The address book is empty."), {}},
        {"<b>no names<br>.txt", QStringLiteral("The address book holds no names."), {}},
        {"gone.txt", QStringLiteral("The address book was not found."), {}},
        {"pipe.txt",
         QStringLiteral(
             "The address book is not read: it is not a plain file, but a folder, a pipe or a device."),
         {}},
        {"folder.txt",
         QStringLiteral(
             "The address book is not read: it is not a plain file, but a folder, a pipe or a device."),
         {}},
        {"large.txt",
         QStringLiteral("The address book is larger than 1 MB, and its first 1 MB hold no names."),
         {}},
        {"large with names.txt",
         QStringLiteral("The address book is larger than 1 MB: only the names in its first 1 MB are shown."),
         {QStringLiteral("Bob <bob@x.test>")}},
        {"good.txt", QString(), {QStringLiteral("Bob <bob@x.test>"), QStringLiteral("Carol <carol@y.test>")}},
    };
    // The owner of every file reads it whatever its permissions say.
    if (::geteuid() != 0)
        cases.push_back(
            {"locked.txt", QStringLiteral("The address book could not be read: Permission denied."), {}});

    QWidget parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        setSetting(MailSystem::kAddressBook, path(c.file));
        mail->pickRecipient(&parent, [](const QString&) {});
        auto* dialog = parent.findChild<AddressBookDialog*>(QStringLiteral("AddressBookDialog"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !mail->lookingAtFiles(); }));
        auto* note = dialog->findChild<QLabel*>(QStringLiteral("AddressBookSource"));
        ASSERT_NE(note, nullptr);
        if (c.why.isEmpty()) {
            EXPECT_TRUE(note->isHidden()) << note->text().toStdString();
        } else {
            EXPECT_FALSE(note->isHidden());
            EXPECT_EQ(note->textFormat(), Qt::PlainText);
            EXPECT_EQ(shownText(note).toStdString(),
                      (c.why + QStringLiteral(" Its names come from the file ") + path(c.file) +
                       QStringLiteral(" (setting MailAddressBook), one \"Name <address>\" a line."))
                          .toStdString());
        }
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("AddressList"));
        QStringList names;
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        EXPECT_EQ(names, c.names);
        delete dialog;
    }
}

// The mail goes out through the event loop while the network link keeps its pace.
TEST_F(MailTest, AnAttachmentLeavesWhileTheNodeKeepsReceivingOnTime) {
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    StationServices services(ts.station());
    QSerialPort& port = services.net().Comm1();
    port.setPortName(node.devicePath());
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    ts->timers().start();

    QTemporaryFile attachment;
    ASSERT_TRUE(attachment.open());
    QByteArray data(1024 * 1024, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 7 + i / 4096) & 0xff);
    attachment.write(data);
    attachment.flush();

    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    node.setOnReceived([&](const QByteArray&) { arrivals << clock.elapsed(); });
    const int messages = 40;
    for (int i = 0; i < messages; ++i)
        services.net().sendRS232(packet::make(0x1C, quint8(1 + i), 0x20, 0x00, 0x00, 0x00, 0xFF));

    QString error;
    const qint64 mailStart = clock.elapsed();
    ASSERT_TRUE(mail->sendMessage(QStringLiteral("a@x.test"), QStringLiteral("Roll call"),
                                  QStringLiteral("Results"), attachment.fileName(),
                                  QStringLiteral("roll call"), &error))
        << error.toStdString();
    qint64 mailDone = -1;
    QObject::connect(mail.get(), &MailSystem::mailSent, mail.get(), [&] { mailDone = clock.elapsed(); });
    ASSERT_TRUE(
        waitUntil([&] { return smtp.messages().size() == 1 && arrivals.size() >= messages; }, 120000));
    ts->timers().stopAll();

    const FakeSmtpServer::Message m = smtp.messages().first();
    EXPECT_EQ(m.attachment.size(), data.size());
    EXPECT_TRUE(m.attachment == data);
    EXPECT_EQ(m.attachmentName, QFileInfo(attachment.fileName()).fileName());
    EXPECT_EQ(m.body, QStringLiteral("Results"));
    ASSERT_TRUE(waitUntil([&] { return mailDone >= 0; }));
    // The node heard from the station at its usual pace all along, also while the mail was on its way.
    ASSERT_GE(arrivals.size(), messages);
    qint64 longest = 0;
    for (qsizetype i = 1; i < arrivals.size(); ++i)
        longest = qMax(longest, arrivals[i] - arrivals[i - 1]);
    // A send that held the event loop would hold the queue for the whole
    // exchange, so no gap may come near the send's own time. A loaded machine
    // slows both alike: the bound is half the send's time, or a second where
    // the send was quicker than two.
    const qint64 sendMs = mailDone - mailStart;
    EXPECT_LT(longest, qMax<qint64>(1000, sendMs / 2))
        << "the outgoing queue stalled; the send took " << sendMs << " ms";
    EXPECT_TRUE(monitorComments(QStringLiteral("ERROR ***")).isEmpty());
}

TEST_F(MailTest, AMacroEmailStepDeliversItsTemplate) {
    addEmail(QStringLiteral("Alarm Mail"), QStringLiteral("ops@x.test"), QStringLiteral("Alarm"),
             QStringLiteral("Area 5 alarm"));
    QSqlQuery q(ts->MainDb());
    const qint64 emailId = [&] {
        q.exec(QStringLiteral("SELECT Email_ID FROM Emails"));
        return q.next() ? q.value(0).toLongLong() : -1;
    }();
    const qint64 macro = insertBound(
        ts->MainDb(), QStringLiteral("INSERT INTO Macros (Macro, Enabled, MacroFolder_ID) VALUES (?, 1, 0)"),
        {QStringLiteral("Mail Macro")});
    insertBound(ts->MainDb(), QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Email_ID) VALUES (?, ?)"),
                {macro, emailId});

    StationServices services(ts.station());
    Lumaroth window(ts.station(), services);
    std::unique_ptr<ExternalLinks> wired = wireExternalLinks(ts.station(), services, window);
    ts->timers().start();
    services.runtime().RunMacro(QStringLiteral("Mail Macro"));
    ASSERT_TRUE(waitUntil([&] { return smtp.messages().size() == 1; }, 10000));
    ts->timers().stopAll();
    EXPECT_EQ(smtp.messages().first().to, QStringList{QStringLiteral("ops@x.test")});
    EXPECT_EQ(smtp.messages().first().headers.value(QStringLiteral("subject")), QStringLiteral("Alarm"));
    EXPECT_EQ(smtp.messages().first().body, QStringLiteral("Area 5 alarm"));
    waitUntil([&] { return services.runtime().busySlotCount() == 0; });
}

namespace {

// A macro of one step that sends the stored e-mail `email`.
void addMailMacro(QSqlDatabase db, const QString& macro, const QString& email) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT Email_ID FROM Emails WHERE EmailName = ?"));
    q.addBindValue(email);
    ASSERT_TRUE(q.exec() && q.next());
    const qint64 emailId = q.value(0).toLongLong();
    const qint64 id = insertBound(
        db, QStringLiteral("INSERT INTO Macros (Macro, Enabled, MacroFolder_ID) VALUES (?, 1, 0)"), {macro});
    insertBound(db, QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Email_ID) VALUES (?, ?)"),
                {id, emailId});
}

} // namespace

// The address book is a file named by a setting: one that is no file (a
// FIFO nobody writes to, which would hold its reader for ever) is refused at
// once, and the e-mail of a macro that needed it ends with one error naming
// the e-mail, the macro and the file. Once the book is a good file again, the
// next e-mail to the same name goes out.
TEST_F(MailTest, AnAddressBookThatIsNoFileEndsTheMacrosEmailWithOneErrorAndAGoodOneIsRead) {
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("contacts.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(book).constData(), 0600), 0);
    setSetting(MailSystem::kAddressBook, book);
    addEmail(QStringLiteral("Boss Mail"), QStringLiteral("Boss"), QStringLiteral("Alarm"),
             QStringLiteral("Area 5"));
    addMailMacro(ts->MainDb(), QStringLiteral("Night Alarm"), QStringLiteral("Boss Mail"));

    StationServices services(ts.station());
    Lumaroth window(ts.station(), services);
    std::unique_ptr<ExternalLinks> wired = wireExternalLinks(ts.station(), services, window);
    ts->timers().start();
    services.runtime().RunMacro(QStringLiteral("Night Alarm"));
    ASSERT_TRUE(waitUntil([&] { return !monitorEntries(QStringLiteral("ERROR ***")).isEmpty(); }, 10000));
    spinFor(100);
    const QList<MonitorEntry> errors = monitorEntries(QStringLiteral("ERROR ***"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().Macro, QStringLiteral("Night Alarm"));
    EXPECT_EQ(errors.first().Comments, QStringLiteral("E-mail \"Boss Mail\" of macro \"Night Alarm\" was not "
                                                      "sent: the address book ") +
                                           book + QStringLiteral(" could not be read: is not a file"));

    // The dialog that picks a recipient says why the book gave no names, and
    // names its file.
    QWidget parent;
    wired->mail().pickRecipient(&parent, [](const QString&) {});
    auto* dialog = parent.findChild<AddressBookDialog*>(QStringLiteral("AddressBookDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* where = dialog->findChild<QLabel*>(QStringLiteral("AddressBookSource"));
    ASSERT_NE(where, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !wired->mail().lookingAtFiles(); }));
    EXPECT_TRUE(where->text().contains(book)) << where->text().toStdString();
    EXPECT_TRUE(
        where->text().startsWith(QStringLiteral("The address book is not read: it is not a plain file")))
        << where->text().toStdString();
    dialog->reject();

    ASSERT_TRUE(QFile::remove(book));
    {
        QFile f(book);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Boss <boss@x.test>\n");
    }
    services.runtime().RunMacro(QStringLiteral("Night Alarm"));
    ASSERT_TRUE(waitUntil([&] { return smtp.messages().size() == 1; }, 10000));
    ts->timers().stopAll();
    EXPECT_EQ(smtp.messages().first().to, QStringList{QStringLiteral("boss@x.test")});
    EXPECT_EQ(monitorEntries(QStringLiteral("ERROR ***")).size(), 1);
    waitUntil([&] { return services.runtime().busySlotCount() == 0; });
}

// A look at the address book that never answers (a share that stopped
// answering) holds only the e-mails that need that book: mail to plain
// addresses and mail with an attachment go out meanwhile. E-mails waiting for
// a book share one look; when its bound has passed, on the real timer, each
// ends with one error naming it, its macro and the file, and the dialog that
// waited for the book says why it has no names.
TEST_F(MailTest, ALookThatNeverAnswersEndsItsEmailsAtItsBoundAndHoldsNoOther) {
    useFileReadStandIn();
    setSetting(MailSystem::kAddressBook, ts.path(QStringLiteral("slow book.txt")));
    addEmail(QStringLiteral("Boss Mail"), QStringLiteral("Boss"), QStringLiteral("S"), QStringLiteral("B"));
    addEmail(QStringLiteral("Ops Mail"), QStringLiteral("ops@x.test"), QStringLiteral("S"),
             QStringLiteral("B"));
    QString error;
    ASSERT_TRUE(mail->emailthis(QStringLiteral("Boss Mail"), QStringLiteral("Night"), &error));
    ASSERT_TRUE(waitUntil([&] { return fileReadStandInsHeld(standIn.path()) == 1; }));

    QTemporaryFile attachment;
    ASSERT_TRUE(attachment.open());
    attachment.write("results");
    attachment.flush();
    ASSERT_TRUE(mail->emailthis(QStringLiteral("Ops Mail"), &error));
    ASSERT_TRUE(mail->sendMessage(QStringLiteral("a@x.test"), QStringLiteral("Roll call"), QString(),
                                  attachment.fileName(), QStringLiteral("roll call"), &error));
    ASSERT_TRUE(waitUntil([&] { return smtp.messages().size() == 2; }));
    EXPECT_EQ(smtp.messages().at(1).attachment, QByteArray("results"));
    EXPECT_EQ(mail->waiting(), 1);
    EXPECT_TRUE(monitorEntries(QStringLiteral("ERROR ***")).isEmpty());

    // Another book, on a share as silent, with a short bound.
    const int bound = 1000;
    mail->setLookTimeMs(bound);
    const QString book = ts.path(QStringLiteral("slow other book.txt"));
    setSetting(MailSystem::kAddressBook, book);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(mail->emailthis(QStringLiteral("Boss Mail"), QStringLiteral("Day"), &error));
    ASSERT_TRUE(mail->emailthis(QStringLiteral("Boss Mail"), QStringLiteral("Dawn"), &error));
    QWidget parent;
    mail->pickRecipient(&parent, [](const QString&) {});
    auto* dialog = parent.findChild<AddressBookDialog*>(QStringLiteral("AddressBookDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* where = dialog->findChild<QLabel*>(QStringLiteral("AddressBookSource"));
    ASSERT_NE(where, nullptr);
    EXPECT_TRUE(where->text().startsWith(QStringLiteral("Reading the address book")));
    ASSERT_TRUE(
        waitUntil([&] { return monitorEntries(QStringLiteral("ERROR ***")).size() >= 2; }, bound + 10000));
    EXPECT_GE(clock.elapsed(), bound);
    spinFor(100);
    const QList<MonitorEntry> errors = monitorEntries(QStringLiteral("ERROR ***"));
    ASSERT_EQ(errors.size(), 2);
    const QString why = QStringLiteral(" was not sent: the address book ") + book +
                        QStringLiteral(" could not be read: took longer than 1 s");
    EXPECT_EQ(errors.at(0).Macro, QStringLiteral("Day"));
    EXPECT_EQ(errors.at(0).Comments, QStringLiteral("E-mail \"Boss Mail\" of macro \"Day\"") + why);
    EXPECT_EQ(errors.at(1).Macro, QStringLiteral("Dawn"));
    EXPECT_EQ(errors.at(1).Comments, QStringLiteral("E-mail \"Boss Mail\" of macro \"Dawn\"") + why);
    EXPECT_EQ(fileReadStandInsHeld(standIn.path()), 2) << "one look serves all that wait for a book";
    EXPECT_TRUE(where->text().contains(book));
    EXPECT_TRUE(where->text().startsWith(
        QStringLiteral("The address book could not be read: took longer than 1 s. Its names come from")))
        << where->text().toStdString();
    // The first still waits for its own book, within its own bound.
    EXPECT_EQ(mail->waiting(), 1);
    EXPECT_EQ(smtp.messages().size(), 2);
}

// Mail still waiting when the station shuts down is not sent: the e-mails
// waiting for their address book, on the wire to a server that does not
// answer, or queued behind it, are said in one entry with their count (one
// alone by its name), while the monitor log still takes entries; the
// shutdown does not wait for any of them.
TEST_F(MailTest, EmailsWaitingAtShutdownAreSaidTogetherAndHoldNothing) {
    useFileReadStandIn();
    ts->config().EnableMonitorLog = 1;
    QTcpServer silent; // takes connections and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    setSetting(mailkeys::kPort, QString::number(silent.serverPort()));
    setSetting(MailSystem::kAddressBook, ts.path(QStringLiteral("slow book.txt")));
    addEmail(QStringLiteral("Boss Mail"), QStringLiteral("Boss"), QStringLiteral("S"), QStringLiteral("B"));
    addEmail(QStringLiteral("Ops Mail"), QStringLiteral("ops@x.test"), QStringLiteral("S"),
             QStringLiteral("B"));
    addEmail(QStringLiteral("Late Mail"), QStringLiteral("late@x.test"), QStringLiteral("S"),
             QStringLiteral("B"));

    StationServices services(ts.station());
    Lumaroth window(ts.station(), services);
    std::unique_ptr<ExternalLinks> wired = wireExternalLinks(ts.station(), services, window);
    MailSystem& m = wired->mail();
    QString error;
    ASSERT_TRUE(m.emailthis(QStringLiteral("Boss Mail"), QStringLiteral("Night"), &error));
    ASSERT_TRUE(m.emailthis(QStringLiteral("Ops Mail"), QStringLiteral("Night"), &error));
    ASSERT_TRUE(m.emailthis(QStringLiteral("Late Mail"), &error));
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    ASSERT_TRUE(waitUntil([&] { return fileReadStandInsHeld(standIn.path()) == 1; }));
    EXPECT_EQ(m.waiting(), 3);

    QElapsedTimer clock;
    clock.start();
    StationShutdown(ts.station(), services).endMacrosAndCloseDatabases();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(m.waiting(), 0);
    const QList<MonitorEntry> errors = monitorEntries(QStringLiteral("ERROR ***"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).Comments, QStringLiteral("3 e-mails were not sent: the station shut down"));

    // They reached the monitor log before it was closed.
    const QString name = QStringLiteral("mail-log-check");
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(ts->folder().monitorLogPath());
        ASSERT_TRUE(d.open());
        QSqlQuery q(d);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM EventLog WHERE Comments LIKE "
                                          "'%not sent: the station shut down'")) &&
                    q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
    }
    QSqlDatabase::removeDatabase(name);

    // The held look's process is ended; nothing is said twice, not even when the mail goes.
    EXPECT_TRUE(waitUntil([] { return fileReadChildPids().isEmpty(); }));
    EXPECT_FALSE(m.sendMessage(QStringLiteral("ops@x.test"), QStringLiteral("S"), QString(), QString(),
                               QStringLiteral("late"), &error));
    EXPECT_EQ(error, QStringLiteral("the station is shutting down"));
    wired.reset();
    spinFor(100);
    EXPECT_EQ(monitorEntries(QStringLiteral("ERROR ***")).size(), 1);
    EXPECT_EQ(smtp.connections(), 0);
}

// Under a server that never answers the mail holds at most
// MailSystem::kMaxWaiting e-mails: past that each is refused, the first said
// as it comes and the rest counted and said together as they go on, not an
// entry each; the station's end says what waited in one entry.
TEST_F(MailTest, UnderASilentServerTheMailIsBoundedAndItsRefusalsSaidTogether) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    setSetting(mailkeys::kPort, QString::number(silent.serverPort()));
    mail->setRefusedSayMs(200);
    QString error;
    const int more = 50;
    for (int i = 0; i < MailSystem::kMaxWaiting + more; ++i)
        ASSERT_TRUE(mail->sendMessage(QStringLiteral("ops@x.test"), QStringLiteral("S"), QStringLiteral("B"),
                                      QString(), QStringLiteral("\"Alarm %1\"").arg(i), &error))
            << error.toStdString();
    EXPECT_EQ(mail->waiting(), MailSystem::kMaxWaiting);
    EXPECT_EQ(monitorComments(QStringLiteral("ERROR ***")),
              QStringList{
                  QStringLiteral("E-mail \"Alarm 1000\" was not sent: 1000 e-mails are waiting to be sent")});
    ASSERT_TRUE(waitUntil([&] { return monitorEntries(QStringLiteral("ERROR ***")).size() == 2; }));
    EXPECT_EQ(monitorComments(QStringLiteral("ERROR ***")).constLast(),
              QStringLiteral("49 more e-mails were not sent: 1000 e-mails were waiting to be sent"));
    // A refusal after the count was said is counted again, and said once more.
    ASSERT_TRUE(mail->sendMessage(QStringLiteral("ops@x.test"), QStringLiteral("S"), QStringLiteral("B"),
                                  QString(), QStringLiteral("late"), &error));
    ASSERT_TRUE(waitUntil([&] { return monitorEntries(QStringLiteral("ERROR ***")).size() == 3; }));
    EXPECT_EQ(monitorComments(QStringLiteral("ERROR ***")).constLast(),
              QStringLiteral("1 more e-mail was not sent: 1000 e-mails were waiting to be sent"));

    mail->stationEnding();
    EXPECT_EQ(monitorComments(QStringLiteral("ERROR ***")).constLast(),
              QStringLiteral("1000 e-mails were not sent: the station shut down"));
    EXPECT_EQ(monitorEntries(QStringLiteral("ERROR ***")).size(), 4);
}

// An e-mail a script's call asks for is the script's: the script run may have
// MailSystem::kMaxWaitingPerScriptRun waiting, the rest refused, said at once
// and counted; a stop drops those that wait but not the one on the wire.
// Others are not held to the script's bound.
TEST_F(MailTest, AScriptRunsEmailsAreBoundedAndTakenBack) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    setSetting(mailkeys::kPort, QString::number(silent.serverPort()));
    constexpr ScriptAsking::Run kScript = 3;
    QString error;
    auto send = [&](const QString& what) {
        return mail->sendMessage(QStringLiteral("ops@x.test"), QStringLiteral("S"), QStringLiteral("B"),
                                 QString(), what, &error);
    };
    {
        const ScriptAsking::Call call(ts->scriptAsking(), kScript);
        for (int i = 0; i < MailSystem::kMaxWaitingPerScriptRun + 5; ++i)
            ASSERT_TRUE(send(QStringLiteral("script")));
    }
    ASSERT_TRUE(send(QStringLiteral("operator")));
    EXPECT_EQ(mail->waiting(), MailSystem::kMaxWaitingPerScriptRun + 1);
    EXPECT_EQ(monitorComments(QStringLiteral("Warning **")),
              QStringList{QStringLiteral(
                  "The script has 10 e-mails waiting: those it asks for beyond are not sent")});
    EXPECT_EQ(mail->takeRefused(kScript), 5);
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    EXPECT_EQ(mail->dropAskedBy(kScript), MailSystem::kMaxWaitingPerScriptRun - 1);
    EXPECT_EQ(mail->waiting(), 2);
    EXPECT_TRUE(monitorEntries(QStringLiteral("ERROR ***")).isEmpty());
}

// What cannot be attached stops the send with a word naming the file.
TEST_F(MailTest, AnAttachmentThatIsMissingOrTooLargeIsOneErrorEntry) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("gone.db"));
    // One byte past the bound, with no data written.
    const QString large = dir.filePath(QStringLiteral("large.db"));
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(MailSystem::kMaxAttachmentBytes + 1));
    }
    const QString farAway =
        dir.filePath(QStringLiteral("deep/").repeated(3400) + QStringLiteral("report.db"));
    struct Case {
        QString file;
        QString told;
    };
    const Case cases[] = {
        {missing, QStringLiteral("the attachment ") + missing +
                      QStringLiteral(" could not be read: No such file or directory")},
        // A device never ends: it is no file.
        {QStringLiteral("/dev/zero"),
         QStringLiteral("the attachment /dev/zero could not be read: is not a file")},
        {large, QStringLiteral("the attachment ") + large + QStringLiteral(" is larger than 16 MB")},
        // A name past what the reader takes: the entry names its beginning and end.
        {farAway, QStringLiteral("the attachment ") + literal::shownPath(farAway) +
                      QStringLiteral(" could not be read: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const qsizetype before = monitorComments(QStringLiteral("ERROR ***")).size();
        QString error;
        ASSERT_TRUE(mail->sendMessage(QStringLiteral("a@x.test"), QStringLiteral("S"), QString(), c.file,
                                      QStringLiteral("report"), &error));
        ASSERT_TRUE(
            waitUntil([&] { return monitorComments(QStringLiteral("ERROR ***")).size() == before + 1; }));
        EXPECT_TRUE(monitorComments(QStringLiteral("ERROR ***")).last().contains(c.told))
            << monitorComments(QStringLiteral("ERROR ***")).last().toStdString();
        EXPECT_LT(monitorComments(QStringLiteral("ERROR ***")).last().size(), 1000);
    }
    EXPECT_EQ(smtp.connections(), 0);
}

// A book whose reader ends without its answer, twice, is not blamed: the
// e-mails waiting on it are said as not sent for the station's reading,
// and a book whose reader answers the second time is read and used.
TEST_F(MailTest, AReaderThatLosesItsAnswerIsNeverTakenForTheBooksFault) {
    useFileReadStandIn();
    QTemporaryDir dir;
    struct Case {
        const char* book;
        bool sent;
    };
    for (const Case& c : {Case{"mute-book.txt", false}, Case{"once-book.txt", true}}) {
        SCOPED_TRACE(c.book);
        const QString book = dir.filePath(QString::fromLatin1(c.book));
        {
            QFile f(book);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("Boss <boss@x.test>\n");
        }
        setSetting(MailSystem::kAddressBook, book);
        const QString name = QStringLiteral("Mail %1").arg(QString::fromLatin1(c.book));
        addEmail(name, QStringLiteral("Boss"), QStringLiteral("S"), QStringLiteral("B"));
        const qsizetype sentBefore = smtp.messages().size();
        QString error;
        ASSERT_TRUE(mail->emailthis(name, &error)) << error.toStdString();
        ASSERT_TRUE(waitUntil(
            [&] {
                return smtp.messages().size() > sentBefore ||
                       !monitorComments(QStringLiteral("ERROR ***")).isEmpty();
            },
            20000));
        spinFor(100);
        if (c.sent) {
            EXPECT_EQ(smtp.messages().size(), sentBefore + 1);
            EXPECT_TRUE(monitorComments(QStringLiteral("ERROR ***")).isEmpty());
        } else {
            const QStringList errors = monitorComments(QStringLiteral("ERROR ***"));
            ASSERT_EQ(errors.size(), 1);
            EXPECT_EQ(errors.first(),
                      QStringLiteral("E-mail \"%1\" was not sent: reading the address book %2 failed "
                                     "in the station: the file-reading process ended with code 0 "
                                     "before it answered")
                          .arg(name, book))
                << errors.first().toStdString();
            ts->monitor().clear();
        }
    }
}

// A burst of e-mails to a name of a good local book, sent by one macro: every
// one is delivered, once, and none is blamed on the book. With the mail
// server's port closed, every one is said once, for the server.
TEST_F(MailTest, ABurstOfEmailsToANameIsAllDeliveredOnce) {
    writeAddressBook("Boss <boss@x.test>\n");
    constexpr int kEmails = 500;
    const qint64 macro = insertBound(
        ts->MainDb(), QStringLiteral("INSERT INTO Macros (Macro, Enabled, MacroFolder_ID) VALUES (?, 1, 0)"),
        {QStringLiteral("startup")});
    for (int i = 1; i <= kEmails; ++i) {
        addEmail(QStringLiteral("E%1").arg(i),
                 i % 10 == 0 ? QStringLiteral("Boss; plain%1@y.test").arg(i) : QStringLiteral("Boss"),
                 QStringLiteral("Subject %1").arg(i), QStringLiteral("B"));
        QSqlQuery q(ts->MainDb());
        q.prepare(QStringLiteral("SELECT Email_ID FROM Emails WHERE EmailName = ?"));
        q.addBindValue(QStringLiteral("E%1").arg(i));
        ASSERT_TRUE(q.exec() && q.next());
        insertBound(ts->MainDb(),
                    QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Email_ID) VALUES (?, ?)"),
                    {macro, q.value(0)});
    }
    StationServices services(ts.station());
    Lumaroth window(ts.station(), services);
    std::unique_ptr<ExternalLinks> wired = wireExternalLinks(ts.station(), services, window);
    ts->timers().start();
    auto errors = [&] { return monitorComments(QStringLiteral("ERROR ***")); };

    services.runtime().RunMacro(QStringLiteral("startup"));
    ASSERT_TRUE(waitUntil([&] { return smtp.messages().size() + errors().size() >= kEmails; }, 300000))
        << smtp.messages().size() << " delivered";
    spinFor(200);
    EXPECT_TRUE(errors().isEmpty()) << errors().size() << ": " << errors().first().toStdString();
    ASSERT_EQ(smtp.messages().size(), kEmails);
    QSet<QString> subjects;
    for (const auto& m : smtp.messages())
        subjects.insert(m.headers.value(QStringLiteral("subject")));
    EXPECT_EQ(subjects.size(), kEmails);
    waitUntil([&] { return services.runtime().busySlotCount() == 0; });

    // The server's port closed: each e-mail is said once, for the server.
    quint16 closed = 0;
    {
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        closed = gone.serverPort();
    }
    setSetting(mailkeys::kPort, QString::number(closed));
    services.runtime().RunMacro(QStringLiteral("startup"));
    ASSERT_TRUE(waitUntil([&] { return errors().size() >= kEmails; }, 300000)) << errors().size() << " said";
    spinFor(200);
    ts->timers().stopAll();
    const QStringList said = errors();
    EXPECT_EQ(said.size(), kEmails);
    EXPECT_EQ(said.filter(QStringLiteral("address book")).size(), 0) << said.first().toStdString();
    QSet<QString> named;
    for (const QString& e : said)
        named.insert(e.section(QLatin1Char('"'), 1, 1));
    EXPECT_EQ(named.size(), kEmails);
    EXPECT_EQ(smtp.messages().size(), kEmails);
    waitUntil([&] { return services.runtime().busySlotCount() == 0; });
}
