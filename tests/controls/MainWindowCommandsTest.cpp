#include "app/ConfigWiring.h"
#include "config/Configuration.h"
#include "controls/ButtonPanel.h"
#include "controls/HelpForm.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/ConfigFormSettings.h"
#include "core/DebugLog.h"
#include "core/Packet.h"
#include "core/ProgramStart.h"
#include "core/Station.h"
#include "macros/engine/MacroFixture.h"
#include "netlink/DirectControlForm.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/ScriptText.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace {

using Flag = int ConfigFormSettings::*;

const QString kRefusal =
    QStringLiteral("Lumaroth has been configured NOT to shutdown. You may minimise Lumaroth only");

// The fifteen permission flags, all allowed unless a test says otherwise.
const Flag kFlags[] = {
    &ConfigFormSettings::areanames,  &ConfigFormSettings::lightlevels,   &ConfigFormSettings::events,
    &ConfigFormSettings::scheduler,  &ConfigFormSettings::email,         &ConfigFormSettings::customcode,
    &ConfigFormSettings::ddeability, &ConfigFormSettings::strandel,      &ConfigFormSettings::rollcall,
    &ConfigFormSettings::macros,     &ConfigFormSettings::directcontrol, &ConfigFormSettings::plan,
    &ConfigFormSettings::monitor,    &ConfigFormSettings::sensorlog,     &ConfigFormSettings::macrosrunning,
};

QWidget* visibleWindow(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible())
            return w;
    }
    return nullptr;
}

QStringList visibleWindows() {
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            names << w->objectName();
    }
    names.sort();
    return names;
}

// Records the override cursor at the moment a window of the given name is shown.
class ShowWatcher : public QObject {
public:
    explicit ShowWatcher(const QString& name) : m_name(name) { qApp->installEventFilter(this); }
    ~ShowWatcher() override { qApp->removeEventFilter(this); }
    std::optional<Qt::CursorShape> cursorAtShow; // nullopt: not shown; ArrowCursor: no override
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->objectName() == m_name && !cursorAtShow) {
            const QCursor* c = QApplication::overrideCursor();
            cursorAtShow = c ? c->shape() : Qt::ArrowCursor;
        }
        return false;
    }

private:
    QString m_name;
};

// A loaded main window on a station whose PC node is a pseudo-terminal, with
// the configuration wired as the station wires it and every other window hook
// filled with a stand-in window that counts its calls.
class MainWindowCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(node.isOpen());
        ASSERT_TRUE(ts.prepareDatabasesOnPort(node.devicePath()));
        execBound(
            ts->MainDb(),
            QStringLiteral("UPDATE Config SET areanames = 1, lightlevels = 1, events = 1, scheduler = 1, "
                           "email = 1, customcode = 1, ddeability = 1, strandel = 1, rollcall = 1, "
                           "macros = 1, directcontrol = 1, plan = 1, monitor = 1, sensorlog = 1, "
                           "macrosrunning = 1, buttonversion = 24"));
        services = std::make_unique<StationServices>(ts.station());
        window = std::make_unique<Lumaroth>(ts.station(), *services);
        configuration = wireConfiguration(ts.station(), services->decoder().ddeStatusItems(), *window);
        window->SetPermissions = [this] { configuration->SetPermissions(); };
        fillHooks();
        ASSERT_TRUE(window->Form_Load());
        window->show();
        // The start-up's "startup" request has left the cue.
        ASSERT_TRUE(waitUntil([&] { return services->runtime().MacrosCueListbox().isEmpty(); }));
    }
    void TearDown() override {
        configuration.reset();
        window.reset();
        services.reset();
        for (auto& [name, w] : stand_ins)
            delete w.data();
        ts->timers().stopAll();
    }

    void fillHooks() {
        Lumaroth::Hooks& h = window->hooks;
        h.EventsForm = standIn("EventsForm");
        h.ShowSchedulesForm = standIn("ShowSchedulesForm");
        h.emailForm = standIn("emailForm");
        h.DDEform = standIn("DDEform");
        h.StrandelLightBoxForm = standIn("StrandelLightBoxForm");
        h.RollCallForm = standIn("RollCallForm");
        h.MacroForm = standIn("MacroForm");
        h.PlanViewForm = standIn("PlanViewForm");
        h.SensorForm = standIn("SensorForm");
        h.EnergyUsageForm = standIn("EnergyUsageForm");
        h.DDEForm2 = [this](bool load) { ddeServer << load; };
    }
    // Calls `act` once, from `turns`, on the first turn at which a script is
    // running: as a press or a close during the script's wait would come.
    void onceAScriptRuns(QTimer& turns, std::function<void()> act) {
        turns.setInterval(5);
        QObject::connect(&turns, &QTimer::timeout, [this, &turns, act = std::move(act)] {
            if (!window->scriptRunning())
                return;
            turns.stop();
            act();
        });
        turns.start();
    }
    // The one instance of a window, made on first use, as its subsystem would.
    std::function<QWidget*()> standIn(const char* name) {
        const QString n = QString::fromLatin1(name);
        return [this, n] {
            ++calls[n];
            QPointer<QWidget>& w = stand_ins[n];
            if (!w) {
                w = new QWidget(nullptr, Qt::Window);
                w->setObjectName(n);
            }
            return w.data();
        };
    }

    QAction* item(const QString& name) const {
        for (QMenu* m : window->findChildren<QMenu*>()) {
            for (QAction* a : m->actions()) {
                if (a->objectName() == name)
                    return a;
            }
        }
        return nullptr;
    }
    QAction* key(const QString& name) const {
        for (QAction* a : window->findChild<QToolBar*>(QStringLiteral("Toolbar1"))->actions()) {
            if (a->objectName() == name)
                return a;
        }
        return nullptr;
    }
    // What was seen of a modal window while it was up.
    struct ModalSeen {
        QString name;
        QWidget* parent = nullptr;
        bool isWindow = false;
    };
    // Runs `open`; a modal window it opens is noted and closed once it is up.
    std::optional<ModalSeen> runModal(const std::function<void()>& open) {
        std::optional<ModalSeen> seen;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                seen = ModalSeen{m->objectName(), m->parentWidget(), m->isWindow()};
                poll.stop();
                if (auto* dialog = qobject_cast<QDialog*>(m))
                    dialog->reject();
            }
        });
        poll.start();
        open();
        return seen;
    }

    PtyNode node;
    TempStation ts;
    MessageRecorder boxes;
    std::unique_ptr<StationServices> services;
    std::unique_ptr<Lumaroth> window;
    std::unique_ptr<Configuration> configuration;
    std::map<QString, QPointer<QWidget>> stand_ins;
    std::map<QString, int> calls;
    QList<bool> ddeServer;
};

