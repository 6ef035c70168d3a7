/*
 * Builds the mail system, the interop links and the SMS and booking links, and takes them down in
 * that same order, where members left to themselves would go in reverse.
 */
#include "links/ExternalLinks.h"

#include "links/InteropLinks.h"
#include "links/MailSystem.h"
#include "links/SmsAndBookingLinks.h"

ExternalLinks::ExternalLinks(Station& station, NetLink& net, MacroRuntime& runtime, DdeStatusItems& status)
    : m_mail(std::make_unique<MailSystem>(station)),
      m_interop(std::make_unique<InteropLinks>(station, net, runtime, status)),
      m_smsAndBooking(std::make_unique<SmsAndBookingLinks>(station, net, runtime)) {}

ExternalLinks::~ExternalLinks() {
    m_mail.reset();
    m_interop.reset();
    m_smsAndBooking.reset();
}

void ExternalLinks::loadBookingLink() {
    m_smsAndBooking->loadBookingLink();
}
