/*
 * Takes a schedule all the way from the windows to the serial port: it is entered through the
 * overview's editor, the engine is polled by a fast timer, and the macro's packet is counted at
 * the node. The fixed clock alone decides when the schedule is due, so the test holds it a minute
 * early and then moves it on.
 */
#include "scheduler/ScheduleEngine.h"
#include "scheduler/ShowSchedulesForm.h"

#include "macros/runtime/RuntimeFixture.h"
#include "support/PtyNode.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimeZone>

// A schedule made through the overview and its editor runs its macro on
// the PC node at its minute.
class ShowSchedulesFormRunTest : public RuntimeTest {};

TEST_F(ShowSchedulesFormRunTest, AScheduleCreatedInTheWindowsRunsAtItsMinute) {
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    ts->config().comport = node.devicePath();
    net->Comm1().setPortName(node.devicePath());
    ASSERT_TRUE(net->Comm1().open(QIODevice::ReadWrite)) << net->Comm1().errorString().toStdString();
    emit ts->config().releaserateChanged(40);
    ts->timeZone().setZone(QTimeZone(QByteArrayLiteral("UTC")));
    const QByteArray packet = macrofix::presetPacket(7);
    macrofix::addLighting(db(), macrofix::addMacro(db(), QStringLiteral("Foyer")), packet);
    ts->clock().setFixed(QDateTime(QDate(2024, 1, 6), QTime(14, 3, 0)));

    ScheduleEngine engine(ts.station());
    // The engine passes on a macro's name through this hook, and the runtime behind it sends the
    // packet.
    engine.runMacro = [this](const QString& m) { rt->RunMacro(m); };
    QPointer<ShowSchedulesForm> form = new ShowSchedulesForm(ts.station(), engine);
    form->show();
    form->findChild<QPushButton*>(QStringLiteral("CreateNewScheduleButton"))->click();
    SchedulerForm* editor = form->schedulerForm();
    ASSERT_NE(editor, nullptr);
    auto* macros = editor->findChild<QComboBox*>(QStringLiteral("MacroCombo"));
    macros->setCurrentIndex(macros->findText(QStringLiteral("Foyer")));
    editor->findChild<QRadioButton*>(QStringLiteral("SpecificTimeOption"))->setChecked(true);
    editor->findChild<QTimeEdit*>(QStringLiteral("SpecificTimeDTPicker"))->setTime(QTime(14, 4));
    editor->findChild<QPushButton*>(QStringLiteral("SaveButton"))->click();
    auto* grid = form->findChild<QTableWidget*>(QStringLiteral("FlexGrid"));
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 5)->text(), QStringLiteral("Foyer"));

    QTimer& tick = ts->timers().CheckforEventsTimer;
    QObject::connect(&tick, &QTimer::timeout, &engine, [&engine] { engine.CheckforEventsTimer_Timer(); });
    ts->timers().MacroCueTimer.start();
    tick.start(30);
    // At 30 ms a tick the engine is asked about six times while the clock still reads 14:03, and
    // none may send the packet.
    spinFor(200);
    EXPECT_EQ(node.countOf(packet), 0);
    // Ten seconds into the minute: the schedule has to run although no tick saw 14:04:00 itself.
    ts->clock().setFixed(QDateTime(QDate(2024, 1, 6), QTime(14, 4, 10)));
    EXPECT_TRUE(waitUntil([&] { return node.countOf(packet) >= 1; }, 10000));
    tick.stop();
    ASSERT_TRUE(waitIdle());
    // The QPointer deletes nothing by itself, and the form goes before the local engine it was
    // given.
    delete form.data();
}
