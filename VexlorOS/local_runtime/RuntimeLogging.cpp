/*
 * Defines the single lcRuntime category that the header only declares.
 */
#include "VexlorOS/local_runtime/RuntimeLogging.h"

Q_LOGGING_CATEGORY(lcRuntime, "vexlor.runtime", QtWarningMsg)
