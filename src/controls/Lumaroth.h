#pragma once

#include "controls/ScriptWatch.h"
#include "core/ScriptAsking.h"

#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class Station;
class ButtonPanel;
class HelpForm;
struct ButtonAssignmentRequest;
class StationServices;
class LrScriptObject;
class QAction;
class QActionGroup;
class QCheckBox;
class QJSEngine;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QToolBar;

// The station's main window. Its load is the station's start-up sequence and
// closing it is the station's shutdown. The class spans one file per concern:
// the body (Lumaroth.cpp), menus and toolbar, commands, start-up and shutdown,
// scripts and placement (Lumaroth*.cpp).
class Lumaroth : public QMainWindow {
    Q_OBJECT
public:
    // Why the window is closing, as the close request carries it.
    enum UnloadMode { UserClose = 0, ProgramClose = 1, SessionEnd = 2, TaskManager = 3 };

    static constexpr int kPanelButtons = 24;

    Lumaroth(Station& station, StationServices& services, QWidget* parent = nullptr);
    ~Lumaroth() override;

    // The start-up sequence; false when the station cannot go on (the reason
    // has been shown).
    bool Form_Load();

    // A close request: false when it is refused (the reason has been shown);
    // otherwise the window position is saved.
    bool Form_QueryUnload(int unloadMode);
    // The shutdown sequence; ends with shutdownFinished(0). Runs once.
    void Form_Unload();
    // Closes the station for the given reason (a signal, the program itself):
    // once the close is allowed, the shutdown runs at the top level.
    void requestClose(int unloadMode);
    // Runs the shutdown now when no event loop is nested in the station's own.
    // Otherwise the code below the nested loops would come back to a station
    // shut down under it: the stop is raised, the nested loops are ended
    // (endNestedLoops), and the shutdown runs as soon as they have unwound.
    void unloadAtTopLevel();
    // Ends every event loop nested in the station's own: the waits return at
    // once, boxes give their default answer, modal dialogs are rejected, a
    // menu or a drag is closed, a running script is stopped and the scripts
    // waiting their turn are dropped.
    void endNestedLoops();

    // The start-up's first activation: restores the saved window state.
    void Form_Activate();

    // The windows of the subsystems beside the main window. The composition
    // fills them after building the window and before Form_Load; a command
    // whose hook is empty stays disabled (menu item and toolbar key) whatever
    // the permissions allow. Each window hook returns the one instance of its
    // window, created and loaded on first use; the command shows it. An owned
    // window becomes a Qt::Window child of the main window (so it is deleted
    // with it unless its owning object deletes it first: keep it in a
    // QPointer), an unowned one has no parent.
    struct Hooks {
        std::function<QWidget*()> ConfigForm;           // "Config", owned
        std::function<QWidget*()> EventsForm;           // "Events", owned
        std::function<QWidget*()> ShowSchedulesForm;    // "Scheduler", toolbar "Scheduler"
        std::function<QWidget*()> emailForm;            // "E-mails", owned
        std::function<QWidget*()> DDEform;              // "DDE ability"
        std::function<void(bool load)> DDEForm2;        // "DDE Ability": load or unload the DDE server
        std::function<QWidget*()> StrandelLightBoxForm; // "Strandel Fibre Optics", owned
        std::function<QWidget*()> RollCallForm;         // "RollCall"
        std::function<QWidget*()> MacroForm;            // "Macros" owned, toolbar "Macros" not
        std::function<QWidget*()> PlanViewForm;         // "Plan", toolbar "PlanView"
        std::function<QWidget*()> SensorForm;           // "Sensor Log"
        std::function<QWidget*()> EnergyUsageForm;      // "Energy Usage"
        // A right click on a panel button that may be edited: opens the
        // button assignment editor (modal) for that button.
        std::function<void(const ButtonAssignmentRequest&)> ButtonAssignmentForm;
    };
    Hooks hooks;
    // Enables the commands whose hook is filled and disables the others, under
    // whatever the permissions set; Form_Load runs it first.
    void updateHookedCommands();

