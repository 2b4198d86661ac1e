/*
 * Holds the one definition behind lcApp(), which detached tasks log to.
 */
#include "VexlorOS/app/AppLogging.h"

Q_LOGGING_CATEGORY(lcApp, "vexlor.app", QtWarningMsg)
