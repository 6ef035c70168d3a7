#include "controls/Lumaroth.h"

#include "controls/LrScriptObject.h"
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
    runScript(m_text1->toPlainText());
}

bool Lumaroth::runScript(const QString& code) {
    // Each run starts from a fresh engine: code of earlier runs is gone.
    m_script = std::make_unique<QJSEngine>();
    if (!m_lr)
        m_lr = std::make_unique<LrScriptObject>(*this);
    QJSEngine::setObjectOwnership(m_lr.get(), QJSEngine::CppOwnership);
    m_script->globalObject().setProperty(QStringLiteral("lr"), m_script->newQObject(m_lr.get()));
    QJSValue result = m_script->evaluate(code, QStringLiteral("script"));
    if (!result.isError()) {
        QJSValue mainFunction = m_script->globalObject().property(QStringLiteral("main"));
        if (mainFunction.isCallable())
            result = mainFunction.call();
        else
            result = m_script->evaluate(QStringLiteral("throw new ReferenceError('main is not defined')"));
    }
    if (result.isError()) {
        showMessage(this,
                    QStringLiteral("Scripting Error ") +
                        result.property(QStringLiteral("lineNumber")).toString() + QStringLiteral(":   ") +
                        result.toString(),
                    QMessageBox::Information, QMessageBox::Ok, QStringLiteral("Lumaroth Scripting"));
        return false;
    }
    return true;
}