struct Command {
    const char* item;
    const char* caption;
    const char* window; // the window shown
    bool owned;
    bool modal;
    Flag permission;     // nullptr: no permission governs it
    const char* toolbar; // the toolbar key enabled and disabled with it
    bool hooked;         // reached through a hook (a stand-in here, the real one for "Config")
};

const Command kCommands[] = {
    {"Config", "Config", "ConfigForm", true, false, nullptr, nullptr, true},
    {"AreaName", "Area Names", "AreaNameForm", true, true, &ConfigFormSettings::areanames, nullptr, false},
    {"LightLevel", "Light Level Settings", "PresetForm", false, false, &ConfigFormSettings::lightlevels,
     "LightLevels", false},
    {"Events", "Events", "EventsForm", true, false, &ConfigFormSettings::events, nullptr, true},
    {"Scheduler", "Scheduler", "ShowSchedulesForm", false, false, &ConfigFormSettings::scheduler, "Scheduler",
     true},
    {"email", "E-mails", "emailForm", true, false, &ConfigFormSettings::email, nullptr, true},
    {"Captures", "Custom Codes", "CustomCodeForm", true, false, &ConfigFormSettings::customcode, nullptr,
     false},
    {"DDE", "DDE ability", "DDEform", false, false, nullptr, nullptr, true},
    {"Strandel", "Strandel Fibre Optics", "StrandelLightBoxForm", true, false, &ConfigFormSettings::strandel,
     nullptr, true},
    {"RollCall", "RollCall", "RollCallForm", false, false, &ConfigFormSettings::rollcall, nullptr, true},
    {"Macros", "Macros", "MacroForm", true, false, &ConfigFormSettings::macros, "Macros", true},
    {"DirectControl", "Direct Control", "DirectControlForm", true, false, &ConfigFormSettings::directcontrol,
     "DirectControl", false},
    {"Plan", "Plan", "PlanViewForm", false, false, &ConfigFormSettings::plan, "PlanView", true},
    {"Monitor", "Monitor", "MonitorListViewForm", false, false, &ConfigFormSettings::monitor, "Monitor",
     false},
    {"Sensor", "Sensor Log", "SensorForm", false, false, &ConfigFormSettings::sensorlog, nullptr, true},
    {"MacrosRunning", "Macros Running", "ThreadsForm", false, false, &ConfigFormSettings::macrosrunning,
     nullptr, false},
    {"EneryUsage", "Energy Usage", "EnergyUsageForm", false, false, nullptr, nullptr, true},
    {"About", "About", "AboutForm", true, true, nullptr, nullptr, false},
};

} // namespace

