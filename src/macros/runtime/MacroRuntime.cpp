/*
 * Starts macros by name, at most one per timer tick, and carries out what the running ones ask
 * for. A request goes into the cue; a tick takes one name out, looks it up in the database and
 * gives it an engine in a free slot, whose events come back to the handlers here. A slot's engine,
 * event chain, asker and run number sit under one index in parallel arrays, filled at the start
 * and cleared by the end event. Cancelling only asks an engine to stop, so its slot stays taken
 * until that event arrives. Outcomes are written to the station's monitor.
 */
#include "macros/runtime/MacroRuntime.h"

#include "core/LiteralText.h"
#include "core/NameWidths.h"
#include "core/Packet.h"
#include "core/ProgramStart.h"
#include "core/Station.h"
#include "macros/engine/MacroEngine.h"
#include "macros/runtime/MacroFormTrees.h"
#include "macros/runtime/MacroServices.h"
#include "macros/runtime/QtMediaPlayer.h"
#include "macros/runtime/ThreadsForm.h"
#include "netlink/NetLink.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTreeWidget>
#include <exception>

namespace {

const QString kSystem = QStringLiteral("System");
const QString kError = QStringLiteral("ERROR ***");
const QString kWarning = QStringLiteral("Warning **");
// Matched letter for letter by EnableMacro and onCancelMacro; any other spelling is treated as the
// name of a single macro.
const QString kAllMacros = QStringLiteral("All Macros");

// Runs a call into a service of a higher layer; whatever it throws becomes a
// failure with its text, so nothing crosses the event loop.
template <typename F> bool guarded(F&& call, QString* error) {
    // A plain false from the call passes through with whatever text the call put in *error,
    // possibly none. Only an exception overwrites that text.
    try {
        return call();
    } catch (const std::exception& e) {
        *error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        *error = QStringLiteral("unknown failure");
    }
    return false;
}

} // namespace

MacroRuntime::MacroRuntime(Station& station, NetLink& netLink, QObject* parent)
    : QObject(parent), m_station(station), m_net(netLink) {
    // Null selects the built-in player, so m_media is set before the first engine event and
    // PlayWavFile can use it without a null check.
    setMediaPlayer(nullptr);
    connect(&m_station.timers().MacroCueTimer, &QTimer::timeout, this, &MacroRuntime::MacroCueTimer_Timer);
}

MacroRuntime::~MacroRuntime() {
    // The window was built with a reference to this object, so it has to go first. Both pointers
    // are guarded: a window already destroyed reads as null, and deleting null does nothing.
    delete m_threadsForm.data();
    delete m_macroForm.data();
    // Engines still running are children of this object; nothing of theirs
    // must reach the handlers while they go.
    for (QPointer<MacroEngine>& e : m_slots) {
        // Cuts the connections made in connectSlot. The engines themselves are deleted later by
        // the QObject base, when the slot arrays and labels the handlers use no longer exist.
        if (e)
            e->disconnect(this);
    }
}

QString MacroRuntime::now() const {
    return packet::dateTimeText(m_station.clock().now());
}

void MacroRuntime::entry(const QString& origin, const QString& macro, const QString& comments) {
    m_station.monitor().MonitorAdditem(origin, QString(), macro, now(), comments, QString(), QString(),
                                       QString(), QString());
}

void MacroRuntime::error(const QString& macro, const QString& comments) {
    entry(kError, macro, comments);
}

// ---------------------------------------------------------------------------
// The cue and the dispatcher

void MacroRuntime::RunMacro(const QString& MacrotoRun) {
    RunEventMacro(MacrotoRun, EventChain());
}

