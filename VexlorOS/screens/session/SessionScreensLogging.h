#pragma once

#include <QLoggingCategory>

// "vexlor.screens.session": the composer and context screens. Never log a prompt or a file's content.
Q_DECLARE_LOGGING_CATEGORY(lcSessionScreens)