TEST_F(MainWindowCommandsTest, EachItemShowsItsWindowWithItsOwnerAndModality) {
    for (const Command& c : kCommands) {
        SCOPED_TRACE(c.item);
        QAction* a = item(QString::fromLatin1(c.item));
        ASSERT_NE(a, nullptr);
        // The caption as shown: the mnemonic's marker is not part of it.
        EXPECT_EQ(QString(a->text()).remove(QLatin1Char('&')), QString::fromLatin1(c.caption));
        const int before = calls[QString::fromLatin1(c.window)];
        ModalSeen seen;
        if (c.modal) {
            const std::optional<ModalSeen> modal = runModal([a] { a->trigger(); });
            ASSERT_TRUE(modal.has_value()) << "no modal window came up";
            seen = *modal;
        } else {
            a->trigger();
            QWidget* shown = visibleWindow(QString::fromLatin1(c.window));
            ASSERT_NE(shown, nullptr) << "not shown";
            EXPECT_EQ(shown->windowModality(), Qt::NonModal);
            EXPECT_FALSE(QApplication::activeModalWidget());
            seen = {shown->objectName(), shown->parentWidget(), shown->isWindow()};
            shown->close();
        }
        EXPECT_EQ(seen.name, QString::fromLatin1(c.window));
        EXPECT_TRUE(seen.isWindow);
        EXPECT_EQ(seen.parent, c.owned ? window.get() : nullptr);
        if (c.hooked && std::string(c.item) != "Config") {
            EXPECT_EQ(calls[QString::fromLatin1(c.window)], before + 1);
        }
    }
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(MainWindowCommandsTest, TheDesignsStatesHoldBeforeAnyPermission) {
    // A window built but not loaded: the design's own states.
    Lumaroth fresh(ts.station(), *services);
    const auto at = [&](const char* name) {
        for (QMenu* m : fresh.findChildren<QMenu*>()) {
            for (QAction* a : m->actions()) {
                if (a->objectName() == QLatin1String(name))
                    return a;
            }
        }
        return static_cast<QAction*>(nullptr);
    };
    for (const char* hidden : {"InfraRed", "DMX", "DDE2", "DDE"})
        EXPECT_FALSE(at(hidden)->isVisible()) << hidden;
    for (const char* disabled : {"RollCall", "Plan"}) {
        at(disabled)->setVisible(true);
        EXPECT_FALSE(at(disabled)->isEnabled()) << disabled;
    }
    for (const char* off : {"InfraRed", "DMX"}) {
        at(off)->setVisible(true);
        EXPECT_FALSE(at(off)->isEnabled()) << off;
    }
    EXPECT_TRUE(at("tcp")->isChecked());
    EXPECT_FALSE(at("Comport")->isChecked());
    EXPECT_FALSE(at("DDE2")->isChecked());
    // Each menu in the design's order, its separators named.
    const auto names = [&](const char* menu) {
        QStringList out;
        for (QAction* a : fresh.findChild<QMenu*>(QString::fromLatin1(menu))->actions())
            out << a->objectName();
        return out.join(QLatin1Char(' ')).toStdString();
    };
    EXPECT_EQ(names("File"), "Config separator2 Exit");
    EXPECT_EQ(
        names("Edit"),
        "AreaName LightLevel Events Scheduler email Captures InfraRed DMX DDE2 DDE Strandel RollCall line1 "
        "Macros line");
    EXPECT_EQ(names("View"), "DirectControl Plan Monitor Sensor MacrosRunning");
    EXPECT_EQ(names("Comms"), "Comport tcp DNG100BT");
    EXPECT_EQ(names("Reports"), "EneryUsage");
    EXPECT_EQ(names("Help"), "About Contents line4");
    QStringList tray;
    for (QAction* a : fresh.MiniPanel()->actions())
        tray << a->objectName();
    ASSERT_EQ(tray.size(), 1 + 24 + 2);
    EXPECT_EQ(tray.first(), QStringLiteral("line10"));
    EXPECT_EQ(tray.at(1), QStringLiteral("Minibutton_1"));
    EXPECT_EQ(tray.at(24), QStringLiteral("Minibutton_24"));
    EXPECT_EQ(tray.mid(25), (QStringList{QStringLiteral("line3"), QStringLiteral("HideShow")}));
    EXPECT_EQ(fresh.findChild<QAction*>(QStringLiteral("HideShow"))->text(), QStringLiteral("Hide Lumaroth"));
    // The tray menu never shows in the bar.
    for (QAction* a : fresh.menuBar()->actions())
        EXPECT_NE(a->text(), QStringLiteral("MiniPanel"));
}

// Each permission flag governs its item and toolbar key; an empty hook keeps
// both disabled whatever the flag says, and the permissions applied again
// do not enable them.
TEST_F(MainWindowCommandsTest, PermissionsAndHooksBothGovernEachCommand) {
    std::vector<Command> rows(std::begin(kCommands), std::end(kCommands));
    rows.push_back({"DDE2", "DDE Ability", "", false, false, &ConfigFormSettings::ddeability, nullptr, true});
    ConfigFormSettings& config = ts->config();
    const auto enabled = [&](QAction* a) {
        // A hidden item is never enabled: show it to read what it would be.
        const bool wasVisible = a->isVisible();
        a->setVisible(true);
        const bool on = a->isEnabled();
        a->setVisible(wasVisible);
        return on;
    };
    for (const Command& c : rows) {
        SCOPED_TRACE(c.item);
        QAction* a = item(QString::fromLatin1(c.item));
        QAction* k = c.toolbar ? key(QString::fromLatin1(c.toolbar)) : nullptr;
        EXPECT_TRUE(enabled(a));
        if (k) {
            EXPECT_TRUE(k->isEnabled());
        }
        if (c.permission) {
            config.*c.permission = 0;
            configuration->SetPermissions();
            EXPECT_FALSE(enabled(a));
            if (k) {
                EXPECT_FALSE(k->isEnabled());
            }
            config.*c.permission = 1;
            configuration->SetPermissions();
            EXPECT_TRUE(enabled(a));
            if (k) {
                EXPECT_TRUE(k->isEnabled());
            }
        }
    }

    // The hooks emptied: their commands go grey and stay so under the permissions.
    window->hooks = Lumaroth::Hooks();
    window->updateHookedCommands();
    configuration->SetPermissions();
    for (const Command& c : rows) {
        SCOPED_TRACE(c.item);
        QAction* a = item(QString::fromLatin1(c.item));
        EXPECT_EQ(enabled(a), !c.hooked);
        if (c.toolbar) {
            EXPECT_EQ(key(QString::fromLatin1(c.toolbar))->isEnabled(), !c.hooked);
        }
    }
    const QStringList before = visibleWindows();
    item(QStringLiteral("Macros"))->trigger();
    window->Toolbar1_ButtonClick(QStringLiteral("Scheduler"));
    window->DDE2_Click();
    EXPECT_EQ(visibleWindows(), before);
    EXPECT_TRUE(ddeServer.isEmpty());

    // Filled again: the permissions' say comes back.
    fillHooks();
    config.plan = 0;
    configuration->SetPermissions();
    window->updateHookedCommands();
    EXPECT_TRUE(enabled(item(QStringLiteral("Macros"))));
    EXPECT_TRUE(key(QStringLiteral("Macros"))->isEnabled());
    EXPECT_FALSE(enabled(item(QStringLiteral("Plan"))));
    EXPECT_FALSE(key(QStringLiteral("PlanView"))->isEnabled());
}

TEST_F(MainWindowCommandsTest, ToolbarKeysShowTheirWindowsWithoutOwner) {
    // The menu shows these two owned; the toolbar shows the same windows free.
    item(QStringLiteral("Macros"))->trigger();
    item(QStringLiteral("DirectControl"))->trigger();
    ASSERT_EQ(visibleWindow(QStringLiteral("MacroForm"))->parentWidget(), window.get());
    struct Key {
        const char* key;
        const char* window;
    };
    const Key keys[] = {{"DirectControl", "DirectControlForm"}, {"LightLevels", "PresetForm"},
                        {"PlanView", "PlanViewForm"},           {"Macros", "MacroForm"},
                        {"Monitor", "MonitorListViewForm"},     {"Scheduler", "ShowSchedulesForm"}};
    for (const Key& k : keys) {
        SCOPED_TRACE(k.key);
        key(QString::fromLatin1(k.key))->trigger();
        QWidget* shown = visibleWindow(QString::fromLatin1(k.window));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->parentWidget(), nullptr);
        EXPECT_TRUE(shown->isWindow());
    }
    EXPECT_EQ(calls[QStringLiteral("MacroForm")], 2);
}

