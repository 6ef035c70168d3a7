/*
 * Builds the link, scans, decoder, macro run-time and watchdog of one station, ties them together
 * with signals, and hands out the windows that work on them. What the decoder finds flows through
 * these connections into the macro run-time and the open forms. Getters create a window on demand
 * and keep it in a QPointer, so one that deleted itself reads as null and the next call builds a
 * new one. A right click on a button travels through editButton to the assignment form. Hooks are
 * looked up when they are needed, so they can be filled after construction.
 */
#include "controls/StationServices.h"

#include "controls/AreaNameForm.h"
#include "controls/ButtonAssignmentForm.h"
#include "controls/ButtonPanel.h"
#include "controls/CustomCodeForm.h"
#include "controls/EventsForm.h"
#include "controls/PresetForm.h"

#include "core/Station.h"
#include "core/ui/WindowFit.h"
#include "macros/runtime/MacroServices.h"
#include "macros/runtime/ThreadsForm.h"
#include "netlink/DirectControlForm.h"

namespace {

// Hands the macro run-time's e-mail steps to the station's emailthis hook.
class HookMailer : public MacroMailer {
public:
    explicit HookMailer(StationServices& services) : m_services(services) {}
    // Goes through sendEmail rather than the hook itself, so a macro step gets a reason even when
    // no hook is set.
    bool emailthis(const QString& email, const QString& macro, QString* error) override {
        return m_services.sendEmail(email, macro, error);
    }

private:
    StationServices& m_services;
};

} // namespace

// Members are built in the header's order, which the arguments rely on: the scans take the link,
// the decoder takes both. HookMailer only stores its reference, so *this can be passed before the
// body has run.
StationServices::StationServices(Station& station, QObject* parent)
    : QObject(parent), m_station(station), m_net(station), m_scans(station, m_net),
      m_decoder(station, m_net, m_scans), m_runtime(station, m_net), m_watchdog(station, m_net.server()),
      m_mailer(std::make_unique<HookMailer>(*this)) {
    m_runtime.setMailer(m_mailer.get());
    // Events seen on the network start their macros.
    connect(&m_decoder, &InboxDecoder::macroRequested, &m_runtime, &MacroRuntime::RunEventMacro);
    // A server's area report is applied like a preset message of the network.
    connect(&m_net.server(), &ServerLink::areaReportReceived, &m_decoder,
            &InboxDecoder::applyServerAreaReport);
    // The monitor's two queue lengths.
    Monitor& monitor = m_station.monitor();
    connect(&m_net, &NetLink::queueLengthShown, &monitor, &Monitor::setQueueLength);
    monitor.setInboxLengthSource([this] { return m_net.inbox().count(); });
    connect(&m_station.timers().CheckforEventsTimer, &QTimer::timeout, this, [this] {
        if (checkforEvents)
            checkforEvents();
    });
}

StationServices::~StationServices() {
    // Members die in reverse order, so m_mailer goes before m_runtime, which must not keep the
    // pointer.
    m_runtime.setMailer(nullptr);
    // The monitor belongs to the station and lives on; its lambda would read m_net after the link
    // is gone.
    m_station.monitor().setInboxLengthSource({});
    // The windows go while the link and decoder they were given still exist; data() is null for
    // one already gone, and deleting null does nothing.
    delete m_directControl.data();
    delete m_customCodes.data();
    delete m_areaNames.data();
    delete m_presetForm.data();
    delete m_events.data();
    delete m_buttonAssignment.data();
}

DirectControlForm* StationServices::directControlForm() {
    if (!m_directControl) {
        m_directControl = new DirectControlForm(m_station, m_net);
        connect(m_directControl, &DirectControlForm::macroRequested, &m_runtime, &MacroRuntime::RunMacro);
        connect(m_directControl, &DirectControlForm::showThreadsFormRequested, this,
                [this] { WindowFit::showOver(m_runtime.threadsForm(), m_directControl); });
    }
    return m_directControl;
}

