#include "VexlorOS/client/RetriedRequestKey.h"

#include "VexlorOS/client/VexlorAPIError.h"

#include <QUuid>

namespace vexlor {

QString RetriedRequestKey::keyFor(const QString &prefix, const QByteArray &content)
{
    const QByteArray request = prefix.toUtf8() + '\n' + content;
    std::lock_guard hold(m_lock);
    if (m_unanswered && m_unanswered->first == request)
        return m_unanswered->second;
    QString key = prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_unanswered = std::make_pair(request, key);
    return key;
}

void RetriedRequestKey::settle(const QString &key, const std::exception_ptr &failure)
{
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const VexlorAPIError &error) {
            // The service looked at the request and refused it: it stored nothing. A conflict may be
            // this very request, still being carried out.
            if (error.status < 400 || error.status > 499 || error.status == 409)
                return;
        } catch (...) {
            return; // no answer: the service may hold it
        }
    }
    std::lock_guard hold(m_lock);
    if (m_unanswered && m_unanswered->second == key)
        m_unanswered.reset();
}

} // namespace vexlor