TEST_F(MainWindowCommandsTest, AnUnknownToolbarKeyDoesNothing) {
    const QStringList before = visibleWindows();
    for (const char* k : {"Settings", "macros", "Direct Control", ""})
        window->Toolbar1_ButtonClick(QString::fromLatin1(k));
    spinFor(50);
    EXPECT_EQ(visibleWindows(), before);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(MainWindowCommandsTest, LightLevelSettingsShowsItsWindowUnderTheWaitCursorAndTheToolbarDoesNot) {
    {
        ShowWatcher watch(QStringLiteral("PresetForm"));
        item(QStringLiteral("LightLevel"))->trigger();
        ASSERT_TRUE(watch.cursorAtShow.has_value());
        EXPECT_EQ(*watch.cursorAtShow, Qt::WaitCursor);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    visibleWindow(QStringLiteral("PresetForm"))->close();
    ShowWatcher watch(QStringLiteral("PresetForm"));
    key(QStringLiteral("LightLevels"))->trigger();
    ASSERT_TRUE(watch.cursorAtShow.has_value());
    EXPECT_EQ(*watch.cursorAtShow, Qt::ArrowCursor);
}

TEST_F(MainWindowCommandsTest, ExitIsRefusedWhileShuttingDownIsForbidden) {
    ts->config().DoNotAllowShutDown = 1;
    item(QStringLiteral("Exit"))->trigger();
    ASSERT_EQ(boxes.shown().size(), 1);
    const MessageRecorder::Shown& box = boxes.shown().first();
    EXPECT_EQ(box.text, kRefusal);
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_TRUE(box.title.isEmpty());
    spinFor(50);
    EXPECT_FALSE(window->shutdownStarted());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(ts->mainDbOpen());

    // Allowed again: Exit runs the shutdown, with no further box.
    ts->config().DoNotAllowShutDown = 0;
    int exitCode = -1;
    QObject::connect(window.get(), &Lumaroth::shutdownFinished, [&](int code) { exitCode = code; });
    item(QStringLiteral("Exit"))->trigger();
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(window->shutdownStarted());
    EXPECT_FALSE(ts->mainDbOpen());
    EXPECT_EQ(boxes.shown().size(), 1);
}

TEST_F(MainWindowCommandsTest, DirectControlIsClosedAndOpenedFreshlyLoaded) {
    item(QStringLiteral("DirectControl"))->trigger();
    QPointer<DirectControlForm> first = qobject_cast<DirectControlForm*>(visibleWindow("DirectControlForm"));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->parentWidget(), window.get());
    const auto lists = [](DirectControlForm* f, const QString& macro) {
        return f->MacroCombo->findText(macro) >= 0;
    };
    // A macro made while the window is open appears only in a fresh load.
    macrofix::addMacro(ts->MainDb(), QStringLiteral("Made Meanwhile"));
    EXPECT_FALSE(lists(first, QStringLiteral("Made Meanwhile")));

    item(QStringLiteral("DirectControl"))->trigger();
    EXPECT_TRUE(first.isNull());
    QPointer<DirectControlForm> second = qobject_cast<DirectControlForm*>(visibleWindow("DirectControlForm"));
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(lists(second, QStringLiteral("Made Meanwhile")));
    EXPECT_EQ(second->parentWidget(), window.get());

    // Closed by the operator, or opened hidden by another caller: the toolbar
    // opens it afresh too, free of the main window.
    second->close();
    DirectControlForm* hidden = services->directControlForm();
    ASSERT_FALSE(hidden->isVisible());
    QPointer<DirectControlForm> hiddenGuard = hidden;
    key(QStringLiteral("DirectControl"))->trigger();
    EXPECT_TRUE(hiddenGuard.isNull());
    QWidget* third = visibleWindow(QStringLiteral("DirectControlForm"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->parentWidget(), nullptr);
    EXPECT_EQ(services->directControlForm(), third);
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        open += qobject_cast<DirectControlForm*>(w) ? 1 : 0;
    EXPECT_EQ(open, 1);
}

TEST_F(MainWindowCommandsTest, DdeAbilityChosenTwiceLoadsThenUnloadsTheServerAndItsTickFollows) {
    QAction* dde2 = item(QStringLiteral("DDE2"));
    EXPECT_FALSE(dde2->isChecked());
    window->DDE2_Click();
    EXPECT_TRUE(dde2->isChecked());
    EXPECT_EQ(ddeServer, QList<bool>{true});
    window->DDE2_Click();
    EXPECT_FALSE(dde2->isChecked());
    EXPECT_EQ(ddeServer, (QList<bool>{true, false}));
    // Forbidden, it does nothing.
    ts->config().ddeability = 0;
    configuration->SetPermissions();
    window->DDE2_Click();
    EXPECT_FALSE(dde2->isChecked());
    EXPECT_EQ(ddeServer.size(), 2);
}

TEST_F(MainWindowCommandsTest, HideAndShowFromTheTrayMenuRestoreAMinimisedWindow) {
    QAction* hideShow = window->MiniPanel()->findChild<QAction*>(QStringLiteral("HideShow"));
    ASSERT_NE(hideShow, nullptr);
    window->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return window->windowState() & Qt::WindowMinimized; }));

    hideShow->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(hideShow->text(), QStringLiteral("Show Lumaroth"));
    // Hidden, the station goes on.
    EXPECT_FALSE(window->shutdownStarted());
    EXPECT_TRUE(ts->timers().MacroCueTimer.isActive());

    hideShow->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(hideShow->text(), QStringLiteral("Hide Lumaroth"));
    EXPECT_FALSE(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
}

