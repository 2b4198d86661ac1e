#pragma once

#include "VexlorOS/platform/WebURL.h"

#include <QUrl>

namespace vexlor {

// The app's only ways of handing a link to another program; both go to the desktop through one
// place. True when the desktop took it; anything refused opens nothing.

// Opens a web page in the desktop's browser. Any other kind of URL (file:, javascript:, mailto:,
// the app's own scheme, relative links) is refused.
bool openExternalURL(const QUrl &url);

// Opens a link of a message's text: a web page as above, or a mail link in the desktop's mail
// client with its address and only the fields a message is written with (writableMailLink), so a
// link cannot have the mail client attach a file of this computer.
bool openMessageLink(const QUrl &url);

} // namespace vexlor
