#include "VexlorOS/client/RetriedRequestKey.h"

#include "VexlorOS/client/VexlorAPIError.h"

#include <QUuid>

namespace vexlor {

namespace {

// Whether the service answered the request: it carried it out, or looked at it and refused it
// (then it stored nothing). A conflict may be this very request, still being carried out.
bool wasAnswered(const std::exception_ptr &failure)
{
    if (!failure)
        return true;
    try {
        std::rethrow_exception(failure);
    } catch (const VexlorAPIError &error) {
        return error.status >= 400 && error.status <= 499 && error.status != 409;
    } catch (...) {
        return false; // no answer: the service may hold it
    }
}

} // namespace

QString RetriedRequestKey::keyFor(const QString &prefix, const QByteArray &content)
{
    const QByteArray request = prefix.toUtf8() + '\n' + content;
    std::lock_guard hold(m_lock);
    if (m_unanswered && m_unanswered->first == request && !m_inFlight.contains(m_unanswered->second)) {
        m_inFlight.insert(m_unanswered->second, request);
        return m_unanswered->second;
    }
    const QString key = prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // A new request: going back to the form of an older unanswered one is a request of its own.
    m_unanswered.reset();
    m_inFlight.insert(key, request);
    return key;
}

void RetriedRequestKey::settle(const QString &key, const std::exception_ptr &failure)
{
    const bool answered = wasAnswered(failure);
    std::lock_guard hold(m_lock);
    const std::optional<QByteArray> request =
        m_inFlight.contains(key) ? std::optional<QByteArray>(m_inFlight.take(key)) : std::nullopt;
    if (answered) {
        if (m_unanswered && m_unanswered->second == key)
            m_unanswered.reset();
        return;
    }
    if (request)
        m_unanswered = std::make_pair(*request, key);
}

} // namespace vexlor
