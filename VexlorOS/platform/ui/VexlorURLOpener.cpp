#include "VexlorOS/platform/ui/VexlorURLOpener.h"

#include <QDesktopServices>

namespace vexlor {

namespace {

// The one call that starts another program for a link (the desktop runs xdg-open or its portal).
bool handToDesktop(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace

bool openExternalURL(const QUrl &url)
{
    return isOpenableWebURL(url) && handToDesktop(url);
}

bool openMessageLink(const QUrl &url)
{
    if (isOpenableWebURL(url))
        return handToDesktop(url);
    const std::optional<QUrl> mail = writableMailLink(url);
    return mail && handToDesktop(*mail);
}

} // namespace vexlor