TEST_F(MainWindowCommandsTest, TheTrayIconOpensItsMenuAtTheCursorAMomentLater) {
    QTimer& timer = window->getpopupmenutimer();
    EXPECT_EQ(timer.objectName(), QStringLiteral("getpopupmenutimer"));
    EXPECT_EQ(timer.interval(), 50);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(window->cSysTray1()->toolTip(), QStringLiteral("Lumaroth"));
    EXPECT_EQ(window->cSysTray1()->objectName(), QStringLiteral("cSysTray1"));
    QCursor::setPos(200, 150);
    const QPoint cursor = QCursor::pos();

    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick}) {
        SCOPED_TRACE(int(reason));
        QMenu* menu = window->MiniPanel();
        emit window->cSysTray1()->activated(reason);
        // Not from inside the tray's own event.
        EXPECT_TRUE(timer.isActive());
        EXPECT_FALSE(menu->isVisible());
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }, 2000));
        EXPECT_FALSE(timer.isActive());
        EXPECT_EQ(menu->pos(), cursor);
        menu->close();
        ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
    }
}

TEST_F(MainWindowCommandsTest, ScriptErrorsShowTheScriptingBoxAndEveryRunStartsClean) {
    auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    auto* execute = window->findChild<QPushButton*>(QStringLiteral("executescriptbutton"));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(execute, nullptr);
    EXPECT_EQ(execute->text(), QStringLiteral("Execute Script"));

    struct Case {
        const char* what;
        const char* script;
        const char* message; // part of the error's text
    };
    const Case cases[] = {
        {"no main", "var kept = 1; function start() {}", "main"},
        {"syntax error", "function main( {", "SyntaxError"},
        {"error inside a call", "function main() { lr.nosuch(); }", "TypeError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        text->setPlainText(QString::fromLatin1(c.script));
        execute->click();
        ASSERT_EQ(boxes.shown().size(), 1);
        const MessageRecorder::Shown& box = boxes.shown().first();
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("Scripting error"))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QStringLiteral(": "))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QString::fromLatin1(c.message))) << box.text.toStdString();
        EXPECT_EQ(box.title, QStringLiteral("Lumaroth Scripting"));
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        // The script stays in the box; the station goes on.
        EXPECT_EQ(text->toPlainText(), QString::fromLatin1(c.script));
        EXPECT_FALSE(window->shutdownStarted());
    }

    // Nothing of the earlier runs is left.
    boxes.clear();
    text->setPlainText(QStringLiteral("function main() { if (typeof kept !== 'undefined') throw new "
                                      "Error('kept'); lr.RunMacro('after'); }"));
    execute->click();
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(services->runtime().MacrosCueListbox(), QStringList{QStringLiteral("after")});
}

