#pragma once

#include <QLoggingCategory>

// "vexlor.app": start-up and composition; only warnings and above show by default.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
