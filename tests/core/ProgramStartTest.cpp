#include "core/ProgramStart.h"
#include "core/TitleForm.h"
#include "support/MessageRecorder.h"
#include "support/TempStation.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProgressBar>
#include <gtest/gtest.h>

namespace {

TEST(ProgramStart, SecondCopyIsRefusedWithoutTouchingTheDatabases) {
    TempStation ts;
    MessageRecorder messages;
    QLockFile runningCopy(QDir(ts.root()).filePath(QStringLiteral("lumaroth.lock")));
    ASSERT_TRUE(runningCopy.tryLock(0));

    bool loaded = false;
    ProgramStart start(ts.station());
    const std::optional<int> exitCode = start.Main([&] { return loaded = true; });

    ASSERT_TRUE(exitCode.has_value());
    EXPECT_NE(*exitCode, 0);
    EXPECT_FALSE(loaded);
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_EQ(messages.shown()[0].text,
              "Lumaroth is already running on this computer, you can not run two sessions");
    EXPECT_EQ(messages.shown()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages.shown()[0].buttons, QMessageBox::Ok);
    EXPECT_FALSE(QFileInfo::exists(ts.path(QStringLiteral("master"))));
    EXPECT_FALSE(QFileInfo::exists(ts.path(QStringLiteral("Newlumaroth.db"))));
    EXPECT_TRUE(ts->debugLog().lines().isEmpty());
}

TEST(ProgramStart, TitleWindowFollowsTheMaintenanceThenTheMainWindowLoads) {
    TempStation ts;
    MessageRecorder messages;
    QStringList duringMaintenance;
    bool barShown = false;
    QObject::connect(&ts->debugLog(), &DebugLog::lineAdded, [&](const QString&) {
        duringMaintenance << (ts->hasTitleForm() ? ts->titleForm()->progress()
                                                 : QStringLiteral("(no title)"));
        // The progress bar belongs to the monitor-history replay, which comes later.
        barShown = barShown || (ts->hasTitleForm() && !ts->titleForm()->progressBar()->isHidden());
    });

    QString whenLoading;
    bool titleVisible = false;
    ProgramStart start(ts.station());
    const std::optional<int> exitCode = start.Main([&] {
        whenLoading = ts->hasTitleForm() ? ts->titleForm()->progress() : QString();
        titleVisible = ts->hasTitleForm() && ts->titleForm()->isVisible();
        return true;
    });

    EXPECT_FALSE(exitCode.has_value());
    EXPECT_TRUE(messages.shown().isEmpty());
    ASSERT_FALSE(duringMaintenance.isEmpty());
    EXPECT_EQ(duringMaintenance.count(QStringLiteral("compacting Lumaroth.MDB")), duringMaintenance.size());
    EXPECT_FALSE(barShown);
    EXPECT_EQ(whenLoading, "Loading...");
    EXPECT_TRUE(titleVisible);
    EXPECT_TRUE(QFileInfo::exists(ts->PathtoDB()));
    EXPECT_TRUE(QFileInfo::exists(ts->folder().monitorLogPath()));
}

TEST(ProgramStart, MaintenanceThatCannotRestoreEndsTheStartBeforeTheMainWindow) {
    TempStation ts;
    MessageRecorder messages;
    // A folder where the monitor-log template belongs: no template can be written.
    ASSERT_TRUE(QDir().mkpath(ts.path(QStringLiteral("NewMonitorLog.db"))));

    bool loaded = false;
    ProgramStart start(ts.station());
    const std::optional<int> exitCode = start.Main([&] { return loaded = true; });
    ASSERT_TRUE(exitCode.has_value());
    EXPECT_NE(*exitCode, 0);
    EXPECT_FALSE(loaded);
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_TRUE(messages.shown()[0].text.startsWith("Lumaroth could not locate the Master Logging Database"));
}

} // namespace
