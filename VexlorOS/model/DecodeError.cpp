/*
 * Builds decoding errors whose path grows outwards, one prefixed segment per enclosing level.
 */
#include "VexlorOS/model/DecodeError.h"

using namespace Qt::StringLiterals;

namespace vexlor {

static QString describe(const QString &path, const QString &reason)
{
    return path.isEmpty() ? reason : path + u": "_s + reason;
}

// The base class is initialised first, so describe reads both texts before they are moved from.
DecodeError::DecodeError(QString path, QString reason)
    : std::runtime_error(describe(path, reason).toStdString()), m_path(std::move(path)), m_reason(std::move(reason))
{
}

QString DecodeError::description() const
{
    return describe(m_path, m_reason);
}

DecodeError DecodeError::prefixed(QStringView segment) const
{
    QString path = segment.toString();
    if (!m_path.isEmpty()) {
        // An index takes no dot before it: "data" prefixed to "[3].id" gives "data[3].id", while
        // "model" prefixed to "id" gives "model.id".
        if (!m_path.startsWith(u'['))
            path += u'.';
        path += m_path;
    }
    return DecodeError(std::move(path), m_reason);
}

} // namespace vexlor
