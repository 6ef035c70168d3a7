/*
 * Gives the scheduler tests a temporary station with a known clock, two macros and an engine, plus
 * helpers that write and read the schedule tables directly. Tests put rows in with group and
 * schedule, let the code under test act, and then look at the result through field, dump or
 * lastScheduleId, so the check does not depend on the code being tested. SetUp has to prepare the
 * databases before anything is inserted. The widget helpers find controls by object name and turn
 * an editor's entries into texts that can be compared.
 */
#pragma once

#include "scheduler/ScheduleEngine.h"
#include "scheduler/SchedulerForm.h"

#include "core/Station.h"
#include "macros/engine/MacroFixture.h"
#include "support/MessageRecorder.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>

// A station on a fresh main database with two macros and a fixed clock and
// zone, its message boxes recorded, and a schedule engine.
class SchedulerFixture : public ::testing::Test {
public:
    void SetUp() override {
        // Everything below needs the database, and a fatal failure in SetUp makes googletest skip
        // the test body.
        ASSERT_TRUE(temp.prepareDatabases());
        temp->timeZone().setZone(QTimeZone(QByteArrayLiteral("UTC")));
        // The tests rely on this moment: 2024-03-01 09:30:00 reappears as the start of schedules
        // saved without a specific time.
        temp->clock().setFixed(QDateTime(QDate(2024, 3, 1), QTime(9, 30, 0)));
        hall = macrofix::addMacro(db(), QStringLiteral("Hall"));
        stair = macrofix::addMacro(db(), QStringLiteral("Stair"));
        engine = std::make_unique<ScheduleEngine>(temp.station());
        engine->setRegionalFormat(RegionalFormat(QStringLiteral("d/MM/yyyy"), QStringLiteral("h:mm:ss AP")));
    }

    QSqlDatabase db() { return temp->MainDb(); }

    // findChild searches the whole tree below w and matches both the object name and the type, so
    // renaming a control or changing its class makes the lookup fail here.
    template <typename T> static T* child(QWidget* w, const char* name) {
        T* c = w->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // Dates are given as yyyy-MM-dd and stored with midnight appended, for example 2024-12-25
    // 00:00:00. Returns the key of the new group.
    qint64 group(const QString& name, const QStringList& dates = {}) {
        const qint64 g = insertBound(
            db(), QStringLiteral("INSERT INTO ScheduleGroups (ScheduleGroup) VALUES (?)"), {name});
        for (const QString& d : dates)
            execBound(db(),
                      QStringLiteral("INSERT INTO ScheduleGroupDates (ScheduleGroup_ID, ScheduleGroupDate) "
                                     "VALUES (?, ?)"),
                      {g, d + QStringLiteral(" 00:00:00")});
        return g;
    }

    // A schedule row with the given fields besides a macro.
    qint64 schedule(const QVariantMap& fields, qint64 macro = 0) {
        QStringList names{QStringLiteral("Macro_ID")};
        QVariantList values{macro ? macro : hall};
        QStringList marks{QStringLiteral("?")};
        // Name, value and mark are added in the same pass, which keeps each bound value in line
        // with its column. Column names cannot be bound and go into the statement as text. A macro
        // of 0 selects hall.
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            names << it.key();
            values << it.value();
            marks << QStringLiteral("?");
        }
        return insertBound(db(),
                           QStringLiteral("INSERT INTO Scheduler (%1) VALUES (%2)")
                               .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                           values);
    }

    // Every stored schedule, field by field, in key order.
    QStringList dump() {
        // The key is among the printed columns, so a row replaced by an identical one still
        // changes the dump. NULL and an empty text both print as nothing after the equals sign.
        QStringList out;
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM Scheduler ORDER BY Scheduler_ID")));
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.record().fieldName(i) + QLatin1Char('=') + q.value(i).toString();
            out << row.join(QLatin1Char(';'));
        }
        return out;
    }

    // Returns a null QVariant for a missing row as well as for a stored NULL; reading Scheduler_ID
    // tells the two apart.
    QVariant field(qint64 id, const char* name) {
        QSqlQuery q(db());
        EXPECT_TRUE(q.prepare(
            QStringLiteral("SELECT %1 FROM Scheduler WHERE Scheduler_ID = ?").arg(QLatin1String(name))));
        q.addBindValue(id);
        EXPECT_TRUE(q.exec());
        return q.next() ? q.value(0) : QVariant();
    }

    qint64 lastScheduleId() {
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT MAX(Scheduler_ID) FROM Scheduler")));
        // MAX over an empty table still yields one row, holding NULL, which converts to 0. A
        // result of 0 therefore means that no schedule is stored.
        return q.next() ? q.value(0).toLongLong() : 0;
    }

    static void chooseText(QComboBox* c, const QString& text) {
        const int i = c->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        c->setCurrentIndex(i);
    }

    // The editor's entries as texts, control by control.
    static QStringList texts(const ScheduleEntries& e) {
        // Controls of kinds that are not chosen are included too, so leftovers from another
        // schedule show up in a comparison. An unset id is written as a dash, which no number can
        // equal.
        QStringList t{QString::number(int(e.timing)),
                      e.startDate.date().toString(Qt::ISODate),
                      e.specificTime.toString(QStringLiteral("HH:mm")),
                      e.hoursOffset.toString(QStringLiteral("HH:mm")),
                      e.beforeAfter,
                      e.sunriseSunset,
                      QString::number(e.recurs),
                      QString::number(int(e.kind)),
                      QString::number(e.dailyChoice),
                      e.D1_EveryXDays,
                      e.W_EveryXWeeks};
        for (bool b : e.weekDays)
            t << QString::number(b);
        t << QString::number(e.monthlyChoice) << e.M1_EveryWhatDay << e.M1_OfEveryXMonths << e.M2_TheWhatDay
          << e.M2_OfEveryWhatDay << e.M2_OfEveryXMonths << QString::number(e.yearlyChoice)
          << e.Y1_EveryWhatDay << e.Y1_OfEveryNameofMonth << e.Y2_TheFirstSecondThirdFourthLast
          << e.Y2_DayofWeek << e.Y2_OfEveryNameofMonth
          << (e.Group_ID ? QString::number(*e.Group_ID) : QStringLiteral("-"))
          << (e.Macro_ID ? QString::number(*e.Macro_ID) : QStringLiteral("-"))
          << (e.ExceptionsGroup_ID ? QString::number(*e.ExceptionsGroup_ID) : QStringLiteral("-"));
        return t;
    }

    TempStation temp;
    MessageRecorder boxes{QMessageBox::Yes};
    // Declared after temp and so destroyed before it, while the station the engine was built on
    // still exists.
    std::unique_ptr<ScheduleEngine> engine;
    qint64 hall = 0;
    qint64 stair = 0;
};
