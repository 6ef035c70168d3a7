#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class Station;
class ButtonPanel;
class StationServices;
class LrScriptObject;
class QAction;
class QCheckBox;
class QJSEngine;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QToolBar;

// The station's main window. Its load is the station's start-up sequence and
// closing it is the station's shutdown.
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
    // The shutdown sequence; ends with shutdownFinished(0).
    void Form_Unload();
    // Closes the station for the given reason (a signal, the program itself).
    void requestClose(int unloadMode);

    // The start-up's first activation: restores the saved window state.
    void Form_Activate();

    // Runs the script in the script box: its procedure main().
    void executescriptbutton_Click();
    // Runs `code` and then its main(); false with the error text shown.
    bool runScript(const QString& code);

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
    QString StationIdentity;
    QDateTime startTime() const { return m_startTime; }
    bool shutdownStarted() const { return m_shuttingDown; }

    // "Lumaroth is ShutDown  after Up time of: HH hrs, MM mins" for an up time.
    static QString upTimeText(qint64 seconds);

signals:
    // The shutdown has run to its end: the process may end with this code.
    void shutdownFinished(int exitCode);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildPanel();
    void buildServerLamps(QWidget* parent);
    void showCommsMethod(bool serverMode);
    void showLamps();
    void setProgress(const QString& text);
    bool openMainDatabase();
    void readRightsDatabase();
    void warnIfRightsDatabaseUnavailable();
    void prepareScriptEngine();
    void recordVersion();
    void showProjectName();
    void checkSmsSetting();
    void ensureFolder(const QString& name, bool traceCreation);
    void addMonitor(const QString& origin, const QString& comments);
    void Form_Resize();

    Station& m_station;
    StationServices& m_services;
    QToolBar* m_toolbar = nullptr;
    QMenu* m_miniPanel = nullptr;
    QAction* m_comport = nullptr;
    QAction* m_tcp = nullptr;
    QAction* m_dng100bt = nullptr;
    QLabel* m_versionlabel = nullptr;
    QLabel* m_image1 = nullptr;
    QPlainTextEdit* m_text1 = nullptr;
    QCheckBox* m_rtsCheck = nullptr;
    ButtonPanel* m_panel = nullptr;
    QLabel* m_lampShape[2] = {};
    QLabel* m_lampImage[2] = {};
    QLabel* m_lampWarning[2] = {};
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<QJSEngine> m_script;
    std::unique_ptr<LrScriptObject> m_lr;
    QDateTime m_startTime;
    QString m_rightsProblem;
    bool m_activated = false;
    bool m_shuttingDown = false;
    bool m_closeAllowed = false;
};
