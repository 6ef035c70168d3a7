#include "app/DevicesWiring.h"

#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "devices/RollCalls.h"
#include "links/MailSystem.h"

std::unique_ptr<RollCalls> wireDevices(Station& station, StationServices& services, MailSystem* mail,
                                       Lumaroth& window) {
    Q_UNUSED(services);
    auto rollCalls = std::make_unique<RollCalls>(station);
    if (mail)
        rollCalls->pickRecipient = [mail](QWidget* parent, std::function<void(const QString&)> chosen) {
            mail->pickRecipient(parent, std::move(chosen));
        };
    window.hooks.RollCallForm = [r = rollCalls.get()]() -> QWidget* { return r->rollCallForm(); };
    return rollCalls;
}
