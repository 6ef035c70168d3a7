/*
 * Gives each test its own station database and short helpers to fill and query it. SetUp prepares
 * the databases in ts, and the helpers reach them through db(), so rows added by a test are what
 * the code under test and the later queries see. The add helpers hand back the result of insert,
 * which a test can use to tie rows together, as addLightBoxLevel does with boxId.
 */
#pragma once

#include "QtPrinters.h"
#include "core/Packet.h"
#include "macros/editor/MacroCommandLine.h"
#include "support/MessageRecorder.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

// A station's main database built from the blank template, and the rows
// macro steps refer to.
class EditorTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a half-built
    // station. A subclass with its own SetUp must call this one first.
    void SetUp() override { ASSERT_TRUE(ts.prepareDatabases()); }

    QSqlDatabase db() { return ts->MainDb(); }

    qint64 insert(const QString& sql, const QVariantList& values = {}) {
        return insertBound(db(), sql, values);
    }

    // The first column of every row.
    QVariantList column(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. A failed query marks the test failed and yields an empty list.
        EXPECT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        QVariantList out;
        while (q.next())
            out << q.value(0);
        return out;
    }
    QVariant value(const QString& sql, const QVariantList& values = {}) {
        const QVariantList c = column(sql, values);
        // No row gives a null QVariant, which toInt() turns into 0, just like a stored NULL or 0.
        return c.isEmpty() ? QVariant() : c.first();
    }
    qint64 count(const QString& table) {
        // The name is joined into the text because SQL placeholders cannot stand for a table.
        return value(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
    }

    qint64 addCustomCode(const QString& name, const QByteArray& rs232) {
        return insert(QStringLiteral("INSERT INTO CustomCodes (CustomCodeName, CustomCode, CustomCodeRS232) "
                                     "VALUES (?, ?, ?)"),
                      {name, packet::RS232HexText(rs232).trimmed(), rs232});
    }
    qint64 addEmail(const QString& name) {
        return insert(QStringLiteral("INSERT INTO Emails (EmailName, Receipients, Subject, Message) "
                                     "VALUES (?, 'ops@example.org', 'Lights', 'on')"),
                      {name});
    }
    qint64 addLightBox(int box, int channel, const QString& desc) {
        return insert(
            QStringLiteral("INSERT INTO StrandelLightBox (StrandelBoxNumber, Area, Channel, ChannelDesc) "
                           "VALUES (?, 9, ?, ?)"),
            {box, channel, desc});
    }
    qint64 addLightBoxLevel(qint64 boxId, int level, const QString& desc, const QByteArray& rs232) {
        return insert(QStringLiteral("INSERT INTO StrandelChannelLevels (StrandelLightBox_ID, ChannelLevel, "
                                     "ChannelLevelDesc, StrandelRS232) VALUES (?, ?, ?, ?)"),
                      {boxId, level, desc, rs232});
    }
    qint64 addView(const QString& label, qint64 childOf) {
        return insert(QStringLiteral("INSERT INTO TreeView (Label, ChildOf) VALUES (?, ?)"),
                      {label, childOf});
    }

    static MacroSteps steps(const QStringList& commands) {
        MacroSteps out;
        for (const QString& c : commands)
            out.append({QString(), c, QStringLiteral("<no comments>")});
        return out;
    }
    static QString hex(const QVariant& bytes) { return packet::RS232HexText(bytes.toByteArray()).trimmed(); }

    // Declared before ts, so the recorder is built first and still exists while the station is
    // torn down.
    MessageRecorder messages;
    TempStation ts;
};