// A press while a script waits in lr.Waitfor leaves the engine to the script
// inside it: the new text waits its turn (the monitor says so) and runs as it
// read at the press, once the first script has ended.
TEST_F(MainWindowCommandsTest, AScriptRunAgainWhileItWaitsRunsAfterItInOrder) {
    auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    auto* execute = window->findChild<QPushButton*>(QStringLiteral("executescriptbutton"));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(execute, nullptr);
    const auto asked = [this] {
        QStringList names;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Comments == QLatin1String("Attempted to Start but Does not exist !"))
                names << e.Macro;
        return names;
    };
    const auto waiting = [this] {
        const QList<MonitorEntry> entries = ts->monitor().entries();
        return std::count_if(entries.begin(), entries.end(), [](const MonitorEntry& e) {
            return e.Comments == QLatin1String("Script waits for the script that is running");
        });
    };

    bool pressedAgain = false;
    QTimer press;
    onceAScriptRuns(press, [&] {
        text->setPlainText(QStringLiteral("function main() { lr.RunMacro('Two'); }"));
        execute->click();
        // What the box says after the press is not what was pressed.
        text->setPlainText(QStringLiteral("function main() { lr.RunMacro('Three'); }"));
        pressedAgain = true;
        EXPECT_EQ(window->scriptsWaiting(), 1);
        EXPECT_EQ(waiting(), 1);
        EXPECT_TRUE(asked().isEmpty());
    });
    text->setPlainText(QStringLiteral("function main() { lr.Waitfor(300); lr.RunMacro('One'); }"));
    execute->click();
    ASSERT_TRUE(pressedAgain);

    ASSERT_TRUE(waitUntil([&] { return asked().size() >= 2; }));
    spinFor(50);
    EXPECT_EQ(asked(), (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
    EXPECT_EQ(waiting(), 1);
    EXPECT_EQ(window->scriptsWaiting(), 0);
    EXPECT_FALSE(window->scriptRunning());
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

// The station closes while a script waits: its wait ends at once, nothing the
// script does after it runs, the scripts waiting their turn are dropped and
// said, and the shutdown begins once the script has left, at the top level.
TEST_F(MainWindowCommandsTest, AScriptWaitingWhenTheStationClosesStopsAndTheShutdownRunsAfterIt) {
    auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    auto* execute = window->findChild<QPushButton*>(QStringLiteral("executescriptbutton"));
    std::optional<int> levelAtShutdown;
    bool scriptRunningAtShutdown = true;
    QObject::connect(&ts->monitor(), &Monitor::entryAdded, [&](const MonitorEntry& e) {
        if (e.Comments.startsWith(QStringLiteral("Lumaroth is ShutDown"))) {
            levelAtShutdown = QThread::currentThread()->loopLevel();
            scriptRunningAtShutdown = window->scriptRunning();
        }
    });
    int exitCode = -1;
    QObject::connect(window.get(), &Lumaroth::shutdownFinished, [&](int code) { exitCode = code; });

    QTimer press;
    onceAScriptRuns(press, [&] {
        text->setPlainText(QStringLiteral("function main() { lr.RunMacro('Queued'); }"));
        execute->click();
        window->requestClose(Lumaroth::SessionEnd);
        // Not here, under the script.
        EXPECT_FALSE(window->shutdownStarted());
    });
    text->setPlainText(QStringLiteral("function main() { lr.Waitfor(600000); lr.RunMacro('After'); }"));
    QElapsedTimer clock;
    clock.start();
    execute->click();
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_FALSE(window->scriptRunning());

    ASSERT_TRUE(waitUntil([&] { return exitCode == 0; }));
    ASSERT_TRUE(levelAtShutdown.has_value());
    EXPECT_EQ(*levelAtShutdown, 0);
    EXPECT_FALSE(scriptRunningAtShutdown);
    const QStringList trace = ts->debugLog().lines();
    EXPECT_TRUE(trace.contains(QStringLiteral("1 script(s) waiting to run dropped: Lumaroth is closing")))
        << trace.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(trace.contains(QStringLiteral("Script stopped: Lumaroth is closing")))
        << trace.join(QLatin1Char('|')).toStdString();
    for (const MonitorEntry& e : ts->monitor().entries())
        EXPECT_FALSE(e.Macro == QLatin1String("After") || e.Macro == QLatin1String("Queued"))
            << e.Macro.toStdString();
    EXPECT_TRUE(services->runtime().MacrosCueListbox().isEmpty());
    // A stop is not a scripting error.
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    // Nor does a script start any more.
    EXPECT_FALSE(window->runScript(QStringLiteral("function main() { lr.RunMacro('Late'); }")));
    EXPECT_TRUE(services->runtime().MacrosCueListbox().isEmpty());
}

// A script that keeps the station's thread without a wait is stopped once it
// has held it for the watch's limit, whatever it does meanwhile (calls into
// lr, a catch, polling a preset that only a turn of the loop could bring):
// the monitor says so, no scripting box comes, and the station goes on: the
// node's report that waited meanwhile is decoded and the next script runs.
TEST_F(MainWindowCommandsTest, AScriptThatNeverLetsTheLoopTurnIsStoppedAndSaidAndTheStationGoesOn) {
    using namespace std::chrono_literals;
    window->scriptWatch().setHoldLimit(1s);
    const QString said = QStringLiteral("Script stopped: it kept Lumaroth busy for 1 s without a wait");
    const auto stoppedEntries = [&] {
        QList<MonitorEntry> found;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Comments.startsWith(QLatin1String("Script stopped")))
                found << e;
        return found;
    };
    struct Case {
        const char* what;
        const char* script; // %1: the area the node reports at preset 4
    };
    const Case cases[] = {
        {"a loop", "function main() { while (true) {} }"},
        {"a loop of waits that do not wait", "function main() { while (true) { lr.Waitfor(0); } }"},
        {"a loop that catches", "function main() { for (;;) { try { while (true) {} } catch (e) {} } }"},
        {"polling a preset",
         "function main() { while (lr.GetPresetforArea(%1) != 4) {} lr.RunMacro('After'); }"},
    };
    int area = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++area;
        boxes.clear();
        ASSERT_NE(ts->tables().GetPresetforArea(area), 4);
        // Waits unread until the station's loop turns.
        ASSERT_TRUE(node.send(packet::make(0x1C, quint8(area), 3, packet::kOpPresetReport, 0, 0, 0xFF)));
        const qsizetype before = stoppedEntries().size();

        QElapsedTimer held;
        held.start();
        EXPECT_FALSE(window->runScript(QString::fromLatin1(c.script).arg(area)));
        EXPECT_GE(held.elapsed(), 1000);
        EXPECT_FALSE(window->scriptRunning());
        const QList<MonitorEntry> stopped = stoppedEntries();
        ASSERT_EQ(stopped.size(), before + 1);
        EXPECT_EQ(stopped.last().Comments, said);
        EXPECT_EQ(stopped.last().Origin, QStringLiteral("System"));
        EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(services->runtime().MacrosCueListbox().contains(QStringLiteral("After")));

        EXPECT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(area) == 4; }, 10000));
        EXPECT_TRUE(window->runScript(QStringLiteral("function main() { lr.RunMacro('Next'); }")));
        EXPECT_TRUE(services->runtime().MacrosCueListbox().contains(QStringLiteral("Next")));
        EXPECT_EQ(stoppedEntries().size(), before + 1);
        ASSERT_TRUE(waitUntil([&] { return services->runtime().MacrosCueListbox().isEmpty(); }));
    }
    EXPECT_FALSE(window->shutdownStarted());
}