    // The commands of the menus, the toolbar and the tray.
    void Config_Click();
    void Exit_Click();
    void AreaName_Click();
    void LightLevel_Click();
    void Events_Click();
    void Scheduler_Click();
    void email_Click();
    void Captures_Click();
    void DDE2_Click();
    void DDE_Click();
    void Strandel_Click();
    void RollCall_Click();
    void Macros_Click();
    void DirectControl_Click();
    void Plan_Click();
    void Monitor_Click();
    void Sensor_Click();
    void MacrosRunning_Click();
    void EneryUsage_Click();
    void About_Click();
    void Contents_Click();
    void HideShow_Click();
    void Toolbar1_ButtonClick(const QString& key);
    // Any mouse event on the tray icon: the tray menu follows on the timer.
    void cSysTray1_MouseEvent();
    void getpopupmenutimer_Timer();
    QTimer& getpopupmenutimer() { return m_getpopupmenutimer; }
    QMenu* MiniPanel() const { return m_miniPanel; }
    QSystemTrayIcon* cSysTray1() const { return m_tray; }
    // Opens the help on the page of window `from` (the contents for none).
    HelpForm* openHelp(QWidget* from = nullptr);

    // Runs the script in the script box, as it reads now: its procedure main().
    // A press that the window system held for the station while a script kept
    // it busy (one that began then and ends now too) runs nothing, which the
    // monitor says: it would hold the station again.
    void executescriptbutton_Click();
    void executescriptbutton_Pressed();
    void executescriptbutton_Released();
    // Runs `code` and then its main(), then what it left for later (its
    // promises' reactions), all as one run under one watch; false with the
    // error text shown (whatever the script threw), or when the station is
    // closing (no script runs then). While another script runs (it may wait
    // in lr.Waitfor) the engine is not touched: `code` waits its turn, which
    // the monitor says, and runs once the scripts before it have ended (true
    // now). A script that keeps the station's thread for the hold limit
    // without a wait, or grows the station by more than the memory limit, is
    // stopped, which the monitor says (false), and the station goes on; a stop
    // asked for ends any script at once. Each run has an engine of its own,
    // destroyed when the run ends, and shows at most one box that its calls
    // raise (the others are said on the monitor).
    bool runScript(const QString& code);
    // How many scripts wait for the one running to end.
    int scriptsWaiting() const { return int(m_scriptsWaiting.size()); }
    bool scriptRunning() const { return m_scriptRunning; }
    // The number of the script run in progress (kNobody when none): what its
    // calls queue is taken back when it is stopped.
    ScriptAsking::Run scriptRun() const { return m_scriptRun; }
    // The calls of the script run into the station (every lr call, at the
    // loop's level it was made at): a box raised at that level is the
    // script's.
    ScriptAsking& scriptCalls() { return m_scriptCalls; }
    // Stops a script that holds the station's thread too long, or when the
    // station is asked to stop.
    ScriptWatch& scriptWatch() { return m_scriptWatch; }

    // The panel buttons: a click runs the button's macro.
    void Command1_Click(int index);
    void GetButtonLabels();
    void GetButtonChanges();
    void ButtonChange(int area, int preset, const QString& customCode);
    QPushButton* Command1(int index) const;
    QString buttonMacro(int index) const;
    ButtonPanel& panel() { return *m_panel; }
    // The panel size and the permission to edit buttons, as the
    // configuration applies them; the panel size also sizes the window.
    void setButtonCount(int count);
    void setCanEditButtons(bool on);
    int ButtonCount() const;
    bool CanEditButtons() const;

    // Sets up the comms again and says which method is in use.
    void GetCommsMethod();

    // The configuration's permissions (menus, toolbar, panel size, button
    // editing), applied at their step of the start-up; filled by the
    // composition. Without it the start-up applies the stored panel size and
    // button editing itself.
    std::function<void()> SetPermissions;

    Station& station() { return m_station; }
    StationServices& services() { return m_services; }

    bool SystemShutdown = false;
    // The shutdown under way ends the station for a restart (the
    // configuration's OK): the process entry starts it again afterwards.
    bool RestartAfterShutdown = false;
    QString StationIdentity;
    QDateTime startTime() const { return m_startTime; }
    bool shutdownStarted() const { return m_shuttingDown; }

