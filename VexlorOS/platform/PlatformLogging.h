#pragma once

#include <QLoggingCategory>

// "vexlor.platform": the platform layers and detached tasks started without a category of their
// own. Like every category of the app, only warnings and above show by default.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