// However long a script that waits goes on, it lets the loop turn at each
// wait and is never stopped for its length.
TEST_F(MainWindowCommandsTest, AScriptThatWaitsIsNeverStoppedForItsLength) {
    using namespace std::chrono_literals;
    // Far above the gaps between two turns of a loop that waits, on any machine.
    window->scriptWatch().setHoldLimit(2s);
    QElapsedTimer ran;
    ran.start();
    EXPECT_TRUE(window->runScript(QStringLiteral(
        "function main() { for (var i = 0; i < 120; ++i) lr.Waitfor(50); lr.RunMacro('Done'); }")));
    EXPECT_GE(ran.elapsed(), 3 * 2000);
    EXPECT_EQ(services->runtime().MacrosCueListbox(), QStringList{QStringLiteral("Done")});
    for (const MonitorEntry& e : ts->monitor().entries())
        EXPECT_FALSE(e.Comments.startsWith(QLatin1String("Script stopped"))) << e.Comments.toStdString();
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

// What the script calls send, as the help page tells the operator: sendRS232
// writes its text's characters as the message's bytes, SendCustomCode reads
// seven bytes in hex and adds the checksum, SendChannelAtLevel takes the
// network's numbers. A text that is no message is not written, and said.
TEST_F(MainWindowCommandsTest, WhatAScriptSendsReachesTheNodeAsTheHelpSaysIt) {
    // 1C 0A 32 00 00 00 FF and its checksum.
    const QByteArray message = packet::make(0x1C, 0x0A, 0x32, 0x00, 0x00, 0x00, 0xFF);
    const auto warnings = [&] {
        QStringList out;
        for (const MonitorEntry& e : ts->monitor().entries()) {
            if (e.Origin == QLatin1String("Warning **") &&
                e.Comments.startsWith(QLatin1String("lr.sendRS232")))
                out << e.Comments;
        }
        return out;
    };
    struct Case {
        const char* what;
        QString script;
        QByteArray sent;    // what reaches the node; empty: nothing
        const char* warned; // part of the one monitor warning, if any
        const char* traced; // part of a debug line, if any
    };
    const Case cases[] = {
        {"sendRS232 of the message's own bytes",
         QStringLiteral("function main() { lr.sendRS232('%1'); }").arg(jsBytes(message)), message, nullptr,
         nullptr},
        {"SendCustomCode of seven bytes in hex",
         QStringLiteral("function main() { lr.SendCustomCode('1C 0A 32 00 00 00 FF'); }"), message, nullptr,
         nullptr},
        {"SendCustomCode of an eighth byte, replaced by the checksum",
         QStringLiteral("function main() { lr.SendCustomCode('1C 0A 32 00 00 00 FF 00'); }"), message,
         nullptr, nullptr},
        {"SendChannelAtLevel of area, channel, level and fade",
         QStringLiteral("function main() { lr.SendChannelAtLevel(10, 2, 1, 50); }"),
         packet::make(0x1C, 10, 2, 0x72, 1, 50, 0xFF), nullptr, nullptr},
        {"SendCustomCode of hex without blanks",
         QStringLiteral("function main() { lr.SendCustomCode('1C0A32000000FF'); }"),
         {},
         nullptr,
         "SendCustomCode: value out of range, nothing sent"},
        {"sendRS232 of a message in hex, twice",
         QStringLiteral(
             "function main() { lr.sendRS232('1C0A32000000FF'); lr.sendRS232('1C0A32000000FF'); }"),
         {},
         "lr.sendRS232 sent nothing: \"1C0A32000000FF\" is 14 characters long",
         "lr.sendRS232 sent nothing"},
        {"sendRS232 of a character that is no byte",
         QStringLiteral("function main() { lr.sendRS232('\\x1C\\u20AC'); }"),
         {},
         "character 2 of \"\\x1C\u20AC\" (U+20AC) is no byte",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype warnedBefore = warnings().size();
        ts->debugLog().clear();
        // The station's own announcement, or what the case before sent, has gone out.
        ASSERT_TRUE(waitUntil([&] { return services->net().outbox().isEmpty(); }));
        node.clearReceived();
        EXPECT_TRUE(window->runScript(c.script));
        // What was queued has gone out once a message sent after it has.
        const QByteArray expected = c.sent.isEmpty() ? message : c.sent;
        if (c.sent.isEmpty())
            services->net().sendRS232(message);
        // Written again until its echo comes, on a slow machine: what counts is what came first.
        ASSERT_TRUE(waitUntil([&] { return node.received().size() >= expected.size(); }));
        EXPECT_TRUE(node.received().startsWith(expected)) << node.received().toHex(' ').toStdString();

        const QStringList said = warnings().mid(warnedBefore);
        if (c.warned) {
            ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(said.first().contains(QString::fromUtf8(c.warned))) << said.first().toStdString();
            EXPECT_TRUE(said.first().contains(QLatin1String("lr.SendCustomCode")))
                << said.first().toStdString();
        } else {
            EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('|')).toStdString();
        }
        if (c.traced) {
            const QStringList lines = ts->debugLog().lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
                return l.contains(QString::fromUtf8(c.traced));
            })) << lines.join(QLatin1Char('|')).toStdString();
        }
    }
}

// A stop (what a signal raises, from outside the station's thread) ends a
// script that never lets the loop turn at once, long before the hold limit,
// and is no scripting error.
TEST_F(MainWindowCommandsTest, AStopEndsAScriptThatNeverLetsTheLoopTurn) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    window->scriptWatch().setHoldLimit(60s);
    std::thread stopper;
    std::atomic<Clock::rep> stopAt{0};
    {
        QObject inside;
        // The script says it is inside before its loop; the stop comes a moment later.
        QObject::connect(&ts->debugLog(), &DebugLog::lineAdded, &inside, [&](const QString& line) {
            if (line != QLatin1String("sendRS232: empty packet text ignored") || stopper.joinable())
                return;
            stopper = std::thread([&stopAt] {
                std::this_thread::sleep_for(200ms);
                stopAt = Clock::now().time_since_epoch().count();
                ProgramStart::requestStop();
            });
        });
        EXPECT_FALSE(window->runScript(QStringLiteral("function main() { lr.sendRS232(''); while (true) {} "
                                                      "lr.RunMacro('After'); }")));
    }
    const Clock::time_point ended = Clock::now();
    ASSERT_TRUE(stopper.joinable());
    stopper.join();
    EXPECT_LT(ended - Clock::time_point(Clock::duration(stopAt.load())), 5s);
    EXPECT_FALSE(window->scriptRunning());
    const QStringList trace = ts->debugLog().lines();
    EXPECT_TRUE(trace.contains(QStringLiteral("Script stopped: Lumaroth is closing")))
        << trace.join(QLatin1Char('|')).toStdString();
    for (const MonitorEntry& e : ts->monitor().entries())
        EXPECT_FALSE(e.Comments.startsWith(QLatin1String("Script stopped"))) << e.Comments.toStdString();
    EXPECT_TRUE(services->runtime().MacrosCueListbox().isEmpty());
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    ProgramStart::clearStopRequest();
}

