#include "controls/Lumaroth.h"

#include "controls/LrScriptObject.h"
#include "controls/ScriptLaterCode.h"
#include "controls/StationServices.h"
#include "core/LiteralText.h"
#include "core/MailSettingKeys.h"
#include "core/Packet.h"
#include "core/ProgramStart.h"
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/NetLink.h"

#include <QJSEngine>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <functional>

// The operator's scripts: the script box and the engine in which `lr` is the station.

namespace {

// The name the script's code runs under: the lines of its errors are its own.
const QString kScriptSource = QStringLiteral("script");
// Once the station's loop has not turned this long, what was pressed
// meanwhile waits in the window system (a held station). Twice the beat: a
// loop that turns marks itself only once a beat.
constexpr std::chrono::milliseconds kHeld = 2 * ScriptWatch::kBeat;
// What the station does between two scripts that waited their turn: what
// waited for the loop while the first ran goes first.
constexpr int kNextScriptAfterMs = 100;

// What a script threw, whatever it is: an Error, a string, a number, an object.
struct Thrown {
    bool happened = false;
    QJSValue value;
    // The line of the script's code the throw came from; 0 when none of it.
    int line = 0;
};

// The line of the innermost frame of the script's own code in the engine's
// trace of a throw, whose frames read "function:line:column:source".
int lineIn(const QStringList& trace) {
    static const QRegularExpression frame(
        QStringLiteral(":(\\d+):-?\\d+:") +
        QRegularExpression::escape(QUrl::fromLocalFile(kScriptSource).toString()) + QLatin1Char('$'));
    for (const QString& f : trace)
        if (const QRegularExpressionMatch m = frame.match(f); m.hasMatch())
            return m.captured(1).toInt();
    return 0;
}

// Runs the script's code, then its main(). Each may run as long as the script
// likes; `stopped` tells when it has been stopped, and nothing more is run.
Thrown runMain(QJSEngine& engine, const QString& code, const std::function<bool()>& stopped) {
    Thrown thrown;
    QStringList trace;
    QJSValue result = engine.evaluate(code, kScriptSource, 1, &trace);
    if (trace.isEmpty() && !result.isError() && !stopped()) {
        // Looked up as the script left it: a getter of its own runs here too.
        if (engine.globalObject().property(QStringLiteral("main")).isCallable()) {
            // Called from code of the station's own, so that what it throws
            // comes with its trace, whatever it is.
            result = engine.evaluate(QStringLiteral("main()"), QStringLiteral(":Execute Script"), 1, &trace);
        } else if (!stopped()) {
            thrown.happened = true;
            thrown.value =
                engine.newErrorObject(QJSValue::ReferenceError, QStringLiteral("main is not defined"));
            return thrown;
        }
    }
    thrown.happened = !trace.isEmpty() || result.isError();
    if (thrown.happened) {
        thrown.value = result;
        thrown.line = lineIn(trace);
    }
    return thrown;
}

// The scripting box's text for what the script threw. The reads may run the
// script's own code (a toString, a getter): the caller keeps the script under
// its watch meanwhile.
QString scriptErrorText(const Thrown& thrown) {
    int line = thrown.line;
    if (thrown.value.isError()) {
        // Where an Error says it was made.
        const QJSValue number = thrown.value.property(QStringLiteral("lineNumber"));
        if (number.isNumber() && number.toInt() > 0)
            line = number.toInt();
    }
    const QString text = thrown.value.toString();
    // The text may run to megabytes: the box shows a readable part.
    return literal::boxText(text, line > 0 ? QStringLiteral("Scripting error at line %1: ").arg(line)
                                           : QStringLiteral("Scripting error: "));
}

// A box's text as one monitor row shows it: its first line, cut.
QString rowText(const QString& text) {
    const QString first = literal::boxText(text).section(QLatin1Char('\n'), 0, 0);
    return first.size() < text.size() && !first.endsWith(QChar(0x2026)) ? first + QChar(0x2026) : first;
}

} // namespace

