#pragma once

// The per-user settings (group Client) that say how mail goes out: the mail
// system reads them and the configuration's Mail page edits them.
namespace mailkeys {

inline constexpr const char* kServer = "SmtpServer";
inline constexpr const char* kPort = "SmtpPort";
// "starttls" (default), "smtps" or "none".
inline constexpr const char* kSecurity = "SmtpSecurity";
inline constexpr const char* kUser = "SmtpUser";
inline constexpr const char* kPassword = "SmtpPassword";
inline constexpr const char* kFrom = "MailFrom";
// Seconds a send may take.
inline constexpr const char* kTimeout = "SmtpTimeout";

// The most e-mails one script run (with the macro runs it asked for) may have
// waiting to be sent; the mail system refuses more and counts them. Stated
// here, below the mail, for the script box that says the count.
inline constexpr int kMaxWaitingPerScriptRun = 10;

} // namespace mailkeys
