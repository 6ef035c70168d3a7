#pragma once

#include <memory>

class DdeStatusItems;
class InteropLinks;
class MacroRuntime;
class MailSystem;
class NetLink;
class SmsAndBookingLinks;
class Station;

// The station's links to the world outside its lighting network: the mail
// system, the topic server and spreadsheet link with the calendar reminders,
// and the SMS gateway with the booking link. Each part creates its own
// windows on first use.
class ExternalLinks {
public:
    ExternalLinks(Station& station, NetLink& net, MacroRuntime& runtime, DdeStatusItems& status);
    ~ExternalLinks();
    ExternalLinks(const ExternalLinks&) = delete;
    ExternalLinks& operator=(const ExternalLinks&) = delete;

    MailSystem& mail() { return *m_mail; }
    InteropLinks& interop() { return *m_interop; }
    SmsAndBookingLinks& smsAndBooking() { return *m_smsAndBooking; }

    // The start of the links that run by themselves once the main window is
    // up: the booking link, when the settings ask for it.
    void loadBookingLink();

private:
    std::unique_ptr<MailSystem> m_mail;
    std::unique_ptr<InteropLinks> m_interop;
    std::unique_ptr<SmsAndBookingLinks> m_smsAndBooking;
};
