/*
 * Creates the two roll-call windows on demand and passes macro starts and version replies on to
 * the run window. Both windows are held through QPointers, so one that has been deleted reads as
 * null and is built anew at the next request. The run window's hooks call back into this object's
 * runHooks.
 */
#include "devices/RollCalls.h"

RollCalls::RollCalls(Station& station, QObject* parent) : QObject(parent), m_station(station) {}

// The windows' callbacks capture this object, so the windows go first. A window already gone
// leaves a null pointer, and deleting null does nothing.
RollCalls::~RollCalls() {
    delete m_rollCallForm.data();
    delete m_progressForm.data();
}

RollCallForm* RollCalls::rollCallForm(QWidget* owner) {
    if (m_rollCallForm.isNull())
        m_rollCallForm = new RollCallForm(
            m_station,
            [this](QWidget* parent, std::function<void(const QString&)> chosen) {
                if (pickRecipient)
                    pickRecipient(parent, std::move(chosen));
            },
            owner);
    return m_rollCallForm.data();
}

RollCallProgressForm* RollCalls::rollCallProgressForm() {
    // A run that has ended is on its way out; the next roll call starts a new one.
    if (!m_progressForm.isNull() && m_progressForm->ended())
        m_progressForm = nullptr;
    if (m_progressForm.isNull()) {
        // The hooks are read at each use, so a run sees the ones filled later.
        RollCallRunHooks hooks;
        hooks.sendCustomCode = [this](const QString& text) {
            return runHooks.sendCustomCode ? runHooks.sendCustomCode(text) : false;
        };
        hooks.sendMail = [this](const QString& to, const QString& subject, const QString& file,
                                QString* error) {
            if (!runHooks.sendMail) {
                if (error)
                    *error = QStringLiteral("mail is not available");
                return false;
            }
            return runHooks.sendMail(to, subject, file, error);
        };
        hooks.runMacro = [this](const QString& macro) {
            if (runHooks.runMacro)
                runHooks.runMacro(macro);
        };
        m_progressForm = new RollCallProgressForm(m_station, std::move(hooks));
    }
    return m_progressForm.data();
}

// The window is shown even when the start fails; the caller gets the result and the error text.
bool RollCalls::RollCall(const QString& rollCallName, QString* error) {
    RollCallProgressForm* form = rollCallProgressForm();
    const bool ok = form->RollCall(rollCallName, error);
    form->show();
    return ok;
}

// A reply may create the run window, but show() is called only in RollCall().
void RollCalls::Response(int device, int box, int versionHigh, int versionLow) {
    rollCallProgressForm()->Response(device, box, versionHigh, versionLow);
}
