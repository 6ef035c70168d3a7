/*
 * Creates the device subsystem on the station's shared services and connects it to mail, macros,
 * incoming replies and the main window's menu hooks. Roll calls are the busiest part: they send
 * through the net link, take their answers from the inbox decoder, and can run macros, while the
 * macro runtime in turn holds a pointer to them. The configuration's two lamp buttons are wired by
 * separate functions, as they need a Configuration as well.
 */
#include "app/DevicesWiring.h"

#include "config/Configuration.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/ui/WindowFit.h"
#include "devices/Devices.h"
#include "devices/LampTypeForm.h"
#include "devices/Lamps.h"
#include "devices/LampsOnChannelsForm.h"
#include "devices/LightBoxes.h"
#include "devices/RollCalls.h"
#include "devices/SensorForm.h"
#include "devices/Sensors.h"
#include "links/MailSystem.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/InboxDecoder.h"
#include "netlink/NetSenders.h"

#include <QWidget>

std::unique_ptr<Devices> wireDevices(Station& station, StationServices& services, MailSystem* mail,
                                     Lumaroth& window) {
    auto devices = std::make_unique<Devices>(station, services.net(), services.scans(), services.decoder());
    RollCalls* r = &devices->rollCalls();
    // Without a mail system both mail hooks stay unset.
    if (mail) {
        r->pickRecipient = [mail](QWidget* parent, std::function<void(const QString&)> chosen) {
            mail->pickRecipient(parent, std::move(chosen));
        };
        r->runHooks.sendMail = [mail](const QString& to, const QString& subject, const QString& file,
                                      QString* error) {
            // The message body is empty; the report travels as the file, and the subject is
            // repeated in the text after it.
            return mail->sendMessage(to, subject, QString(), file,
                                     QStringLiteral("RollCall report: ") + subject, error);
        };
    }
    // Copies the address of the net link, so the hook does not depend on the services reference
    // itself.
    r->runHooks.sendCustomCode = [net = &services.net()](const QString& text) {
        return SendCustomCode(*net, text);
    };
    MacroRuntime* runtime = &services.runtime();
    r->runHooks.runMacro = [runtime](const QString& macro) { runtime->RunMacro(macro); };
    runtime->setRollCall(r);
    // The runtime must not keep a pointer to destroyed roll calls. With the runtime as context, Qt
    // drops this connection if the runtime goes first.
    QObject::connect(r, &QObject::destroyed, runtime, [runtime] { runtime->setRollCall(nullptr); });
    QObject::connect(&services.decoder(), &InboxDecoder::rollCallResponse, r, &RollCalls::Response);
    window.hooks.RollCallForm = [r]() -> QWidget* { return r->rollCallForm(); };
    window.hooks.StrandelLightBoxForm = [l = &devices->lightBoxes(), w = &window]() -> QWidget* {
        return l->strandelLightBoxForm(w);
    };
    window.hooks.EnergyUsageForm = [l = &devices->lamps()]() -> QWidget* { return l->energyUsageForm(); };
    window.hooks.SensorForm = [s = &devices->sensors()]() -> QWidget* { return s->sensorForm(); };
    return devices;
}

// The owner is captured as a plain pointer and used at each click, so it must live as long as the
// buttons can be pressed.
void wireDevicesToConfiguration(Configuration& configuration, Devices& devices, QWidget* owner) {
    wireLampTypesButton(configuration, devices.lamps(), owner);
    wireLampsOnChannelsButton(configuration, devices.lamps(), owner);
}

// The form is asked for at the click, not now, so wiring alone opens nothing.
void wireLampTypesButton(Configuration& configuration, Lamps& lamps, QWidget* owner) {
    configuration.hooks().showLampTypes = [&lamps, owner] {
        WindowFit::showOver(lamps.lampTypeForm(owner), owner);
    };
}

void wireLampsOnChannelsButton(Configuration& configuration, Lamps& lamps, QWidget* owner) {
    configuration.hooks().showLampsOnChannels = [&lamps, owner] {
        WindowFit::showOver(lamps.lampsOnChannelsForm(owner), owner);
    };
}
