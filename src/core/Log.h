#pragma once

#include <QLoggingCategory>

// The program's log: every monitor entry, debug trace and message-box text is
// also written here, so an unattended station can be followed in its journal.
Q_DECLARE_LOGGING_CATEGORY(lcMonitor)
Q_DECLARE_LOGGING_CATEGORY(lcDebug)
Q_DECLARE_LOGGING_CATEGORY(lcMessage)
