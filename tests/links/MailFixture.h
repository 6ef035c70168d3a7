/*
 * Gives each mail test its own station, a MailSystem on it and a fake SMTP server to receive what
 * it sends. SetUp writes the settings and then builds the MailSystem; a test may change settings
 * later, before its next send. Delivered mail is read from smtp, failures from the monitor's
 * entries.
 */
#pragma once

#include "core/Station.h"
#include "links/MailSystem.h"
#include "support/FakeSmtpServer.h"
#include "support/FileReadStandIn.h"
#include "support/MessageRecorder.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A station whose mail goes to a fake SMTP server on loopback, plain and
// without a login unless a test says otherwise.
class MailTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        setSetting(mailkeys::kServer, QStringLiteral("127.0.0.1"));
        setSetting(mailkeys::kPort, QString::number(smtp.port()));
        setSetting(mailkeys::kSecurity, QStringLiteral("none"));
        setSetting(mailkeys::kUser, QString());
        setSetting(mailkeys::kPassword, QString());
        setSetting(mailkeys::kFrom, QStringLiteral("station@x.test"));
        setSetting(mailkeys::kTimeout, QStringLiteral("20"));
        setSetting(MailSystem::kAddressBook, QString());
        mail = std::make_unique<MailSystem>(ts.station());
    }
    void TearDown() override {
        // The mail goes first, while the station it was built on still exists. After a SetUp that
        // failed early it is null, and reset() then does nothing.
        mail.reset();
        // The held looks end, as a share that answers at last ends them.
        killFileReadChildren();
        EXPECT_TRUE(waitUntil([] { return fileReadChildPids().isEmpty(); }, 10000));
    }

    // The station's files are read by a stand-in that never answers over a
    // path holding "slow", as a share that stopped answering.
    void useFileReadStandIn() {
        // A failed ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(standIn.isValid());
        const QString program = fileReadStandIn(standIn.path());
        ASSERT_FALSE(program.isEmpty());
        ts->files().setProgram(program);
    }

    void setSetting(const char* key, const QString& value) {
        ts->userSettings().setText(QLatin1String(key), value);
    }

    void addEmail(const QString& name, const QString& recipients, const QString& subject,
                  const QString& message) {
        // The column name is spelled Receipients, and the values are bound in the order of the
        // columns.
        execBound(ts->MainDb(),
                  QStringLiteral(
                      "INSERT INTO Emails (EmailName, Receipients, Subject, Message) VALUES (?, ?, ?, ?)"),
                  {name, recipients, subject, message});
    }

    int emailRows() {
        QSqlQuery q(ts->MainDb());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM Emails"));
        // COUNT(*) gives a row even for an empty table, so -1 means the query failed, not that
        // there are no e-mails.
        return q.next() ? q.value(0).toInt() : -1;
    }

    void writeAddressBook(const QByteArray& text) {
        QFile f(ts->folder().path(QStringLiteral("addressbook.txt")));
        // Opening with WriteOnly empties the file first, so each call replaces the whole book.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QStringList monitorComments(const QString& origin) {
        QStringList out;
        for (const MonitorEntry& e : monitorEntries(origin))
            out << e.Comments;
        return out;
    }
    // Returns a copy in the monitor's own order; a test waiting for a new entry must call again.
    QList<MonitorEntry> monitorEntries(const QString& origin) {
        QList<MonitorEntry> out;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Origin == origin)
                out << e;
        return out;
    }

    // Members are destroyed in reverse order, so the station outlives the server and the mail
    // declared after it.
    TempStation ts;
    FakeSmtpServer smtp;
    MessageRecorder boxes;
    QTemporaryDir standIn;
    std::unique_ptr<MailSystem> mail;
};
