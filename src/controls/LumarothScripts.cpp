#include "controls/Lumaroth.h"

#include "controls/LrScriptObject.h"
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

// The operator's scripts: the script box and the engine in which `lr` is the station.

void Lumaroth::prepareScriptEngine() {
    m_lr = std::make_unique<LrScriptObject>(*this);
    m_script = std::make_unique<QJSEngine>();
    QJSEngine::setObjectOwnership(m_lr.get(), QJSEngine::CppOwnership);
    m_script->globalObject().setProperty(QStringLiteral("lr"), m_script->newQObject(m_lr.get()));
    if (!m_script->globalObject().property(QStringLiteral("lr")).isQObject()) {
        showMessage(
            this,
            QStringLiteral("Lumaroth requires that VBScript be available on this machine to run advanced "
                           "scripting features. The easiest way to ensure this, is to install the latest "
                           "version of Internet Explorer. Version 5.0 or above is adequate. Scripting will "
                           "not be available for this session"),
            QMessageBox::Information);
        m_script.reset();
    }
}

void Lumaroth::executescriptbutton_Click() {
    // A press made while a script held the station waited unread; had the
    // script to be stopped, the press would run the same text, which holds the
    // station again. It runs nothing (said once the presses are all in).
    if (m_heldPresses.turnsLeft > 0) {
        ++m_heldPresses.refused;
        return;
    }
    // The text as it reads at the press: a press while another script runs
    // runs this text later, whatever the box holds by then.
    runScript(m_text1->toPlainText());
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

namespace {

// The scripting box's text for an error the script raised. Both reads may run
// the script's own code (a toString, a getter): the caller keeps the script
// under its watch meanwhile.
QString scriptErrorText(const QJSValue& error) {
    const QString line = error.property(QStringLiteral("lineNumber")).toString();
    const QString text = error.toString();
    // Either may run to megabytes: the box shows a readable part.
    return literal::boxText(QStringLiteral("Scripting Error ") + line + QStringLiteral(":   ") + text);
}

} // namespace

bool Lumaroth::runScriptNow(const QString& code) {
    m_scriptRunning = true;
    const ScriptAsking::Run run = ++m_lastScriptRun;
    m_scriptRun = run;
    // Each run starts from a fresh engine: code of earlier runs is gone.
    m_script = std::make_unique<QJSEngine>();
    if (!m_lr)
        m_lr = std::make_unique<LrScriptObject>(*this);
    QJSEngine::setObjectOwnership(m_lr.get(), QJSEngine::CppOwnership);
    m_script->globalObject().setProperty(QStringLiteral("lr"), m_script->newQObject(m_lr.get()));
    QString error;
    ScriptWatch::Stop stop = ScriptWatch::Stop::None;
    {
        m_scriptWatch.begin(m_script.get());
        QJSValue result = m_script->evaluate(code, QStringLiteral("script"));
        if (!result.isError()) {
            QJSValue mainFunction = m_script->globalObject().property(QStringLiteral("main"));
            if (mainFunction.isCallable())
                result = mainFunction.call();
            else
                result =
                    m_script->evaluate(QStringLiteral("throw new ReferenceError('main is not defined')"));
        }
        // The error's text is read while the watch is on: reading it may run
        // the script's own code, which a stop or the hold limit must end too.
        if (result.isError() && !m_scriptWatch.stopped())
            error = scriptErrorText(result);
        // Whatever stops the engine from now on is not the script's doing.
        stop = m_scriptWatch.end();
        if (stop != ScriptWatch::Stop::None)
            error.clear();
    }
    m_scriptRun = ScriptAsking::kNobody;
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
    case ScriptWatch::Stop::None:
        if (!error.isEmpty())
            showMessage(this, error, QMessageBox::Information, QMessageBox::Ok,
                        QStringLiteral("Lumaroth Scripting"));
        break;
    }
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
    // this one (a click, perhaps) has ended.
    if (!m_scriptsWaiting.isEmpty())
        QMetaObject::invokeMethod(this, &Lumaroth::runNextScript, Qt::QueuedConnection);
    return stop == ScriptWatch::Stop::None && error.isEmpty();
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
    // ends it as soon as the wait returns.
    m_scriptWatch.interrupt(ScriptWatch::Stop::Closing);
}
