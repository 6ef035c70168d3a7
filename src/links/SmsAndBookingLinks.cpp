/*
 * Creates the gateway and booking windows on demand and gives each a set of hooks through which it
 * reaches the net link, the macro runtime and this object. The windows are held by guarded
 * pointers that go null when a window is deleted, so the next request builds a new one. Once the
 * gateway reports that the user stopped it, showSmsWindow does nothing for the rest of this
 * object's life.
 */
#include "links/SmsAndBookingLinks.h"

#include "core/Station.h"
#include "links/DocketryInterfaceForm.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/NetLink.h"
#include "netlink/NetSenders.h"

#include <QApplication>

SmsAndBookingLinks::SmsAndBookingLinks(Station& station, NetLink& net, MacroRuntime& runtime, QObject* parent)
    : QObject(parent), m_station(station), m_net(net), m_runtime(runtime) {}

SmsAndBookingLinks::~SmsAndBookingLinks() {
    // The hooks capture this object, so the windows must go first; deleting a null pointer does
    // nothing.
    delete m_gprs.data();
    delete m_docketry.data();
}

DocketryInterfaceForm* SmsAndBookingLinks::docketryForm() {
    if (!m_docketry) {
        DocketryInterfaceForm::Hooks hooks;
        hooks.goAreaPreset = [this](int area, int preset) { GoAreaPreset(m_net, area, preset); };
        hooks.sendChannelAtLevel = [this](int area, int channel, int level, int fade) {
            SendChannelAtLevel(m_net, area, channel, level, fade);
        };
        hooks.beep = [] { QApplication::beep(); };
        // Looked up at each call, so setProgramClosing may come after the window is made; until
        // then the answer is false.
        hooks.programClosing = [this] { return m_programClosing && m_programClosing(); };
        m_docketry = new DocketryInterfaceForm(m_station, hooks);
    }
    return m_docketry;
}

void SmsAndBookingLinks::loadBookingLink() {
    bool ok = false;
    if (m_station.userSettings().number(QStringLiteral("DocketryEnabled"), 0, &ok) == 1 && ok)
        docketryForm()->show();
}

GprsTimings& SmsAndBookingLinks::defaultGprsTimings() {
    static GprsTimings timings;
    return timings;
}

void SmsAndBookingLinks::showSmsWindow() {
    if (m_smsStopped)
        return;
    if (!m_gprs) {
        GPRSForm::Hooks hooks;
        hooks.goAreaPreset = [this](int area, int preset) { GoAreaPreset(m_net, area, preset); };
        hooks.runMacro = [this](const QString& macro) { m_runtime.RunMacro(macro); };
        hooks.programClosing = [this] { return m_programClosing && m_programClosing(); };
        m_gprs = new GPRSForm(m_station, hooks, defaultGprsTimings());
        m_gprs->setAttribute(Qt::WA_DeleteOnClose);
        // Connected before Form_Load, so that a stop during the modem search is recorded too.
        connect(m_gprs, &GPRSForm::stoppedByUser, this, [this] { m_smsStopped = true; });
        m_gprs->Form_Load();
    }
    // The search and the set-up wait with the event loop running: a shutdown
    // meanwhile closes and deletes the window.
    if (!m_gprs)
        return;
    m_gprs->show();
    m_gprs->Form_Activate();
}
