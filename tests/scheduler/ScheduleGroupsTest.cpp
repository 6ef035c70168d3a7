/*
 * Drives the window for schedule groups and its rename window as a user would, by filling boxes
 * and clicking buttons found by object name, and then compares the lists on screen with the rows
 * in a temporary database. Message boxes are recorded and answered in code, so a test can check
 * their text and choose Yes or No. Rows put straight into the database show up only after
 * RefreshScheduleGroupList, and most date actions need a SelectGroup first. Triggers that refuse a
 * write stand in for database failures.
 */
#include "scheduler/ScheduleGroupsForm.h"
#include "scheduler/ScheduleRenameGroupForm.h"

#include "core/Station.h"
#include "support/MessageRecorder.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// A fixed regional format, so that the expected dates do not depend on the settings of the machine
// running the tests.
const RegionalFormat pinned(QStringLiteral("d/MM/yyyy"), QStringLiteral("h:mm:ss AP"));

// The holiday-groups window on a fresh main database, its boxes recorded.
class ScheduleGroupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.prepareDatabases());
        // Set before the window is made, because the date picker starts on the station's current
        // day; the first test reads 1 December 2024 back from it.
        temp->clock().setFixed(QDateTime(QDate(2024, 12, 1), QTime(9, 0)));
        form = new ScheduleGroupsForm(temp.station(), pinned);
        form->show();
    }
    // Runs before the fixture's members are destroyed, so the window goes while its station still
    // exists. The QPointer is null if the window is already gone, and deleting null does nothing.
    void TearDown() override { delete form.data(); }

    // Looks a widget up by object name and type; QWidget as the type matches any kind of control.
    // A name that is not found fails the test but still returns null to the caller.
    template <typename T> T* child(const char* name) {
        T* w = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QSqlDatabase db() { return temp->MainDb(); }
    // Returns the first column of each row as text, with the values bound in the order of the
    // question marks. A NULL comes back as an empty string, which is why one query below replaces
    // it with a dash.
    QStringList column(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q(db());
        EXPECT_TRUE(q.prepare(sql));
        for (const QVariant& v : values)
            q.addBindValue(v);
        EXPECT_TRUE(q.exec());
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    QStringList items(const char* list) {
        QStringList out;
        auto* w = child<QListWidget>(list);
        for (int i = 0; i < w->count(); ++i)
            out << w->item(i)->text();
        return out;
    }
    // Goes through the window, so cleaning, duplicate checks and messages all take part, unlike
    // group() below.
    void addGroup(const QString& typed) {
        child<QLineEdit>("GroupNameTextBox")->setText(typed);
        child<QPushButton>("AddNewScheduleGroup")->click();
    }
    // click() does nothing on a disabled button, so the date is added only while the date controls
    // are enabled.
    void addDate(const QDate& d) {
        child<QDateEdit>("DatePicker")->setDate(d);
        child<QPushButton>("AddDateButton")->click();
    }
    // Writes straight to the database, past the window's checks. The window does not know of the
    // new group until its list is refreshed.
    qint64 group(const QString& name, const QStringList& dates) {
        const qint64 g = insertBound(
            db(), QStringLiteral("INSERT INTO ScheduleGroups (ScheduleGroup) VALUES (?)"), {name});
        for (const QString& d : dates)
            execBound(db(),
                      QStringLiteral("INSERT INTO ScheduleGroupDates (ScheduleGroup_ID, ScheduleGroupDate) "
                                     "VALUES (?, ?)"),
                      {g, d + QStringLiteral(" 00:00:00")});
        return g;
    }

    TempStation temp;
    // Answers Yes to each question until a test calls setAnswer.
    MessageRecorder boxes{QMessageBox::Yes};
    QPointer<ScheduleGroupsForm> form;
};

} // namespace