void Lumaroth::prepareScriptEngine() {
    // Scripts run each in an engine of its own: this one only shows that the
    // station can run them.
    LrScriptObject lr(*this);
    QJSEngine engine;
    QJSEngine::setObjectOwnership(&lr, QJSEngine::CppOwnership);
    engine.globalObject().setProperty(QStringLiteral("lr"), engine.newQObject(&lr));
    if (!engine.globalObject().property(QStringLiteral("lr")).isQObject()) {
        showMessage(
            this,
            QStringLiteral("Lumaroth requires that VBScript be available on this machine to run advanced "
                           "scripting features. The easiest way to ensure this, is to install the latest "
                           "version of Internet Explorer. Version 5.0 or above is adequate. Scripting will "
                           "not be available for this session"),
            QMessageBox::Information);
    }
}

void Lumaroth::executescriptbutton_Click() {
    // A press made while a script held the station waited unread; it would
    // run the same text, which holds the station again, one run after
    // another. It runs nothing (said once the presses are all in).
    if (m_heldPresses.turnsLeft > 0) {
        ++m_heldPresses.refused;
        return;
    }
    // One begun then and let go only now is one of them.
    if (m_heldPresses.pressBegan) {
        m_heldPresses.pressBegan = false;
        saySystem(QStringLiteral("Script not run: Execute Script was pressed while a script held Lumaroth"));
        return;
    }
    // The text as it reads at the press: a press while another script runs
    // runs this text later, whatever the box holds by then.
    runScript(m_text1->toPlainText());
}

void Lumaroth::executescriptbutton_Pressed() {
    if (m_heldPresses.turnsLeft > 0)
        m_heldPresses.pressBegan = true;
}

void Lumaroth::executescriptbutton_Released() {
    // After the click that this release may make, which looks at it.
    QMetaObject::invokeMethod(
        this, [this] { m_heldPresses.pressBegan = false; }, Qt::QueuedConnection);
}

void Lumaroth::refusePressesMadeDuringTheHold() {
    // What the window system holds for the station (the presses made during
    // the hold) is handed out within the next turns of the loop; each turn
    // posts the next, so the last comes after all of them.
    const bool running = m_heldPresses.turnsLeft > 0;
    m_heldPresses.turnsLeft = HeldPresses::kTurns;
    if (!running)
        QMetaObject::invokeMethod(this, &Lumaroth::heldPressesTurn, Qt::QueuedConnection);
}

void Lumaroth::refusePressesIfHeld() {
    if (m_scriptWatch.held() >= kHeld)
        refusePressesMadeDuringTheHold();
}

void Lumaroth::heldPressesTurn() {
    if (--m_heldPresses.turnsLeft > 0) {
        QMetaObject::invokeMethod(this, &Lumaroth::heldPressesTurn, Qt::QueuedConnection);
        return;
    }
    if (m_heldPresses.refused == 0)
        return;
    saySystem(m_heldPresses.refused == 1
                  ? QStringLiteral("Script not run: Execute Script was pressed while a script held Lumaroth")
                  : QStringLiteral(
                        "Script not run: Execute Script was pressed %1 times while a script held Lumaroth")
                        .arg(m_heldPresses.refused));
    m_heldPresses.refused = 0;
}

void Lumaroth::saySystem(const QString& comments) {
    m_station.monitor().MonitorAdditem(QStringLiteral("System"), QString(), QString(),
                                       packet::dateTimeText(m_station.clock().now()), comments, QString(),
                                       QString(), QString(), QString());
}

bool Lumaroth::closing() const {
    return m_shuttingDown || m_unloadPending || ProgramStart::stopRequested();
}

bool Lumaroth::runScript(const QString& code) {
    if (closing()) {
        m_station.AddDebug(QStringLiteral("Script not run: Lumaroth is closing"));
        return false;
    }
    if (m_scriptRunning) {
        // The running script may be waiting (lr.Waitfor) inside the engine:
        // the engine can be neither reset nor entered until it has left.
        m_scriptsWaiting.append(code);
        saySystem(QStringLiteral("Script waits for the script that is running"));
        return true;
    }
    return runScriptNow(code);
}