void MacroRuntime::RunEventMacro(const QString& MacrotoRun, const EventChain& chain) {
    // No macro has a longer name: such a request is said now, as the
    // dispatcher would say it, and its text (a script's, of any length) is not
    // kept in the cue.
    if (MacrotoRun.size() > namewidth::kMacroName) {
        error(MacrotoRun, QStringLiteral("Attempted to Start but Does not exist !"));
        return;
    }
    // The asker is whichever script run is current during this call, or kNobody. Handlers that
    // queue on behalf of a slot's run set it beforehand through askingFor.
    const ScriptAsking::Run asker = m_station.scriptAsking().current();
    RefusedCounts::Refusal refusal;
    // A refused request is not always reported: the first refusal names the macro, later ones give
    // a running count only when soFar is above zero, and the rest return silently. This keeps a
    // script that asks in a loop from flooding the monitor.
    if (!m_cue.admits(asker, &refusal)) {
        if (refusal.first)
            entry(kWarning, MacrotoRun,
                  QStringLiteral(
                      "The script has %1 macro runs waiting: those it asks for beyond are not queued")
                      .arg(kMaxRunsWaitingPerScriptRun));
        else if (refusal.soFar > 0)
            entry(kWarning, QString(),
                  QStringLiteral("%1 macro runs not queued so far: the script has %2 waiting")
                      .arg(refusal.soFar)
                      .arg(kMaxRunsWaitingPerScriptRun));
        return;
    }
    m_cue.append(asker, CueItem{MacrotoRun, chain});
    emit cueLengthChanged(cueLength());
}

QStringList MacroRuntime::MacrosCueListbox() const {
    QStringList names;
    for (const CueItem& item : m_cue.inTurnOrder())
        names << item.name;
    return names;
}

// The length signal goes out only if something was removed, so listeners are not told of a change
// that did not happen.
qsizetype MacroRuntime::dropAskedBy(ScriptAsking::Run run) {
    const qsizetype dropped = m_cue.takeBack(run);
    if (dropped > 0)
        emit cueLengthChanged(cueLength());
    return dropped;
}

qsizetype MacroRuntime::cancelAskedBy(ScriptAsking::Run run) {
    qsizetype cancelled = 0;
    for (int n = 1; n <= kSlots; ++n) {
        MacroEngine* engine = m_slots[n].data();
        // Runs already asked to stop still hold their slots. They are skipped here, so the count
        // covers only runs that this call asked, and a second call straight after the first
        // returns 0.
        if (engine && m_slotMarks[n].asker == run && !engine->cancelRequested()) {
            engine->Cancel(true);
            ++cancelled;
        }
    }
    return cancelled;
}

qsizetype MacroRuntime::dropCue() {
    const qsizetype dropped = m_cue.size();
    m_cue.clear();
    if (dropped > 0)
        emit cueLengthChanged(0);
    return dropped;
}

void MacroRuntime::MacroCueTimer_Timer() {
    // From the moment a stop is asked nothing more starts: what a run would
    // send would go out before the goodbye, or never.
    if (m_cue.isEmpty() || m_closing || ProgramStart::stopRequested())
        return;
    // Scripts' runs that would take the slots kept for others wait for one
    // of their own, and the next asker in turn goes first.
    const bool scriptsMayStart = scriptSlotCount() < kSlots - kSlotsKeptFromScripts;
    // With 30 slots and 5 kept back, script runs may start while they hold 24 or fewer; at 25 only
    // names queued by nobody's script qualify. An asker passed over keeps its names in the cue for
    // a later tick.
    const std::optional<ScriptAsking::Run> asker = m_cue.firstAskerWhere(
        [scriptsMayStart](ScriptAsking::Run a) { return a == ScriptAsking::kNobody || scriptsMayStart; });
    if (!asker)
        return;
    // The name leaves the cue before the dispatch, so a macro that is missing, disabled or without
    // a free slot is reported once and not tried again on the next tick.
    const CueItem item = m_cue.takeFirstOf(*asker);
    emit cueLengthChanged(cueLength());
    dispatch(item.name, item.chain, *asker);
}

