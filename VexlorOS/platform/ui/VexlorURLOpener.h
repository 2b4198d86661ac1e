#pragma once

#include <QUrl>

namespace vexlor {

// Whether the app ever hands `url` to another program: only web pages (http, https).
bool isOpenableWebURL(const QUrl &url);

// Opens a web page in the desktop's browser. Any other kind of URL (file:, javascript:, the app's
// own scheme, relative links) is refused and nothing is opened. True when the desktop took it.
bool openExternalURL(const QUrl &url);

} // namespace vexlor
