#include "VexlorOS/client/VexlorHTTPPath.h"

#include "VexlorOS/client/VexlorAPIError.h"

#include <QByteArray>

namespace vexlor::VexlorHTTPPath {

QString encodeSegment(const QString &text)
{
    // The bytes listed here are the ones QByteArray::toPercentEncoding leaves alone beyond the
    // unreserved set it always keeps.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding("!$&'()*+,=:@"));
}

void requireSegmentId(const QString &id, const QString &message)
{
    if (id.isEmpty() || id == u"." || id == u"..")
        throw VexlorAPIError(QStringLiteral("invalid_request"), message, 0);
}

} // namespace vexlor::VexlorHTTPPath
