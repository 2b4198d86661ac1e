#include "VexlorOS/platform/ui/VexlorURLOpener.h"

#include <QDesktopServices>

using namespace Qt::StringLiterals;

namespace vexlor {

bool isOpenableWebURL(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"https"_s || scheme == u"http"_s;
}

bool openExternalURL(const QUrl &url)
{
    return isOpenableWebURL(url) && QDesktopServices::openUrl(url);
}

} // namespace vexlor