    // "Lumaroth is ShutDown  after Up time of: HH hrs, MM mins" for an up time.
    static QString upTimeText(qint64 seconds);

signals:
    // The shutdown has run to its end: the process may end with this code.
    void shutdownFinished(int exitCode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Menus, toolbar and tray menu.
    void buildMenus();
    QAction* addItem(QMenu* menu, const char* name, const QString& caption, void (Lumaroth::*handler)());
    void buildToolbar();
    void hookCommands();
    void buildPanel();
    void showCommsMethod(bool serverMode);

    // Commands. Which window a command shows: the main window's own, or one without owner.
    enum class Owner { MainWindow, None };
    // Shows `window` over `opener`, this window when none is given.
    void showWindow(QWidget* window, Owner owner, QWidget* opener = nullptr);
    void showHooked(const std::function<QWidget*()>& hook, Owner owner);
    void reopenDirectControl(Owner owner);

    // The body.
    void buildServerLamps(QWidget* parent);
    void showLamps();

    // Start-up and shutdown.
    void setProgress(const QString& text);
    // What a refused close says.
    static QString shutdownRefusal();

    // Scripts.
    void prepareScriptEngine();
    bool runScriptNow(const QString& code);
    // Destroys the run's engine and lr, and gives their memory back.
    void endScriptEngine();
    void runNextScript();
    // Whether a box may show: one a script run's calls raise shows once a
    // run, the others are said on the monitor.
    bool scriptBoxMayShow(const QString& text);
    // Takes back what script run `run` queued that has not started (runs,
    // messages, e-mails, received lines), cancels the runs it asked for, and
    // says how much.
    void dropWhatAScriptAsked(ScriptAsking::Run run);
    // Says how many of each a script asked for past the most it may have
    // waiting.
    void sayWhatAScriptWasRefused(ScriptAsking::Run run);
    // "<n> <one or many><what>" when n > 0.
    void sayCounted(qsizetype n, const char* one, const char* many, const QString& what);
    // A monitor entry of the station's own about its scripts.
    void saySystem(const QString& comments);
    // Presses of Execute Script made while a script held the station run
    // nothing: those the window system hands out over the next turns.
    void refusePressesMadeDuringTheHold();
    // Opens that refusal when the station's loop has not turned for a while.
    void refusePressesIfHeld();
    void heldPressesTurn();
    // Drops the scripts waiting their turn and stops the one running, whose
    // wait has ended or ends now.
    void stopScripts();
    bool closing() const;

    // Placement. Keeps where the window is and how it is shown for the next start.
    void savePlacement();
    void Form_Resize();

    Station& m_station;
    StationServices& m_services;
    QToolBar* m_toolbar = nullptr;
    QMenu* m_miniPanel = nullptr;
    QAction* m_comport = nullptr;
    QAction* m_tcp = nullptr;
    QAction* m_dng100bt = nullptr;
    QAction* m_dde2 = nullptr;
    QAction* m_hideShow = nullptr;
    // One group per hook: its menu item and toolbar key, enabled while the
    // hook is filled.
    struct HookedCommand {
        QActionGroup* group = nullptr;
        std::function<bool()> filled;
    };
    std::vector<HookedCommand> m_hooked;
    QHash<QString, QAction*> m_items; // menu items by name
    QHash<QString, QAction*> m_keys;  // toolbar buttons by key
    QTimer m_getpopupmenutimer;
    QPointer<HelpForm> m_help;
    QLabel* m_versionlabel = nullptr;
    QLabel* m_image1 = nullptr;
    QPlainTextEdit* m_text1 = nullptr;
    QCheckBox* m_rtsCheck = nullptr;
    ButtonPanel* m_panel = nullptr;
    QLabel* m_lampShape[2] = {};
    QLabel* m_lampImage[2] = {};
    QLabel* m_lampWarning[2] = {};
    QSystemTrayIcon* m_tray = nullptr;
    // The running script's engine and lr: both exist only during a run.
    std::unique_ptr<QJSEngine> m_script;
    std::unique_ptr<LrScriptObject> m_lr;
    // True while a script is inside the engine (its main() may wait) or its
    // later code runs.
    bool m_scriptRunning = false;
    QStringList m_scriptsWaiting;
    ScriptAsking::Run m_scriptRun = ScriptAsking::kNobody;
    ScriptAsking::Run m_lastScriptRun = ScriptAsking::kNobody;
    ScriptAsking m_scriptCalls;
    // The boxes that the running script's calls raised.
    struct ScriptBoxes {
        bool shown = false;
        int held = 0;
    };
    ScriptBoxes m_scriptBoxes;
    // The presses refused after a hold: while turnsLeft is above 0, the loop
    // is still handing out what was done during the hold. A press begun
    // then is refused when it ends, however late.
    struct HeldPresses {
        static constexpr int kTurns = 3;
        int turnsLeft = 0;
        int refused = 0;
        bool pressBegan = false;
    };
    HeldPresses m_heldPresses;
    // After the engine, so its thread has ended before the engine goes.
    ScriptWatch m_scriptWatch;
    // Looks again, until the nested loops have unwound, whether the shutdown
    // can run (unloadAtTopLevel).
    QTimer m_unloadTimer;
    bool m_unloadPending = false;
    QDateTime m_startTime;
    bool m_activated = false;
    bool m_shuttingDown = false;
    bool m_closeAllowed = false;
};
