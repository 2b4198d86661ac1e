#include "VexlorOS/client/VexlorHTTPPath.h"

#include <QByteArray>

namespace vexlor::VexlorHTTPPath {

QString encodeSegment(const QString &text)
{
    // The bytes listed here are the ones QByteArray::toPercentEncoding leaves alone beyond the
    // unreserved set it always keeps.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding("!$&'()*+,=:@"));
}

} // namespace vexlor::VexlorHTTPPath