void MacroRuntime::dispatch(const QString& name, const EventChain& chain, ScriptAsking::Run asker) {
    // Checked before the table is read, so this exact spelling never starts a macro from the
    // table. Another letter case, such as "system restart", is looked up like any other name.
    if (name == QLatin1String("System Restart")) {
        systemRestart();
        return;
    }

    bool enabled = false;
    {
        // The inner block ends the query before an engine is started, so no read on Macros is left
        // open while the macro gets going.
        QSqlQuery q(m_station.MainDb());
        q.setForwardOnly(true);
        // Names come from buttons, schedules, network events, scripts and
        // other macros: bound, and compared without regard to letter case.
        q.prepare(QStringLiteral("SELECT Macro, Enabled FROM Macros WHERE Macro = ? COLLATE NOCASE "
                                 "ORDER BY Macro_ID LIMIT 1"));
        q.addBindValue(name);
        if (!q.exec()) {
            error(name,
                  QStringLiteral("Macro not started: cannot read the macro table: ") + q.lastError().text());
            return;
        }
        if (!q.next()) {
            if (name == QLatin1String("startup"))
                entry(kSystem, name, QStringLiteral("There is no 'Startup' Macro"));
            else
                error(name, QStringLiteral("Attempted to Start but Does not exist !"));
            return;
        }
        // A NULL or non-numeric Enabled converts to 0 and therefore counts as disabled.
        enabled = q.value(1).toLongLong() != 0;
    }
    if (!enabled) {
        entry(kWarning, name, QStringLiteral("Attempted to start but is Disabled !"));
        return;
    }
    entry(kSystem, name, QStringLiteral("Macro Started !"));

    // Ask the runs of the same name to stop. A run asked keeps its slot until
    // its end arrives on a later turn of the event loop, so the new run takes
    // another slot.
    for (int n = 1; n <= kSlots; ++n) {
        MacroEngine* engine = m_slots[n].data();
        if (engine && engine->MacroName() == name)
            engine->Cancel(true);
    }

    startInFreeSlot(name, chain, asker);
}

void MacroRuntime::startInFreeSlot(const QString& name, const EventChain& chain, ScriptAsking::Run asker) {
    // Slots count from 1, and index 0 of the arrays stays unused. The lowest free number wins:
    // with 1 and 3 busy, the new run goes into 2.
    for (int n = 1; n <= kSlots; ++n) {
        if (m_slots[n] || m_reserved[n])
            continue;
        // Holds the slot while the engine starts. Should the slot empty again during StartMacro,
        // the check above still passes it over until this start has finished.
        m_reserved[n] = true;
        auto* engine = new MacroEngine(this);
        engine->setObjectName(QStringLiteral("M%1").arg(n));
        m_slots[n] = engine;
        // Chain and mark must be in place before the engine is connected and started, because the
        // handlers read them by slot number for the first thing the run sends.
        m_slotChains[n] = chain;
        // The counter is raised before use, so run numbers begin at 1 and are not reused when a
        // slot is. Zero is left for a slot without a run.
        m_slotMarks[n] = RunMark{asker, ++m_lastRun};
        connectSlot(n, engine);
        engine->StartMacro(name, m_station.PathtoDB());
        setThreadLabel(n, name);
        m_reserved[n] = false;
        return;
    }
    error(name, QStringLiteral("Macro not started: all %1 macro slots are busy").arg(kSlots));
}

