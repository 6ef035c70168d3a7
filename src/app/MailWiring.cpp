#include "app/MailWiring.h"

#include "controls/StationServices.h"
#include "links/MailSystem.h"

std::unique_ptr<MailSystem> wireMail(Station& station, StationServices& services) {
    auto mail = std::make_unique<MailSystem>(station);
    services.emailthis = [m = mail.get()](const QString& email, QString* error) {
        return m->emailthis(email, error);
    };
    return mail;
}
