/*
 * Builds one ExternalLinks object from the station and its services, then fills the callbacks
 * through which the services, the main window and the configuration reach its mail, interop and
 * SMS parts. A call goes from the hook to the part that does the work, with its arguments passed
 * on as they are. Most hooks keep plain pointers, so the links must live as long as those hooks
 * can be called; the test-mail hook checks that its target still exists.
 */
#include "app/ExternalLinksWiring.h"

#include "config/Configuration.h"
#include "config/MailSettingsPage.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/ProgramStart.h"
#include "links/EmailForm.h"
#include "links/ExternalLinks.h"
#include "links/InteropLinks.h"
#include "links/MailSystem.h"
#include "links/SmsAndBookingLinks.h"
#include "links/SpreadsheetLink.h"

#include <QPointer>
#include <QWidget>

std::unique_ptr<ExternalLinks> wireExternalLinks(Station& station, StationServices& services,
                                                 Lumaroth& window) {
    auto links = std::make_unique<ExternalLinks>(station, services.net(), services.runtime(),
                                                 services.decoder().ddeStatusItems());

    // Returning the unique_ptr moves only the pointer, not the object behind it, so the addresses
    // taken here and below stay good for the caller.
    MailSystem* m = &links->mail();
    services.emailthis = [m](const QString& email, const QString& macro, QString* error) {
        return m->emailthis(email, macro, error);
    };
    services.endMail = [m] { m->stationEnding(); };
    services.dropMailAskedBy = [m](ScriptAsking::Run run) { return m->dropAskedBy(run); };
    services.takeMailRefused = [m](ScriptAsking::Run run) { return m->takeRefused(run); };
    window.hooks.emailForm = [m]() -> QWidget* { return m->emailForm(); };

    InteropLinks* i = &links->interop();
    services.registerReminders = [i] { i->registerReminders(); };
    window.hooks.DDEform = [i]() -> QWidget* { return i->ddeForm(); };
    window.hooks.DDEForm2 = [i](bool load) { i->setDdeServerLoaded(load); };

    // The closing test keeps a reference to `window`, so the window must outlive the links.
    SmsAndBookingLinks* s = &links->smsAndBooking();
    // From the stop on, before the shutdown itself runs: the waits of the
    // modem and the flash end at once then, and what follows them must not go on.
    s->setProgramClosing([&window] { return window.shutdownStarted() || ProgramStart::stopRequested(); });
    services.showSmsWindow = [s] { s->showSmsWindow(); };
    return links;
}

// Both objects must exist already, so this runs after wireExternalLinks and once the configuration
// is built.
void wireExternalLinksToConfiguration(Configuration& configuration, ExternalLinks& links) {
    wireMailTestButton(configuration, links.mail());
    InteropLinks* i = &links.interop();
    configuration.hooks().permissions.loadDdeServer = [i] { i->loadDdeServer(); };
    configuration.hooks().permissions.unloadDdeServer = [i] { i->unloadDdeServer(); };
}

void wireMailTestButton(Configuration& configuration, MailSystem& mail) {
    // The mail system goes before the configuration when the station ends.
    configuration.hooks().sendTestMail =
        [m = QPointer<MailSystem>(&mail)](const MailPageValues& v,
                                          std::function<void(bool, const QString&)> done) {
            // With the mail system gone nothing is sent and `done` is not called.
            if (!m)
                return;
            const SmtpAccount account =
                MailSystem::accountFrom(v.server, v.port, v.security, v.user, v.password, v.timeout);
            // The sender is worked out from the from field together with the user name.
            m->sendTestMail(account, MailSystem::senderFrom(v.from, v.user), std::move(done));
        };
}