bool Lumaroth::scriptBoxMayShow(const QString& text) {
    // Boxes of others (a timer's, a button's during a wait) show as ever.
    if (m_scriptCalls.current() == ScriptAsking::kNobody)
        return true;
    // A script that calls in a loop would bring its box back at each answer,
    // and the box's own loop keeps the hold limit from ever stopping it.
    if (!m_scriptBoxes.shown) {
        m_scriptBoxes.shown = true;
        return true;
    }
    if (++m_scriptBoxes.held == 1)
        saySystem(QStringLiteral("Box not shown: a script run shows one box of its calls (\"%1\")")
                      .arg(rowText(text)));
    return false;
}

bool Lumaroth::runScriptNow(const QString& code) {
    m_scriptRunning = true;
    const ScriptAsking::Run run = ++m_lastScriptRun;
    m_scriptRun = run;
    m_scriptBoxes = {};
    const MessageGate othersGate =
        setMessageGate([this](const QString& text, const QString&) { return scriptBoxMayShow(text); });
    // Each run has an engine and an lr of its own, gone once it has ended:
    // nothing of one run (its code, its connections to lr, what it left for
    // later, its memory) reaches the next.
    m_lr = std::make_unique<LrScriptObject>(*this);
    m_script = std::make_unique<QJSEngine>();
    QJSEngine::setObjectOwnership(m_lr.get(), QJSEngine::CppOwnership);
    m_script->globalObject().setProperty(QStringLiteral("lr"), m_script->newQObject(m_lr.get()));
    const auto stopped = [this] { return m_scriptWatch.stopped(); };
    QString error;
    m_scriptWatch.begin(m_script.get());
    {
        const Thrown thrown = runMain(*m_script, code, stopped);
        // The error's text is read while the watch is on: reading it may run
        // the script's own code, which a stop or the limits must end too.
        if (thrown.happened && !stopped())
            error = scriptErrorText(thrown);
    }
    // Presses made while main() held the station wait in the window system,
    // and a wait of the later code would hand them out.
    refusePressesIfHeld();
    if (!stopped())
        ScriptLaterCode::run(stopped);
    refusePressesIfHeld();
    // Whatever stops the engine from now on is not the script's doing.
    const ScriptWatch::Stop stop = m_scriptWatch.end();
    if (stop != ScriptWatch::Stop::None)
        error.clear();
    m_scriptRun = ScriptAsking::kNobody;
    setMessageGate(othersGate);
    // No code of the engine runs any more: what a stopped script left for
    // later goes with it.
    endScriptEngine();
    switch (stop) {
    case ScriptWatch::Stop::Closing:
        m_station.AddDebug(QStringLiteral("Script stopped: Lumaroth is closing"));
        break;
    case ScriptWatch::Stop::HeldTooLong:
        // Said on the monitor, not in the scripting error box: a station
        // nobody watches would wait on that box once more.
        saySystem(QStringLiteral("Script stopped: it kept Lumaroth busy for %1 s without a wait")
                      .arg(QString::number(double(m_scriptWatch.holdLimit().count()) / 1000.0)));
        refusePressesMadeDuringTheHold();
        break;
    case ScriptWatch::Stop::TooMuchMemory:
        saySystem(QStringLiteral("Script stopped: it took more than %1 MB of memory")
                      .arg(m_scriptWatch.memoryLimit() >> 20));
        break;
    case ScriptWatch::Stop::None:
        if (!error.isEmpty())
            showMessage(this, error, QMessageBox::Information, QMessageBox::Ok,
                        QStringLiteral("Lumaroth Scripting"));
        break;
    }
    if (m_scriptBoxes.held > 1)
        saySystem(QStringLiteral("%1 boxes of the script's calls not shown: a script run shows one")
                      .arg(m_scriptBoxes.held));
    sayWhatAScriptWasRefused(run);
    if (stop != ScriptWatch::Stop::None)
        dropWhatAScriptAsked(run);
    if (m_scriptWatch.ranOnAfterStop() >= ScriptWatch::kLongStep)
        saySystem(
            QStringLiteral("Script stopped %1 s after it was asked to: one long step of it (a built-in over "
                           "many items, or a call into lr) cannot be cut short")
                .arg(QString::number(double(m_scriptWatch.ranOnAfterStop().count()) / 1000.0, 'f', 1)));
    m_scriptRunning = false;
    // The next script starts on a turn of its own, once the handler that ran
    // this one (a click, perhaps) has ended and what waited for the loop
    // meanwhile (a node's report, a button) has run.
    if (!m_scriptsWaiting.isEmpty())
        QTimer::singleShot(kNextScriptAfterMs, this, &Lumaroth::runNextScript);
    return stop == ScriptWatch::Stop::None && error.isEmpty();
}

