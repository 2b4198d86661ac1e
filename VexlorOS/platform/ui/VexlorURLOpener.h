#pragma once

#include "VexlorOS/platform/WebURL.h"

#include <QUrl>

namespace vexlor {

// Opens a web page in the desktop's browser. Any other kind of URL (file:, javascript:, the app's
// own scheme, relative links) is refused and nothing is opened. True when the desktop took it.
bool openExternalURL(const QUrl &url);

} // namespace vexlor