TEST_F(ScheduleGroupsTest, NamesAreCleanedRefusedWhenEmptyAndUniqueWithoutRegardToCase) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Schedule Groups"));
    EXPECT_EQ(child<QDateEdit>("DatePicker")->date(), QDate(2024, 12, 1));
    // The picker pads the day to two digits although the pinned short form has a single d.
    EXPECT_EQ(child<QDateEdit>("DatePicker")->displayFormat(), QStringLiteral("dd/MM/yyyy"));

    addGroup(QStringLiteral(" Public Holidays 2024! "));
    // The cleaned name is put back into the box: the outer spaces and the exclamation mark are
    // gone, and the inner spaces stay.
    EXPECT_EQ(child<QLineEdit>("GroupNameTextBox")->text(), QStringLiteral("Public Holidays 2024"));
    EXPECT_EQ(column(QStringLiteral("SELECT ScheduleGroup FROM ScheduleGroups")),
              QStringList{"Public Holidays 2024"});
    EXPECT_EQ(items("ScheduleGroupList"), QStringList{"Public Holidays 2024"});
    EXPECT_TRUE(boxes.shown().isEmpty());

    // Nothing is left of this name after cleaning, so it is refused as empty. The next one differs
    // from the stored name only in case and is refused as a duplicate.
    addGroup(QStringLiteral("!!!"));
    addGroup(QStringLiteral("public HOLIDAYS 2024"));
    ASSERT_EQ(boxes.shown().size(), 2);
    EXPECT_EQ(
        boxes.texts(),
        (QStringList{
            "You need to enter a Name for the Group before adding it to the list",
            "That Group Name already exists, please select another, or rename the existing one first"}));
    for (const auto& b : boxes.shown())
        EXPECT_EQ(b.icon, QMessageBox::Information);
    // Shows that both refusals left the table alone, whatever the boxes said.
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM ScheduleGroups")), QStringList{"1"});

    // Enter in the name box adds, and is not passed on.
    auto* name = child<QLineEdit>("GroupNameTextBox");
    name->setText(QStringLiteral("School Terms"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key at once and returns true when it was handled, so the result can
    // be checked on the next line.
    EXPECT_TRUE(QCoreApplication::sendEvent(name, &enter));
    EXPECT_EQ(items("ScheduleGroupList"), (QStringList{"Public Holidays 2024", "School Terms"}));
    EXPECT_EQ(name->text(), QStringLiteral("School Terms"));

    // "Ok" only closes: everything was written already.
    child<QPushButton>("SaveButton")->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM ScheduleGroups")), QStringList{"2"});
}

TEST_F(ScheduleGroupsTest, DatesAreStoredAtMidnightListedInTheShortFormAndOnceAGroup) {
    const qint64 holidays = group(QStringLiteral("Public Holidays"), {});
    const qint64 other = group(QStringLiteral("Shutdown"), {});
    form->RefreshScheduleGroupList();
    form->SelectGroup(0);
    // Added out of order on purpose: the list must come out by date, not by order of entry. The
    // third call repeats a date and must give the one message.
    addDate(QDate(2024, 12, 26));
    addDate(QDate(2024, 12, 25));
    addDate(QDate(2024, 12, 25));
    EXPECT_EQ(boxes.texts(), QStringList{"That date already exists in this Schedule Group"});
    EXPECT_EQ(items("DatesinGroupList"), (QStringList{"25/12/2024", "26/12/2024"}));
    EXPECT_EQ(
        column(QStringLiteral("SELECT ScheduleGroupDate FROM ScheduleGroupDates WHERE ScheduleGroup_ID = ? "
                              "ORDER BY 1"),
               {holidays}),
        (QStringList{"2024-12-25 00:00:00", "2024-12-26 00:00:00"}));
    auto* dates = child<QListWidget>("DatesinGroupList");
    // Each list item carries a positive number beside its text, so a row can be told by more than
    // the date it shows.
    EXPECT_GT(dates->item(0)->data(Qt::UserRole).toLongLong(), 0);

    // The same date in another group.
    form->SelectGroup(1);
    EXPECT_TRUE(items("DatesinGroupList").isEmpty());
    addDate(QDate(2024, 12, 25));
    EXPECT_EQ(items("DatesinGroupList"), QStringList{"25/12/2024"});
    // Still only the message from the first group: a date has to be unique within its group, not
    // across groups.
    EXPECT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(
        column(QStringLiteral("SELECT COUNT(*) FROM ScheduleGroupDates WHERE ScheduleGroup_ID = ?"), {other}),
        QStringList{"1"});

    // Removing a date asks, then shows the same group's remaining dates.
    form->SelectGroup(0);
    boxes.clear();
    // Row 0 is 25 December, the earlier date, and the question must name it.
    dates->setCurrentRow(0);
    child<QPushButton>("RemoveDateButton")->click();
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown()[0].text,
              QStringLiteral("Are you sure you wish to remove the Date:  25/12/2024?\r\n\r\n"));
    EXPECT_EQ(boxes.shown()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // The group must still be selected after the removal, or the remaining dates could not be
    // shown.
    EXPECT_EQ(child<QListWidget>("ScheduleGroupList")->currentRow(), 0);
    EXPECT_EQ(items("DatesinGroupList"), QStringList{"26/12/2024"});

    // Answered No, or with no date selected, nothing goes.
    boxes.setAnswer(QMessageBox::No);
    dates->setCurrentRow(0);
    child<QPushButton>("RemoveDateButton")->click();
    EXPECT_EQ(items("DatesinGroupList"), QStringList{"26/12/2024"});
    // This drops the selection but leaves the current row where it was, so the refusal shows that
    // the button goes by the selection.
    dates->clearSelection();
    boxes.clear();
    child<QPushButton>("RemoveDateButton")->click();
    EXPECT_EQ(boxes.texts(), QStringList{"You need to select a Date that you wish to remove from the list"});
}

TEST_F(ScheduleGroupsTest,
       DeletingAGroupAsksFirstThenEmptiesExceptionsAndDeletesItsSchedulesInOneTransaction) {
    const qint64 holidays = group(QStringLiteral("Public Holidays"), {"2024-12-25", "2024-12-26"});
    const qint64 keep = group(QStringLiteral("Keep"), {"2024-01-01"});
    // Takes the three values that tie a schedule to a group: its exceptions group, whether it runs
    // on group dates, and the group of those dates.
    auto schedule = [this](const QVariantList& values) {
        return insertBound(
            db(),
            QStringLiteral("INSERT INTO Scheduler (StartDate, StartTime, Hours, Macro_ID, "
                           "ExceptionsGroup_ID, GroupDate, Group_ID) VALUES ('2024-01-01 07:00:00', "
                           "'07:00', '00:00', 1, ?, ?, ?)"),
            values);
    };
    // Three rows and not one, so that clearing the exceptions of just the first match would be
    // noticed.
    QList<qint64> excepting;
    for (int i = 0; i < 3; ++i)
        excepting << schedule({holidays, 0, QVariant()});
    // Runs on the dates of the group to be deleted, so it has to go with the group.
    const qint64 onDates = schedule({QVariant(), 1, holidays});
    // Tied to the other group in both ways; it must come through untouched.
    const qint64 elsewhere = schedule({keep, 1, keep});
    form->RefreshScheduleGroupList();
    // Writes each schedule as its id and its exceptions group, such as 4:2, or 4:- when it has
    // none. One comparison then covers both deleted rows and changed ones.
    const auto state = [this] {
        return column(
            QStringLiteral("SELECT Scheduler_ID || ':' || IFNULL(ExceptionsGroup_ID, '-') FROM Scheduler "
                           "ORDER BY Scheduler_ID"));
    };
    const QStringList before = state();

    // A delete that fails part-way leaves every row as it was, and says so.
    execBound(db(), QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON ScheduleGroups BEGIN SELECT "
                                   "RAISE(ABORT, 'refused'); END"));
    form->SelectGroup(0);
    child<QPushButton>("DeleteGroupbutton")->click();
    // The first box is the question, answered Yes, and the second reports the failure.
    ASSERT_EQ(boxes.shown().size(), 2);
    EXPECT_TRUE(boxes.shown()[1].text.startsWith(QStringLiteral("The Group could not be deleted: ")))
        << boxes.shown()[1].text.toStdString();
    // The refused step is the delete of the group itself. Any change already made to the schedules
    // must have been taken back with it.
    EXPECT_EQ(state(), before);
    execBound(db(), QStringLiteral("DROP TRIGGER refuse"));

    // The question comes while no transaction is open.
    boxes.clear();
    bool freeWhenAsked = false;
    // setMessageHandler returns the handler it replaces, so this fetches the recorder, which the
    // new handler below passes each box on to.
    const MessageHandler recorder = setMessageHandler({});
    setMessageHandler([&](const QString& text, MessageBox::Icon icon, MessageBox::StandardButtons buttons,
                          const QString& title, MessageBox::StandardButton defaultButton) {
        // A transaction can be started only if the connection has none open, so success here
        // proves the point. It is rolled back at once, because the deletion still needs to start
        // its own.
        QSqlDatabase d = db();
        freeWhenAsked = d.transaction();
        if (freeWhenAsked)
            d.rollback();
        return recorder(text, icon, buttons, title, defaultButton);
    });
    form->SelectGroup(0);
    child<QPushButton>("DeleteGroupbutton")->click();
    // The temporary handler refers to local variables of this test, so it must be replaced before
    // they go out of scope.
    setMessageHandler(recorder);
    EXPECT_TRUE(freeWhenAsked);
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown()[0].text,
              QStringLiteral(
                  "Are you sure you wish to delete the Group:  Public Holidays?\r\n\r\nAny Schedules that "
                  "refer to this Group will be deleted.\r\nAny Schedules that refer to this Group in "
                  "Exceptions, will no longer have these Exceptions"));
    // Pressing Enter by reflex must not delete anything.
    EXPECT_EQ(boxes.shown()[0].defaultButton, QMessageBox::No);

    // The three excepting schedules stay but lose their exceptions group, the one on the group's
    // dates is gone, and the unrelated one keeps its group.
    QStringList want;
    for (qint64 id : excepting)
        want << QStringLiteral("%1:-").arg(id);
    want << QStringLiteral("%1:%2").arg(elsewhere).arg(keep);
    EXPECT_EQ(state(), want);
    EXPECT_FALSE(
        column(QStringLiteral("SELECT Scheduler_ID FROM Scheduler")).contains(QString::number(onDates)));
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM ScheduleGroupDates WHERE ScheduleGroup_ID = ?"),
                     {holidays}),
              QStringList{"0"});
    // After the deletion no group is selected, so the list of dates is empty even though Keep has
    // one.
    EXPECT_EQ(items("ScheduleGroupList"), QStringList{"Keep"});
    EXPECT_TRUE(items("DatesinGroupList").isEmpty());

    // Nothing selected: the refusal.
    boxes.clear();
    child<QListWidget>("ScheduleGroupList")->clearSelection();
    child<QPushButton>("DeleteGroupbutton")->click();
    EXPECT_EQ(boxes.texts(),
              QStringList{"You need to select a Group from the List in order to delete a Group"});
}

