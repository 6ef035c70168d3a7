#pragma once

#include "core/ScriptAsking.h"
#include "netlink/EventChain.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

class MacroEngine;
class MacroFormTrees;
class MacroMailer;
class MacroMediaPlayer;
class NetLink;
class PlanViewNavigator;
class RollCallStarter;
class Station;
class ThreadsForm;
class QVariant;

// The macro run-time: the macro cue and its dispatcher, the 30 engine slots,
// the handlers of every engine event, cancellation and the running-macros
// window's state.
//
// Everything runs on the GUI thread. Engine events arrive between other
// events of the event loop; nothing here turns the loop, so the dispatcher
// and the cancel operations run to their end without an engine event in
// between. Slots hold guarded pointers, and an engine is released with
// deleteLater by its own end-of-run handler only.
class MacroRuntime : public QObject {
    Q_OBJECT
public:
    static constexpr int kSlots = 30;
    // The most macro runs one script run may have waiting in the cue.
    static constexpr qsizetype kMaxRunsWaitingPerScriptRun = 10000;
    // The slots kept for the runs nobody's script asked for (buttons, events,
    // schedules, the station's own): the runs of scripts together hold at
    // most the others, and wait in the cue for one of them.
    static constexpr int kSlotsKeptFromScripts = 5;

    MacroRuntime(Station& station, NetLink& netLink, QObject* parent = nullptr);
    ~MacroRuntime() override;

    // --- the cue -----------------------------------------------------------
    // Appends a name to the cue and returns; the macro starts at a later tick.
    // A name queued by a script's call, or by a run a script asked for, is the
    // script's (ScriptAsking): the cue serves each asker in turn.
    Q_INVOKABLE void RunMacro(const QString& MacrotoRun);
    // RunMacro for a run that an event starts (or a run of one, as a
    // sub-macro): the run and everything it sends carry the chain.
    void RunEventMacro(const QString& MacrotoRun, const EventChain& chain);
    // The names waiting, in the order they would start if nothing more came.
    QStringList MacrosCueListbox() const;
    int cueLength() const { return int(m_cue.size()); }
    // Takes out of the cue the names that script run `run` queued; returns how many.
    qsizetype dropAskedBy(ScriptAsking::Run run);
    // Asks the runs that script run `run` asked for to stop; returns how many.
    qsizetype cancelAskedBy(ScriptAsking::Run run);
    // How many names script run `run` asked for while it had the most it may
    // have waiting (kMaxRunsWaitingPerScriptRun), which were not queued;
    // forgets them.
    qsizetype takeRefused(ScriptAsking::Run run) { return m_cue.takeRefused(run); }
    // The tick of MacroCueTimer: dispatches at most one name, none once the
    // station is closing.
    void MacroCueTimer_Timer();
    // The station's stop has begun: no run starts from now on, the runs
    // waiting are dropped, every run is asked to stop, and the messages the
    // macros queued that are not written yet are dropped; what was dropped is
    // said. The goodbye that follows then goes out next to what others queued.
    void stopForTheShutdown();
    bool closing() const { return m_closing; }
    // The tests' steady clock for the times a refusal count is said.
    RefusedCounts& cueRefusals() { return m_cue.refusals(); }

    // --- the engine slots (1 to 30) ---------------------------------------
    MacroEngine* M(int n) const;
    bool SlotReserved(int n) const;
    int busySlotCount() const;

    // --- cancellation -------------------------------------------------------
    // Asks every run of the named macro (letter case ignored) to stop.
    Q_INVOKABLE void CancelThisMacro(const QString& Macro);
    // Asks every run whose name differs exactly from CallingMacro to stop;
    // each keeps its slot until its end arrives on a later turn.
    Q_INVOKABLE void CancelAllMacros(const QString& CallingMacro);
    // The "X" of row n of the running-macros window.
    void CancelThreadButton_Click(int n);
    // "Cancel All" of the running-macros window: CancelAllMacros "All", and
    // what waits goes too (the runs in the cue, which would fill the slots
    // again at once, and the messages of the cancelled runs not yet written);
    // the monitor says how many.
    void CancelAllButton_Click();

    // Sets Enabled of the named macro (letter case ignored), or of every macro
    // for exactly "All Macros".
    Q_INVOKABLE void EnableMacro(const QString& macroname, bool TrueFalse);

    // --- the running-macros window -----------------------------------------
    // The events behind the run in slot n (empty for none, or a free slot).
    EventChain slotChain(int n) const;
    // The script run that asked for the run in slot n (kNobody for none).
    ScriptAsking::Run slotAsker(int n) const;
    // How many slots hold runs a script asked for.
    int scriptSlotCount() const;

