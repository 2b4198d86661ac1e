#include "VexlorOS/screens/session/SessionScreensLogging.h"

// Debug and info messages stay off unless logging rules enable them.
Q_LOGGING_CATEGORY(lcSessionScreens, "vexlor.screens.session", QtWarningMsg)
