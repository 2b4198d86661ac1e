#pragma once

#include <QLoggingCategory>

// "vexlor.runtime": the local agent runtime. Only warnings and above show by default; QT_LOGGING_RULES turns on the
// rest. Never log a secret, a prompt, a transcript text or a file's content.
Q_DECLARE_LOGGING_CATEGORY(lcRuntime)
