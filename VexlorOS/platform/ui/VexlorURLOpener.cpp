#include "VexlorOS/platform/ui/VexlorURLOpener.h"

#include <QDesktopServices>

namespace vexlor {

bool openExternalURL(const QUrl &url)
{
    return isOpenableWebURL(url) && QDesktopServices::openUrl(url);
}

} // namespace vexlor
