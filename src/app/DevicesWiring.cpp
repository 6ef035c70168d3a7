#include "app/DevicesWiring.h"

#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "devices/Lamps.h"
#include "devices/LightBoxes.h"
#include "devices/RollCalls.h"
#include "links/MailSystem.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/InboxDecoder.h"
#include "netlink/NetSenders.h"

DeviceWindows::DeviceWindows() = default;
DeviceWindows::~DeviceWindows() {
    // The light boxes and lamps first: their windows are owned by the main window.
    lamps.reset();
    lightBoxes.reset();
    rollCalls.reset();
}

std::unique_ptr<DeviceWindows> wireDevices(Station& station, StationServices& services, MailSystem* mail,
                                           Lumaroth& window) {
    auto rollCalls = std::make_unique<RollCalls>(station);
    RollCalls* r = rollCalls.get();
    if (mail) {
        r->pickRecipient = [mail](QWidget* parent, std::function<void(const QString&)> chosen) {
            mail->pickRecipient(parent, std::move(chosen));
        };
        r->runHooks.sendMail = [mail](const QString& to, const QString& subject, const QString& file,
                                      QString* error) {
            return mail->sendMessage(to, subject, QString(), file,
                                     QStringLiteral("RollCall report: ") + subject, error);
        };
    }
    r->runHooks.sendCustomCode = [net = &services.net()](const QString& text) {
        return SendCustomCode(*net, text);
    };
    MacroRuntime* runtime = &services.runtime();
    r->runHooks.runMacro = [runtime](const QString& macro) { runtime->RunMacro(macro); };
    runtime->setRollCall(r);
    QObject::connect(r, &QObject::destroyed, runtime, [runtime] { runtime->setRollCall(nullptr); });
    QObject::connect(&services.decoder(), &InboxDecoder::rollCallResponse, r, &RollCalls::Response);
    window.hooks.RollCallForm = [r]() -> QWidget* { return r->rollCallForm(); };
    auto devices = std::make_unique<DeviceWindows>();
    devices->rollCalls = std::move(rollCalls);
    devices->lightBoxes = std::make_unique<LightBoxes>(station);
    devices->lightBoxes->showChannelLevels =
        [l = devices->lightBoxes.get()](QWidget* owner, const QString& area, const QString& channel,
                                        const QString& desc) {
            l->openChannelLevels(owner, area, channel, desc);
        };
    window.hooks.StrandelLightBoxForm = [l = devices->lightBoxes.get(), w = &window]() -> QWidget* {
        return l->strandelLightBoxForm(w);
    };
    devices->lamps = std::make_unique<Lamps>(station);
    window.hooks.EnergyUsageForm = [l = devices->lamps.get()]() -> QWidget* { return l->energyUsageForm(); };
    return devices;
}
