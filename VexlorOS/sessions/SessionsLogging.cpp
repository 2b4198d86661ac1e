/*
 * Defines the sessions logging category, which by default drops messages below warning.
 */
#include "VexlorOS/sessions/SessionsLogging.h"

Q_LOGGING_CATEGORY(lcSessions, "vexlor.sessions", QtWarningMsg)