    // The name of the macro last started in slot n, empty when none.
    QString ThreadLabel(int n) const;
    // The window, created hidden on first use.
    ThreadsForm* threadsForm();

    // --- the macro editor's trees ------------------------------------------
    // Created and loaded hidden on first use; stays until it is closed.
    MacroFormTrees* MacroForm();
    // The editor window that stands in for the hidden trees when the station
    // has one; set by the composition.
    std::function<MacroFormTrees*()> createMacroForm;

    // --- services of higher layers (not owned; null = not available) --------
    void setMailer(MacroMailer* mailer) { m_mailer = mailer; }
    void setRollCall(RollCallStarter* rollCall) { m_rollCall = rollCall; }
    void setPlanView(PlanViewNavigator* planView) { m_planView = planView; }
    // Replaces the built-in media player (not owned; null restores it).
    void setMediaPlayer(MacroMediaPlayer* player);
    MacroMediaPlayer* mediaPlayer() const { return m_media; }

    // The per-user setting that holds the restart command ("System Restart").
    static constexpr const char* kRestartCommandKey = "RestartCommand";

signals:
    void threadLabelChanged(int n, const QString& text);
    // The number of runs waiting in the cue changed.
    void cueLengthChanged(int count);
    // "System Restart" has started the restart command: the main window must
    // now set SystemShutdown and close. Given on the turn after the dispatch.
    void systemRestartStarted();

private:
    // A name in the cue.
    struct CueItem {
        QString name;
        EventChain chain;
    };
    // Who asked for what a run does: its script run (or kNobody) and its own
    // number, which the messages it sends carry.
    struct RunMark {
        ScriptAsking::Run asker = ScriptAsking::kNobody;
        quint64 run = 0;
    };

    void dispatch(const QString& name, const EventChain& chain, ScriptAsking::Run asker);
    void systemRestart();
    void startInFreeSlot(const QString& name, const EventChain& chain, ScriptAsking::Run asker);
    // Empties the cue; returns how many it held.
    qsizetype dropCue();
    void sayDropped(qsizetype runs, qsizetype messages, const QString& why);
    // Marks what the handler of slot n's event queues as its run's asker's.
    ScriptAsking::Call askingFor(int n);
    void connectSlot(int n, MacroEngine* engine);
    void setThreadLabel(int n, const QString& text);
    void entry(const QString& origin, const QString& macro, const QString& comments);
    void error(const QString& macro, const QString& comments);
    QString now() const;

    // Handlers of the engine events of slot n.
    void onRS232command(int n, MacroEngine* engine, const QByteArray& rs232string);
    void onProcesscomplete(int n, MacroEngine* engine);
    void onWavfile(int n, MacroEngine* engine, const QString& wavfile);
    void onSubmacro(int n, MacroEngine* engine, const QString& submacro);
    void onCancelMacro(int n, MacroEngine* engine, const QString& cancelmacro);
    void onEmail(int n, MacroEngine* engine, const QString& email);
    void onRollCall(int n, MacroEngine* engine, const QString& rollCall);
    void onEnableMacro(int n, MacroEngine* engine, const QString& macroname, bool TrueFalse);
    void onRunningCommandnumber(int n, MacroEngine* engine, int commandnumber, const QVariant& Command);
    void onPlanViewNav(int n, MacroEngine* engine, qint32 TreeView_ID);
    void onEngineError(int n, MacroEngine* engine, const QString& description);
    bool holds(int n, MacroEngine* engine) const;

    void PlayWavFile(const QString& wavfile, const QString& macro);
    void PlanViewNavigate(qint32 TreeView_ID, const QString& macro);

    Station& m_station;
    NetLink& m_net;
    AskedQueue<CueItem> m_cue{kMaxRunsWaitingPerScriptRun};
    std::array<QPointer<MacroEngine>, kSlots + 1> m_slots;
    std::array<bool, kSlots + 1> m_reserved{};
    std::array<EventChain, kSlots + 1> m_slotChains;
    std::array<RunMark, kSlots + 1> m_slotMarks{};
    quint64 m_lastRun = 0;
    bool m_closing = false;
    std::array<QString, kSlots + 1> m_threadLabels;
    QPointer<ThreadsForm> m_threadsForm;
    QPointer<MacroFormTrees> m_macroForm;
    MacroMailer* m_mailer = nullptr;
    RollCallStarter* m_rollCall = nullptr;
    PlanViewNavigator* m_planView = nullptr;
    MacroMediaPlayer* m_media = nullptr;
    // The macro that asked the player last: what the player finds out later
    // (a file not there, one that will not play) is about its request.
    QString m_mediaMacro;
    std::unique_ptr<MacroMediaPlayer> m_ownMedia;
};
