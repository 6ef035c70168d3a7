#pragma once

#include "macros/runtime/MacroRuntime.h"
#include "netlink/InboxDecoder.h"
#include "netlink/NetLink.h"
#include "netlink/NetworkScans.h"
#include "netlink/WatchdogPulses.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class Station;
class DirectControlForm;
class CustomCodeForm;
class AreaNameForm;
class PresetForm;
class EventsForm;
class ButtonAssignmentForm;
class ButtonPanel;
struct ButtonAssignmentRequest;
class MacroMailer;

// The services of one running station above its core, wired to each other:
// the network link, the decoder and scans, the macro run-time and the
// watchdog. Subsystems that sit beside the main window (the scheduler, the
// external links) reach in through the hooks, which the composition fills.
class StationServices : public QObject {
    Q_OBJECT
public:
    explicit StationServices(Station& station, QObject* parent = nullptr);
    ~StationServices() override;

    Station& station() { return m_station; }
    NetLink& net() { return m_net; }
    ServerLink& server() { return m_net.server(); }
    NetworkScans& scans() { return m_scans; }
    InboxDecoder& decoder() { return m_decoder; }
    MacroRuntime& runtime() { return m_runtime; }
    WatchdogPulses& watchdog() { return m_watchdog; }

    // The direct control window, created on first use.
    DirectControlForm* directControlForm();
    // The custom-code window, created on first use; closing it ends it, and
    // while it exists it hears every decoded message.
    CustomCodeForm* customCodeForm();
    bool hasCustomCodeForm() const { return !m_customCodes.isNull(); }
    // The naming window, created on first use; closing it ends it.
    AreaNameForm* areaNameForm();
    // The preset and channel-level editor, created on first use; it lives as
    // long as the station, closing only hides it.
    PresetForm* presetForm();
    // The events editor, created on first use (hidden); closing it ends it.
    EventsForm* eventsForm();
    // The button assignment editor, created on first use (hidden); closing it
    // ends it. It edits the buttons of the panel given to attachButtonPanel.
    ButtonAssignmentForm* buttonAssignmentForm();
    // The main window's panel: its right click opens the button assignment
    // editor for the clicked button.
    void attachButtonPanel(ButtonPanel& panel);
    // Loads the editor with the clicked button's values and shows it modal.
    void editButton(const ButtonAssignmentRequest& request);
    // After the macros changed: the rule editors that are loaded refill their
    // macro lists (one loaded later fills them on its own load).
    void updateRuleEditors();

    // Entry points of the subsystems beside the main window. Each may be
    // empty while that subsystem is not part of the station.
    std::function<void()> RunDueSchedules;
    // The scheduler's tick on CheckforEventsTimer.
    std::function<void()> checkforEvents;
    std::function<void()> registerReminders;
    std::function<void()> showSmsWindow;
    // Sends a stored e-mail by its name for a macro (empty when none asked),
    // which a failure found later names; false with the reason when it
    // cannot. Macro e-mail steps and the script's lr.emailthis both go through it.
    std::function<bool(const QString& email, const QString& macro, QString* error)> emailthis;
    // The station ends: the mail says every e-mail still waiting as not
    // sent, while the monitor still writes, and lets them go.
    std::function<void()> endMail;
    // A script run is stopped: the mail drops the e-mails it (or a run it
    // asked for) has waiting, not the one on the wire; returns how many.
    std::function<qsizetype(ScriptAsking::Run)> dropMailAskedBy;
    // How many e-mails a script run asked for past mailkeys::kMaxWaitingPerScriptRun;
    // forgets them.
    std::function<qsizetype(ScriptAsking::Run)> takeMailRefused;
    // The macro editor's generator of the one-step system macros of named
    // area/preset pairs, which the naming window offers.
    std::function<void()> GenerateAreaPresetMacros;
    // The one road of a stored e-mail: the emailthis hook, or the reason why
    // there is none.
    bool sendEmail(const QString& email, const QString& macro, QString* error);

private:
    Station& m_station;
    NetLink m_net;
    NetworkScans m_scans;
    InboxDecoder m_decoder;
    MacroRuntime m_runtime;
    WatchdogPulses m_watchdog;
    std::unique_ptr<MacroMailer> m_mailer;
    QPointer<DirectControlForm> m_directControl;
    QPointer<CustomCodeForm> m_customCodes;
    QPointer<AreaNameForm> m_areaNames;
    QPointer<PresetForm> m_presetForm;
    QPointer<EventsForm> m_events;
    QPointer<ButtonAssignmentForm> m_buttonAssignment;
    QPointer<ButtonPanel> m_panel;
};
