#pragma once

#include <QUrl>

namespace vexlor {

// Whether the app ever hands `url` to another program: only web pages (http, https) with a host.
bool isOpenableWebURL(const QUrl &url);

} // namespace vexlor
