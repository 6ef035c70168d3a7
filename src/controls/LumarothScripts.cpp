#include "controls/Lumaroth.h"

#include "controls/LrScriptObject.h"
#include "core/Packet.h"
#include "core/ProgramStart.h"
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"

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
    // The text as it reads at the press: a press while another script runs
    // runs this text later, whatever the box holds by then.
    runScript(m_text1->toPlainText());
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
        m_station.monitor().MonitorAdditem(QStringLiteral("System"), QString(), QString(),
                                           packet::dateTimeText(m_station.clock().now()),
                                           QStringLiteral("Script waits for the script that is running"),
                                           QString(), QString(), QString(), QString());
        return true;
    }
    return runScriptNow(code);
}

bool Lumaroth::runScriptNow(const QString& code) {
    m_scriptRunning = true;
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
        // Before anything else runs on the engine: whatever stops it from now
        // on is not the script's doing.
        stop = m_scriptWatch.end();
        // The values of the engine go before anything can reset it.
        if (result.isError() && stop == ScriptWatch::Stop::None)
            error = QStringLiteral("Scripting Error ") +
                    result.property(QStringLiteral("lineNumber")).toString() + QStringLiteral(":   ") +
                    result.toString();
    }
    switch (stop) {
    case ScriptWatch::Stop::Closing:
        m_station.AddDebug(QStringLiteral("Script stopped: Lumaroth is closing"));
        break;
    case ScriptWatch::Stop::HeldTooLong:
        // Said on the monitor, not in the scripting error box: a station
        // nobody watches would wait on that box once more.
        m_station.monitor().MonitorAdditem(
            QStringLiteral("System"), QString(), QString(), packet::dateTimeText(m_station.clock().now()),
            QStringLiteral("Script stopped: it kept Lumaroth busy for %1 s without a wait")
                .arg(QString::number(double(m_scriptWatch.holdLimit().count()) / 1000.0)),
            QString(), QString(), QString(), QString());
        break;
    case ScriptWatch::Stop::None:
        if (!error.isEmpty())
            showMessage(this, error, QMessageBox::Information, QMessageBox::Ok,
                        QStringLiteral("Lumaroth Scripting"));
        break;
    }
    m_scriptRunning = false;
    // The next script starts on a turn of its own, once the handler that ran
    // this one (a click, perhaps) has ended.
    if (!m_scriptsWaiting.isEmpty())
        QMetaObject::invokeMethod(this, &Lumaroth::runNextScript, Qt::QueuedConnection);
    return stop == ScriptWatch::Stop::None && error.isEmpty();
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
