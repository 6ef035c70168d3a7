/*
 * Creates the mail system and connects the two ways of sending: the services' emailthis hook, and
 * the test button with the account typed on the mail page. The first holds a plain pointer, the
 * second a guarded one.
 */
#include "app/MailWiring.h"

#include "config/Configuration.h"
#include "config/MailSettingsPage.h"
#include "controls/StationServices.h"
#include "links/MailSystem.h"

#include <QPointer>

std::unique_ptr<MailSystem> wireMail(Station& station, StationServices& services) {
    auto mail = std::make_unique<MailSystem>(station);
    // The mail system must outlive every call of this hook, since nothing here clears it.
    services.emailthis = [m = mail.get()](const QString& email, QString* error) {
        return m->emailthis(email, error);
    };
    return mail;
}

void wireMailTestButton(Configuration& configuration, MailSystem& mail) {
    // The mail system goes before the configuration when the station ends.
    configuration.hooks().sendTestMail =
        [m = QPointer<MailSystem>(&mail)](const MailPageValues& v,
                                          std::function<void(bool, const QString&)> done) {
            // Once the mail system is destroyed the guarded pointer reads as null, and the request
            // ends without calling `done`.
            if (!m)
                return;
            const SmtpAccount account =
                MailSystem::accountFrom(v.server, v.port, v.security, v.user, v.password, v.timeout);
            m->sendTestMail(account, MailSystem::senderFrom(v.from, v.user), std::move(done));
        };
}
