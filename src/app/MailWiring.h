#pragma once

#include <memory>

class Configuration;
class MailSystem;
class Station;
class StationServices;

// The mail system joined to the station: macro e-mail steps and the script's
// lr.emailthis send through it.
std::unique_ptr<MailSystem> wireMail(Station& station, StationServices& services);

// The configuration's "Send test mail" sends through the mail system with the
// values on the mail page.
void wireMailTestButton(Configuration& configuration, MailSystem& mail);
