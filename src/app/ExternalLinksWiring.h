#pragma once

#include <memory>

class Configuration;
class ExternalLinks;
class Lumaroth;
class MailSystem;
class Station;
class StationServices;

// The external links joined to the station: macro e-mail steps and the
// script's lr.emailthis send through the mail system; start-up registers the
// reminders and shows the SMS gateway, whose commands reach the network and
// the macro cue and whose window closes without asking during the main
// window's shutdown; the main window's E-mails and DDE entries reach their
// windows and the topic server.
std::unique_ptr<ExternalLinks> wireExternalLinks(Station& station, StationServices& services,
                                                 Lumaroth& window);

// The configuration's hooks that reach the links: the mail page's test button
// and the permission that loads or unloads the topic server.
void wireExternalLinksToConfiguration(Configuration& configuration, ExternalLinks& links);

// The configuration's "Send test mail" sends through the mail system with the
// values on the mail page.
void wireMailTestButton(Configuration& configuration, MailSystem& mail);