TEST_F(ScheduleGroupsTest, TheDateControlsFollowTheSelectionAndNeedAGroup) {
    group(QStringLiteral("Public Holidays"), {"2024-12-25"});
    group(QStringLiteral("Shutdown"), {});
    form->RefreshScheduleGroupList();
    auto* picker = child<QDateEdit>("DatePicker");
    const char* controls[] = {"DatesinthisGroupLabel", "DatePicker", "AddDateButton", "DatesinGroupList",
                              "RemoveDateButton"};
    // True only if all five controls are in the asked state. For allEnabled(false) a single
    // control that is still enabled gives false, so it is not simply the opposite of
    // allEnabled(true).
    auto allEnabled = [&](bool enabled) {
        for (const char* name : controls)
            if (child<QWidget>(name)->isEnabled() != enabled)
                return false;
        return true;
    };
    auto* timer = form->findChild<QTimer*>(QStringLiteral("EnableDisableDatesinGroupListTimer"));
    ASSERT_NE(timer, nullptr);
    // The waits below allow 2000 ms, four of these intervals, so a slow machine does not fail the
    // test.
    EXPECT_EQ(timer->interval(), 500);
    EXPECT_TRUE(timer->isActive());
    // Nothing selected: within 500 ms the date controls are disabled.
    ASSERT_TRUE(waitUntil([&] { return allEnabled(false); }, 2000));
    form->SelectGroup(0);
    ASSERT_TRUE(waitUntil([&] { return allEnabled(true); }, 2000));
    EXPECT_EQ(items("DatesinGroupList"), QStringList{"25/12/2024"});

    // A position the list does not have selects nothing and shows no dates.
    form->SelectGroup(5);
    EXPECT_TRUE(child<QListWidget>("ScheduleGroupList")->selectedItems().isEmpty());
    EXPECT_TRUE(items("DatesinGroupList").isEmpty());
    // -1 is used to mean no group, and is handled like a position past the end.
    form->SelectGroup(-1);
    EXPECT_TRUE(child<QListWidget>("ScheduleGroupList")->selectedItems().isEmpty());

    // Adding a date in the moment before the timer disables the button: nothing.
    form->EnableDisableDatesinGroupList(true);
    // No event loop runs between these calls, so the timer cannot disable the button before the
    // click.
    picker->setDate(QDate(2024, 12, 31));
    child<QPushButton>("AddDateButton")->click();
    // The one row is 25 December from the start of the test; nothing was added, and no message
    // appears either.
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM ScheduleGroupDates")), QStringList{"1"});
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(ScheduleGroupsTest, RenamingRefusesDuplicatesKeepsTheWindowAndAcceptsItsOwnName) {
    group(QStringLiteral("Public Holidays"), {});
    group(QStringLiteral("Shutdown"), {});
    form->RefreshScheduleGroupList();

    child<QPushButton>("RenameGroupButton")->click();
    EXPECT_EQ(boxes.texts(),
              QStringList{"You need to select a Group from the List in order to Rename a Group"});
    boxes.clear();

    form->SelectGroup(1);
    child<QPushButton>("RenameGroupButton")->click();
    // A QPointer, because the rename window may be deleted when it closes and a plain pointer
    // would then dangle.
    QPointer<ScheduleRenameGroupForm> rename = form->renameForm();
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->windowTitle(), QStringLiteral("Rename Group"));
    EXPECT_TRUE(rename->isVisible());
    EXPECT_EQ(rename->findChild<QLabel*>(QStringLiteral("OldGroupNameLabel"))->text(),
              QStringLiteral("Shutdown"));
    auto* newName = rename->findChild<QLineEdit*>(QStringLiteral("NewGroupNameTextBox"));
    auto* ok = rename->findChild<QPushButton*>(QStringLiteral("OkButton"));

    // Only spaces and question marks, so cleaning leaves nothing and the name is refused. The next
    // one matches the other group without regard to case.
    newName->setText(QStringLiteral("  ?? "));
    ok->click();
    newName->setText(QStringLiteral("PUBLIC holidays"));
    ok->click();
    EXPECT_EQ(boxes.texts(), (QStringList{"You have not entered a valid name for the Group",
                                          "That Group Name already exists, please select another"}));
    EXPECT_TRUE(rename->isVisible());

    // Its own name, through Enter.
    newName->setText(QStringLiteral("Shutdown"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(newName, &enter);
    // Still the two earlier messages: the check for duplicates must not count the group being
    // renamed.
    EXPECT_EQ(boxes.shown().size(), 2);
    // Passes whether the window was deleted on closing or merely hidden.
    EXPECT_FALSE(rename && rename->isVisible());

    form->SelectGroup(1);
    child<QPushButton>("RenameGroupButton")->click();
    // Fetched again for the new rename, and the name box with it; the earlier pointers belong to
    // the window that was closed.
    rename = form->renameForm();
    ASSERT_NE(rename, nullptr);
    newName = rename->findChild<QLineEdit*>(QStringLiteral("NewGroupNameTextBox"));
    newName->setText(QStringLiteral("Christmas Shutdown!"));
    rename->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
    // The renamed group keeps its place in the list, with the exclamation mark cleaned away.
    EXPECT_EQ(items("ScheduleGroupList"), (QStringList{"Public Holidays", "Christmas Shutdown"}));
    // The selection is gone after a rename, so a group has to be selected again before the next
    // one.
    EXPECT_TRUE(child<QListWidget>("ScheduleGroupList")->selectedItems().isEmpty());

    // Cancel changes nothing.
    form->SelectGroup(0);
    child<QPushButton>("RenameGroupButton")->click();
    rename = form->renameForm();
    rename->findChild<QLineEdit*>(QStringLiteral("NewGroupNameTextBox"))->setText(QStringLiteral("Other"));
    rename->findChild<QPushButton*>(QStringLiteral("CancelButton"))->click();
    // Sorted by name by the query, so the order here differs from that of the list on screen.
    EXPECT_EQ(column(QStringLiteral("SELECT ScheduleGroup FROM ScheduleGroups ORDER BY 1")),
              (QStringList{"Christmas Shutdown", "Public Holidays"}));
}

TEST_F(ScheduleGroupsTest, AWriteThatFailsForAnotherReasonSaysSo) {
    // Has to come before the triggers, since one of them refuses any new group.
    group(QStringLiteral("Public Holidays"), {});
    form->RefreshScheduleGroupList();
    form->SelectGroup(0);
    // RAISE(ABORT) makes the insert fail with this text, which is not a duplicate, so the message
    // about an existing date would be wrong.
    execBound(db(),
              QStringLiteral("CREATE TRIGGER refuseDates BEFORE INSERT ON ScheduleGroupDates BEGIN SELECT "
                             "RAISE(ABORT, 'disk says no'); END"));
    execBound(db(), QStringLiteral("CREATE TRIGGER refuseGroups BEFORE INSERT ON ScheduleGroups BEGIN SELECT "
                                   "RAISE(ABORT, 'disk says no'); END"));
    addDate(QDate(2024, 12, 25));
    addGroup(QStringLiteral("Shutdown"));
    ASSERT_EQ(boxes.shown().size(), 2);
    EXPECT_TRUE(boxes.shown()[0].text.startsWith(QStringLiteral("The date could not be added: ")));
    // The database's own words must reach the user, not just the general sentence.
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("disk says no")));
    EXPECT_TRUE(boxes.shown()[1].text.startsWith(QStringLiteral("The Group could not be added: ")));
}
