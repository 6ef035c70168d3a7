/*
 * Defines the log's categories; rules in QT_LOGGING_RULES match these names.
 */
#include "core/Log.h"

Q_LOGGING_CATEGORY(lcMonitor, "lumaroth.monitor")
Q_LOGGING_CATEGORY(lcDebug, "lumaroth.debug")
Q_LOGGING_CATEGORY(lcMessage, "lumaroth.message")