void MacroRuntime::systemRestart() {
    // The fallback is a file in the station's own folder, handed to the settings lookup as the
    // default for the restart command.
    const QString fallback = m_station.folder().path(QStringLiteral("lumarothrefreshproject"));
    const QString command =
        m_station.userSettings().text(QString::fromLatin1(kRestartCommandKey), fallback).trimmed();
    // Split into program and arguments here; no shell ever sees the text.
    QStringList parts = QProcess::splitCommand(command);
    if (parts.isEmpty()) {
        error(QStringLiteral("System Restart"), QStringLiteral("System Restart: no restart command is set"));
        return;
    }
    const QString program = parts.takeFirst();
    // Started detached, so the command outlives this process when the main window closes. Its
    // working directory is the station's folder.
    if (!QProcess::startDetached(program, parts, m_station.folder().root())) {
        error(QStringLiteral("System Restart"),
              QStringLiteral("System Restart: cannot start the restart command %1").arg(program));
        return;
    }
    // The shutdown that follows starts from the event loop, not from inside
    // this dispatch: its waits then let the cue go on as at any shutdown.
    QMetaObject::invokeMethod(this, &MacroRuntime::systemRestartStarted, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Slots

MacroEngine* MacroRuntime::M(int n) const {
    return (n >= 1 && n <= kSlots) ? m_slots[n].data() : nullptr;
}

EventChain MacroRuntime::slotChain(int n) const {
    return (n >= 1 && n <= kSlots) ? m_slotChains[n] : EventChain();
}

ScriptAsking::Run MacroRuntime::slotAsker(int n) const {
    return (n >= 1 && n <= kSlots) ? m_slotMarks[n].asker : ScriptAsking::kNobody;
}

// A cancelled run still counts until its end event frees the slot, so cancelling script runs does
// not make room for others at once.
int MacroRuntime::scriptSlotCount() const {
    int n = 0;
    for (int i = 1; i <= kSlots; ++i)
        if (m_slots[i] && m_slotMarks[i].asker != ScriptAsking::kNobody)
            ++n;
    return n;
}

ScriptAsking::Call MacroRuntime::askingFor(int n) {
    // The returned object must be kept in a named local: the marking lasts as long as the object
    // does, and a discarded temporary would end before the handler queued anything.
    return ScriptAsking::Call(m_station.scriptAsking(), m_slotMarks[n].asker);
}

bool MacroRuntime::SlotReserved(int n) const {
    return n >= 1 && n <= kSlots && m_reserved[n];
}

int MacroRuntime::busySlotCount() const {
    int busy = 0;
    for (int n = 1; n <= kSlots; ++n)
        busy += m_slots[n] ? 1 : 0;
    return busy;
}

bool MacroRuntime::holds(int n, MacroEngine* engine) const {
    // No range check: n was fixed in connectSlot when the engine was placed, so it lies between 1
    // and kSlots.
    return m_slots[n].data() == engine;
}

void MacroRuntime::connectSlot(int n, MacroEngine* e) {
    // Each handler first checks that the slot still holds the engine that
    // raised the event: an engine released from its slot reaches nothing.
    connect(e, &MacroEngine::RS232command, this,
            [this, n, e](const QByteArray& text) { onRS232command(n, e, text); });
    // The lambdas capture the slot number and the engine by value. With this object as context, a
    // connection ends when either the engine or the run-time is destroyed.
    connect(e, &MacroEngine::processcomplete, this, [this, n, e] { onProcesscomplete(n, e); });
    connect(e, &MacroEngine::wavfile, this, [this, n, e](const QString& text) { onWavfile(n, e, text); });
    connect(e, &MacroEngine::submacro, this, [this, n, e](const QString& text) { onSubmacro(n, e, text); });
    connect(e, &MacroEngine::CancelMacro, this,
            [this, n, e](const QString& text) { onCancelMacro(n, e, text); });
    connect(e, &MacroEngine::Email, this, [this, n, e](const QString& text) { onEmail(n, e, text); });
    connect(e, &MacroEngine::RollCall, this, [this, n, e](const QString& text) { onRollCall(n, e, text); });
    connect(e, &MacroEngine::EnableMacro, this,
            [this, n, e](const QString& name, bool on) { onEnableMacro(n, e, name, on); });
    connect(e, &MacroEngine::RunningCommandnumber, this,
            [this, n, e](int k, const QVariant& command) { onRunningCommandnumber(n, e, k, command); });
    connect(e, &MacroEngine::PlanViewNav, this, [this, n, e](qint32 id) { onPlanViewNav(n, e, id); });
    connect(e, &MacroEngine::EngineError, this,
            [this, n, e](const QString& text) { onEngineError(n, e, text); });
}

// ---------------------------------------------------------------------------
// Cancellation

void MacroRuntime::CancelThisMacro(const QString& Macro) {
    for (int n = 1; n <= kSlots; ++n) {
        MacroEngine* engine = m_slots[n].data();
        // Letter case is ignored here, while CancelAllMacros compares exactly. With this name a
        // run can also cancel itself, since no caller is spared.
        if (engine && engine->MacroName().compare(Macro, Qt::CaseInsensitive) == 0)
            engine->Cancel(true);
    }
}

void MacroRuntime::CancelAllMacros(const QString& CallingMacro) {
    // Only asks: the ends of the runs arrive on later turns of the event loop,
    // never inside the caller (an engine's own event, a window, the shutdown).
    for (int n = 1; n <= kSlots; ++n) {
        MacroEngine* engine = m_slots[n].data();
        if (engine && engine->MacroName() != CallingMacro)
            engine->Cancel(true);
    }
}

void MacroRuntime::CancelThreadButton_Click(int n) {
    // M returns null for a free slot and for a number out of range, so a click on an empty row
    // does nothing.
    if (MacroEngine* engine = M(n))
        engine->Cancel(true);
}

void MacroRuntime::CancelAllButton_Click() {
    // The runs waiting would fill the slots again at once.
    const qsizetype runs = dropCue();
    // The runs of a macro named exactly "All" go on, and so do their messages.
    QList<quint64> spared;
    // The run numbers are gathered before anything is cancelled. Outgoing messages carry the run
    // number, not the macro name, so the filter below can only tell spared runs by it.
    for (int n = 1; n <= kSlots; ++n) {
        if (m_slots[n] && m_slots[n]->MacroName() == QLatin1String("All"))
            spared << m_slotMarks[n].run;
    }
    CancelAllMacros(QStringLiteral("All"));
    const qsizetype messages =
        m_net.outbox().dropMacroMessages([&spared](quint64 run) { return !spared.contains(run); });
    sayDropped(runs, messages, QStringLiteral("Cancel All was pressed"));
}

void MacroRuntime::stopForTheShutdown() {
    // Set before the cue is emptied: names queued afterwards may still enter it, but the timer
    // handler returns early from now on and starts none of them.
    m_closing = true;
    const qsizetype runs = dropCue();
    CancelAllMacros(QStringLiteral("All"));
    const qsizetype messages = m_net.outbox().dropMacroMessages([](quint64) { return true; });
    sayDropped(runs, messages, QStringLiteral("Lumaroth is closing"));
}

void MacroRuntime::sayDropped(qsizetype runs, qsizetype messages, const QString& why) {
    if (runs > 0)
        entry(kSystem, QString(),
              (runs == 1 ? QStringLiteral("1 waiting macro run not started: ")
                         : QStringLiteral("%1 waiting macro runs not started: ").arg(runs)) +
                  why);
    if (messages > 0)
        entry(kSystem, QString(),
              (messages == 1 ? QStringLiteral("1 message of cancelled macros not sent: ")
                             : QStringLiteral("%1 messages of cancelled macros not sent: ").arg(messages)) +
                  why);
}

// ---------------------------------------------------------------------------
// Enabling

void MacroRuntime::EnableMacro(const QString& macroname, bool TrueFalse) {
    // Only the table changes; runs already going are not touched. The dispatcher reads Enabled
    // when a name's turn comes, so a macro disabled while it waits in the cue is refused then.
    QSqlQuery q(m_station.MainDb());
    // One statement: all rows change together or none do.
    if (macroname == kAllMacros) {
        q.prepare(QStringLiteral("UPDATE Macros SET Enabled = ?"));
        q.addBindValue(TrueFalse ? 1 : 0);
    } else {
        q.prepare(QStringLiteral("UPDATE Macros SET Enabled = ? WHERE Macro = ? COLLATE NOCASE"));
        q.addBindValue(TrueFalse ? 1 : 0);
        q.addBindValue(macroname);
    }
    if (!q.exec())
        error(macroname, QStringLiteral("Could not %1 the macro: %2")
                             .arg(TrueFalse ? QStringLiteral("enable") : QStringLiteral("disable"),
                                  q.lastError().text()));
}

// ---------------------------------------------------------------------------
// The running-macros window

QString MacroRuntime::ThreadLabel(int n) const {
    return (n >= 1 && n <= kSlots) ? m_threadLabels[n] : QString();
}

void MacroRuntime::setThreadLabel(int n, const QString& text) {
    // Stored before the signal, so a listener that calls ThreadLabel in response reads the new
    // text.
    m_threadLabels[n] = text;
    emit threadLabelChanged(n, text);
}

ThreadsForm* MacroRuntime::threadsForm() {
    // The guarded pointer turns null if the window is destroyed, and the next call then builds a
    // new one.
    if (!m_threadsForm)
        m_threadsForm = new ThreadsForm(*this);
    return m_threadsForm;
}

MacroFormTrees* MacroRuntime::MacroForm() {
    // The hook is tried first, and a null result falls through to the plain trees. Form_Load is
    // called only for those, so a window from the hook has to arrive already loaded.
    if (!m_macroForm && createMacroForm)
        m_macroForm = createMacroForm();
    if (!m_macroForm) {
        m_macroForm = new MacroFormTrees(m_station);
        // Closing destroys the form, which clears m_macroForm; the next step event then loads a
        // fresh one from the database.
        m_macroForm->setAttribute(Qt::WA_DeleteOnClose);
        m_macroForm->Form_Load();
    }
    return m_macroForm;
}

void MacroRuntime::setMediaPlayer(MacroMediaPlayer* player) {
    if (!player) {
        // The built-in player is made once and kept while another one is in use, so passing null
        // later brings the same object back.
        if (!m_ownMedia)
            m_ownMedia = std::make_unique<QtMediaPlayer>(m_station.files());
        player = m_ownMedia.get();
    }
    m_media = player;
    // The reporter reads m_mediaMacro when a failure is reported, not when it is installed, so one
    // reporter serves successive requests.
    m_media->setFailureReporter([this](const QString& text) { error(m_mediaMacro, text); });
}

// ---------------------------------------------------------------------------
// Engine events

void MacroRuntime::onRS232command(int n, MacroEngine* engine, const QByteArray& rs232string) {
    if (!holds(n, engine))
        return;
    const ScriptAsking::Call call = askingFor(n);
    // The run number travels with the message so that Cancel All can later pick out this run's
    // unwritten messages.
    m_net.sendRS232(rs232string, m_slotChains[n], m_slotMarks[n].run);
}

void MacroRuntime::onProcesscomplete(int n, MacroEngine* engine) {
    if (!holds(n, engine))
        return;
    // The slot is free from here; the engine is still inside its own signal,
    // so it goes once control is back in the event loop.
    m_slots[n] = nullptr;
    m_slotChains[n] = EventChain();
    m_slotMarks[n] = RunMark();
    engine->deleteLater();
    // Copied before the label is cleared below, because the closing entry still needs the name.
    // The slot was emptied first, so anything reacting to the label change already sees it free.
    const QString name = m_threadLabels[n];
    entry(kSystem, name, QStringLiteral("Macro Ended !"));
    setThreadLabel(n, QString());
}

void MacroRuntime::onWavfile(int n, MacroEngine* engine, const QString& wavfile) {
    if (!holds(n, engine))
        return;
    PlayWavFile(wavfile, engine->MacroName());
}

void MacroRuntime::PlayWavFile(const QString& wavfile, const QString& macro) {
    // The first two characters are not part of the file name: "12tone.wav" plays "tone.wav". A
    // text of two characters or fewer gives an empty name.
    const QString file = wavfile.mid(2);
    // Set before the player is called, so a failure reported from inside the call is already put
    // down to this macro.
    m_mediaMacro = macro;
    QString why;
    if (!guarded([&] { return m_media->PlayWavFile(file, &why); }, &why))
        error(macro, why.isEmpty()
                         ? QStringLiteral("Media file %1 will not play").arg(literal::shownPath(file))
                         : why);
}

void MacroRuntime::onSubmacro(int n, MacroEngine* engine, const QString& submacro) {
    if (!holds(n, engine))
        return;
    // A sub-macro is part of its caller's run: it carries the same events,
    // and is asked for by whoever asked for its caller.
    const ScriptAsking::Call call = askingFor(n);
    // The name joins the cue like any other request. The sub-macro starts on a later tick, in its
    // own slot and with its own run number, while the caller carries on.
    RunEventMacro(submacro, m_slotChains[n]);
}

void MacroRuntime::onCancelMacro(int n, MacroEngine* engine, const QString& cancelmacro) {
    if (!holds(n, engine))
        return;
    const QString own = engine->MacroName();
    CancelThisMacro(cancelmacro);
    // For "All Macros" the call above finds only a macro of that very name; this one asks the rest
    // to stop. Runs that share the caller's exact name are spared, the caller included.
    if (cancelmacro == kAllMacros)
        CancelAllMacros(own);
}

void MacroRuntime::onEmail(int n, MacroEngine* engine, const QString& email) {
    if (!holds(n, engine))
        return;
    const QString macro = engine->MacroName();
    if (!m_mailer) {
        error(macro, QStringLiteral("E-mail '%1' not sent: no mail system is set up").arg(email));
        return;
    }
    QString why;
    const ScriptAsking::Call call = askingFor(n);
    // The text is filled in either by the mailer or, if it throws, by guarded, so one error line
    // covers both kinds of failure.
    if (!guarded([&] { return m_mailer->emailthis(email, macro, &why); }, &why))
        error(macro, QStringLiteral("E-mail '%1' not sent: %2").arg(email, why));
}

void MacroRuntime::onRollCall(int n, MacroEngine* engine, const QString& rollCall) {
    if (!holds(n, engine))
        return;
    const QString macro = engine->MacroName();
    if (!m_rollCall) {
        error(macro,
              QStringLiteral("Roll call '%1' not started: roll calls are not available").arg(rollCall));
        return;
    }
    QString why;
    if (!guarded([&] { return m_rollCall->RollCall(rollCall, &why); }, &why))
        error(macro, QStringLiteral("Roll call '%1' not started: %2").arg(rollCall, why));
}

void MacroRuntime::onEnableMacro(int n, MacroEngine* engine, const QString& macroname, bool TrueFalse) {
    if (!holds(n, engine))
        return;
    EnableMacro(macroname, TrueFalse);
}

void MacroRuntime::onRunningCommandnumber(int n, MacroEngine* engine, int commandnumber,
                                          const QVariant& Command) {
    if (!holds(n, engine))
        return;
    const QString stepText = Command.toString();
    // MacroForm may build and load a window on first use. The guard detects an engine destroyed
    // meanwhile, before its name is read again.
    QPointer<MacroEngine> guard(engine);

    MacroFormTrees* form = MacroForm();
    if (!guard)
        return;
    QTreeWidgetItem* selected = form->macroTree()->currentItem();
    // The step tree shows only the macro selected in the macro tree, so steps of other running
    // macros must not colour it.
    if (selected && selected->text(0) == engine->MacroName()) {
        QTreeWidget* steps = form->macroDetailsTree();
        // A step beyond the tree (the macro was edited since the run began)
        // leaves the tree alone.
        if (commandnumber >= 1 && commandnumber <= steps->topLevelItemCount()) {
            // Steps count from 1 and tree items from 0: step 3 highlights item 2 and gives item 1
            // its normal colour back. Step 1 has no predecessor to reset.
            QTreeWidgetItem* node = steps->topLevelItem(commandnumber - 1);
            node->setBackground(0, MacroFormTrees::stepHighlight());
            steps->setCurrentItem(node);
            if (commandnumber > 1)
                steps->topLevelItem(commandnumber - 2)->setBackground(0, form->detailsBackground());
        }
    }
    if (m_station.monitor().showAllMacroActivity())
        entry(kSystem, engine->MacroName(), stepText);
}

void MacroRuntime::onPlanViewNav(int n, MacroEngine* engine, qint32 TreeView_ID) {
    if (!holds(n, engine))
        return;
    PlanViewNavigate(TreeView_ID, engine->MacroName());
}

void MacroRuntime::PlanViewNavigate(qint32 TreeView_ID, const QString& macro) {
    if (!m_planView) {
        error(macro,
              QStringLiteral("Plan view %1key not shown: the plan view is not available").arg(TreeView_ID));
        return;
    }
    QString why;
    if (!guarded([&] { return m_planView->PlanViewNavigate(TreeView_ID, &why); }, &why)) {
        error(macro, QStringLiteral("Plan view %1key not shown: %2").arg(TreeView_ID).arg(why));
        return;
    }
    // Written only after the navigation succeeded, with the macro column left blank; failures
    // above name the macro instead.
    m_station.monitor().MonitorAdditem(QStringLiteral("Planview"), QString(), QString(), now(),
                                       QStringLiteral("Planview Navigates!"), QString(), QString(), QString(),
                                       QString());
}

void MacroRuntime::onEngineError(int n, MacroEngine* engine, const QString& description) {
    if (!holds(n, engine))
        return;
    // Only reports. The slot stays taken until the engine raises processcomplete, the one event
    // that releases it.
    error(engine->MacroName(), description);
}
