/*
 * Defines the client's log category; debug and info messages stay off unless logging rules enable
 * them.
 */
#include "VexlorOS/client/ClientLogging.h"

Q_LOGGING_CATEGORY(lcClient, "vexlor.client", QtWarningMsg)