CustomCodeForm* StationServices::customCodeForm() {
    if (!m_customCodes) {
        m_customCodes = new CustomCodeForm(m_station, m_net);
        m_customCodes->setAttribute(Qt::WA_DeleteOnClose);
        // With the form as receiver, Qt drops the connection when closing deletes it, so reopening
        // does not add up connections.
        connect(&m_decoder, &InboxDecoder::customCodeHeard, m_customCodes.data(),
                &CustomCodeForm::captureHeard);
    }
    return m_customCodes;
}

AreaNameForm* StationServices::areaNameForm() {
    if (!m_areaNames) {
        m_areaNames = new AreaNameForm(m_station);
        // deleteLater lets the dialog's own closing code return before the object is destroyed.
        connect(m_areaNames.data(), &QDialog::finished, m_areaNames.data(), &QObject::deleteLater);
        m_areaNames->generateAreaPresetMacros = [this] {
            if (GenerateAreaPresetMacros)
                GenerateAreaPresetMacros();
        };
    }
    return m_areaNames;
}

PresetForm* StationServices::presetForm() {
    if (!m_presetForm) {
        m_presetForm = new PresetForm(m_station, m_net);
        connect(&m_decoder, &InboxDecoder::channelLevelChanged, m_presetForm.data(),
                &PresetForm::channelLevelChanged);
        connect(&m_decoder, &InboxDecoder::presetChanged, m_presetForm.data(), &PresetForm::presetReported);
    }
    return m_presetForm;
}

EventsForm* StationServices::eventsForm() {
    if (!m_events) {
        m_events = new EventsForm(m_station);
        m_events->setAttribute(Qt::WA_DeleteOnClose);
    }
    return m_events;
}

ButtonAssignmentForm* StationServices::buttonAssignmentForm() {
    if (!m_buttonAssignment) {
        m_buttonAssignment = new ButtonAssignmentForm(m_station);
        m_buttonAssignment->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Passed on every call, because m_panel turns null once its panel is deleted.
    m_buttonAssignment->setPanel(m_panel);
    return m_buttonAssignment;
}

void StationServices::attachButtonPanel(ButtonPanel& panel) {
    m_panel = &panel;
    // A panel of the main window already routes its right clicks through the
    // window's hook; a panel on its own comes straight here.
    if (!panel.editButton)
        panel.editButton = [this](const ButtonAssignmentRequest& request) { editButton(request); };
    if (m_buttonAssignment)
        m_buttonAssignment->setPanel(&panel);
}

void StationServices::editButton(const ButtonAssignmentRequest& request) {
    ButtonAssignmentForm* form = buttonAssignmentForm();
    // Owned by the panel's window, which it stays in front of.
    if (m_panel && form->parentWidget() != m_panel->window()) {
        // setParent resets the window flags and hides the form, so Qt::Dialog is given again to
        // keep it a window of its own, and show() follows below. The panel's window now owns the
        // form and may delete it first.
        form->setParent(m_panel->window(), Qt::Dialog);
        form->setModal(true);
    }
    form->setButton(request.index, request.macroName, request.hidden, request.label);
    form->show();
    form->raise();
    form->activateWindow();
}

// Tests the pointers instead of calling the getters, which would create the editors.
void StationServices::updateRuleEditors() {
    if (m_buttonAssignment)
        m_buttonAssignment->UpdateControls();
    if (m_events)
        m_events->UpdateControls();
}

// `error` must not be null, as it is written without a test. When the result is false it holds a
// text: the hook's own reason, or a stock one if that is empty.
bool StationServices::sendEmail(const QString& email, const QString& macro, QString* error) {
    if (!emailthis) {
        *error = QStringLiteral("no mail system is set up");
        return false;
    }
    if (emailthis(email, macro, error))
        return true;
    if (error->isEmpty())
        *error = QStringLiteral("the mail system gave no reason");
    return false;
}