void Lumaroth::endScriptEngine() {
    // What the script connected to lr's own signals (lr.destroyed.connect)
    // would run when lr goes.
    QObject::disconnect(m_lr.get(), nullptr, nullptr, nullptr);
    m_script.reset();
    m_lr.reset();
    m_scriptWatch.releaseMemory();
}

void Lumaroth::dropWhatAScriptAsked(ScriptAsking::Run run) {
    // What a stopped script queued is no one's wish any more: a script that
    // queued runs or messages without end would have them go on for hours,
    // and a stop's goodbye would wait behind them. That covers the work of
    // the runs it asked for, which carry its mark: their messages, e-mails
    // and sub-runs, and the runs themselves. What others queued meanwhile
    // stays, in its order.
    MacroRuntime& runtime = m_services.runtime();
    NetLink& net = m_services.net();
    const qsizetype running = runtime.cancelAskedBy(run);
    const qsizetype runs = runtime.dropAskedBy(run) + running;
    const qsizetype messages = net.outbox().dropAskedBy(run);
    const qsizetype mails = m_services.dropMailAskedBy ? m_services.dropMailAskedBy(run) : 0;
    const qsizetype lines = net.inbox().dropAskedBy(run);
    const QString why = QStringLiteral(" dropped: the script was stopped");
    sayCounted(runs, "macro run", "macro runs", why);
    sayCounted(messages, "network message", "network messages", why);
    sayCounted(mails, "e-mail", "e-mails", why);
    sayCounted(lines, "received line", "received lines", why);
}

void Lumaroth::sayWhatAScriptWasRefused(ScriptAsking::Run run) {
    MacroRuntime& runtime = m_services.runtime();
    NetLink& net = m_services.net();
    const auto had = [](qsizetype most) { return QStringLiteral(": the script had %1 waiting").arg(most); };
    sayCounted(runtime.takeRefused(run), "macro run", "macro runs",
               QStringLiteral(" not queued") + had(MacroRuntime::kMaxRunsWaitingPerScriptRun));
    sayCounted(net.outbox().takeRefused(run), "network message", "network messages",
               QStringLiteral(" not queued") + had(CommsOutbox::kMaxWaitingPerScriptRun));
    if (m_services.takeMailRefused)
        sayCounted(m_services.takeMailRefused(run), "e-mail", "e-mails",
                   QStringLiteral(" not sent") + had(mailkeys::kMaxWaitingPerScriptRun));
    sayCounted(net.inbox().takeRefused(run), "received line", "received lines",
               QStringLiteral(" not taken in") + had(RS232Inbox::kMaxWaitingPerScriptRun));
}

void Lumaroth::sayCounted(qsizetype n, const char* one, const char* many, const QString& what) {
    if (n > 0)
        saySystem(QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many) + what);
}

void Lumaroth::runNextScript() {
    if (m_scriptRunning || m_scriptsWaiting.isEmpty())
        return;
    if (closing()) {
        stopScripts();
        return;
    }
    runScriptNow(m_scriptsWaiting.takeFirst());
}

void Lumaroth::stopScripts() {
    if (!m_scriptsWaiting.isEmpty()) {
        m_station.AddDebug(QStringLiteral("%1 script(s) waiting to run dropped: Lumaroth is closing")
                               .arg(m_scriptsWaiting.size()));
        m_scriptsWaiting.clear();
    }
    // Whatever the script would do after its wait is not done: the engine
    // ends it as soon as the wait returns, and what it left for later does
    // not run.
    m_scriptWatch.interrupt(ScriptWatch::Stop::Closing);
}