TEST_F(MainWindowCommandsTest, ContentsAndF1OpenTheHelpPages) {
    item(QStringLiteral("Contents"))->trigger();
    // Like a key press, it is handled once the command has ended.
    EXPECT_EQ(visibleWindow(QStringLiteral("HelpForm")), nullptr);
    ASSERT_TRUE(waitUntil([] { return visibleWindow(QStringLiteral("HelpForm")) != nullptr; }));
    auto* help = qobject_cast<HelpForm*>(visibleWindow(QStringLiteral("HelpForm")));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->parentWidget(), nullptr);
    QTextBrowser* browser = help->browser();
    EXPECT_EQ(browser->source(), HelpForm::contentsPage());
    EXPECT_EQ(browser->documentTitle(), QStringLiteral("Contents"));

    // Every subject has its page, and every page the contents names is there.
    const QString index = browser->toHtml();
    const QStringList pages = {"setup",  "connection", "mainwindow", "names",  "macros",  "panel",
                               "events", "scheduler",  "planview",   "mail",   "sensors", "rollcalls",
                               "energy", "links",      "windows",    "scripts"};
    for (const QString& name : pages) {
        const QString page = name + QStringLiteral(".html");
        EXPECT_TRUE(index.contains(page)) << page.toStdString();
        browser->setSource(QUrl(QStringLiteral("qrc:/help/") + page));
        EXPECT_FALSE(browser->documentTitle().isEmpty()) << page.toStdString();
        EXPECT_GT(browser->toPlainText().size(), 100) << page.toStdString();
    }
    // A window's page is one of them; a window without one gets the contents.
    for (const char* window :
         {"ConfigForm", "MacroForm", "EventsForm", "SchedulerForm", "PlanViewForm", "IndicatorSetupForm",
          "emailForm", "SensorForm", "RollCallForm", "EnergyUsageForm", "GPRSForm"}) {
        const QUrl page = HelpForm::pageFor(QLatin1String(window));
        EXPECT_NE(page, HelpForm::contentsPage()) << window;
        EXPECT_TRUE(pages.contains(page.fileName().chopped(5))) << window;
    }
    EXPECT_EQ(HelpForm::pageFor(QStringLiteral("NoSuchForm")), HelpForm::contentsPage());
    help->close();

    // F1 in another of the station's windows opens the same help window on
    // that window's page, from the widget that has the focus too.
    item(QStringLiteral("MacrosRunning"))->trigger();
    QWidget* other = visibleWindow(QStringLiteral("ThreadsForm"));
    ASSERT_NE(other, nullptr);
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QWidget* inner = other->findChildren<QWidget*>().value(0, other);
    QApplication::sendEvent(inner, &f1);
    EXPECT_EQ(visibleWindow(QStringLiteral("HelpForm")), help);
    EXPECT_EQ(browser->source(), QUrl(QStringLiteral("qrc:/help/macros.html")));
    // In the main window, F1 gives the contents.
    QApplication::sendEvent(window.get(), &f1);
    EXPECT_EQ(browser->source(), HelpForm::contentsPage());
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(MainWindowCommandsTest, TheCommsItemsOnlyShowTheMethod) {
    QAction* comport = item(QStringLiteral("Comport"));
    QAction* tcp = item(QStringLiteral("tcp"));
    QAction* dng = item(QStringLiteral("DNG100BT"));
    ASSERT_TRUE(comport->isChecked());
    for (QAction* a : {comport, tcp, dng, comport}) {
        a->trigger();
        EXPECT_TRUE(comport->isChecked());
        EXPECT_FALSE(tcp->isChecked());
        EXPECT_FALSE(dng->isChecked());
    }
    EXPECT_TRUE(services->net().Comm1().isOpen());
}

TEST_F(MainWindowCommandsTest, ARightClickOnAnEditableButtonReachesTheAssignmentHook) {
    const qint64 id = macrofix::addMacro(ts->MainDb(), QStringLiteral("Lobby On"));
    execBound(
        ts->MainDb(),
        QStringLiteral("INSERT INTO Buttons (ButtonIndex, Buttonlabel, Macro_ID) VALUES (3, 'Lobby', ?)"),
        {id});
    window->GetButtonLabels();
    QList<ButtonAssignmentRequest> requests;
    window->setCanEditButtons(true);
    // Without an editor nothing opens.
    window->panel().RightMouseonButton(3, 2);
    window->hooks.ButtonAssignmentForm = [&](const ButtonAssignmentRequest& r) { requests << r; };
    window->panel().RightMouseonButton(3, 2);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].index, 3);
    EXPECT_EQ(requests[0].label, QStringLiteral("Lobby"));
    EXPECT_EQ(requests[0].macroName, QStringLiteral("Lobby On"));
    // Not while editing buttons is forbidden.
    window->setCanEditButtons(false);
    window->panel().RightMouseonButton(3, 2);
    EXPECT_EQ(requests.size(), 1);
}
