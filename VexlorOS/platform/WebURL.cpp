#include "VexlorOS/platform/WebURL.h"

using namespace Qt::StringLiterals;

namespace vexlor {

bool isOpenableWebURL(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"https"_s || scheme == u"http"_s;
}

} // namespace vexlor
