/*
 * Forwards subagent operations to the generated client, with firstPage unwrapping paged replies
 * into plain vectors. The other operations return the client's task as it is. The two that change
 * something differ in their idempotency keys: cancel derives its key from the subagent id alone,
 * while retry adds a random part.
 */
#include "VexlorOS/client/GeneratedSubagentService.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// The page's items; its cursor is ignored, since the features show only the first page.
template <class Page> QCoro::Task<decltype(Page::data)> firstPage(QCoro::Task<Page> page)
{
    // The page lives in this coroutine's frame, so its items can be moved out instead of copied.
    Page received = co_await std::move(page);
    co_return std::move(received.data);
}

} // namespace

GeneratedSubagentService::GeneratedSubagentService(VexlorGeneratedClient api) : m_api(std::move(api)) {}

QCoro::Task<std::vector<Subagent>> GeneratedSubagentService::list(QString sessionId)
{
    return firstPage(m_api.subagentList(std::move(sessionId), std::nullopt, listLimit));
}

QCoro::Task<Subagent> GeneratedSubagentService::get(QString sessionId, QString subagentId)
{
    return m_api.subagentGet(std::move(sessionId), std::move(subagentId));
}

QCoro::Task<std::vector<TranscriptItem>> GeneratedSubagentService::transcript(QString sessionId, QString subagentId)
{
    return firstPage(
        m_api.subagentTranscriptGet(std::move(sessionId), std::move(subagentId), std::nullopt, transcriptLimit));
}

QCoro::Task<Subagent> GeneratedSubagentService::cancel(QString sessionId, QString subagentId)
{
    // Built before subagentId is moved from; id "a1" gives "sub-cancel-a1" on every call.
    const QString key = u"sub-cancel-"_s + subagentId;
    return m_api.subagentCancel(std::move(sessionId), std::move(subagentId), key);
}

QCoro::Task<Subagent> GeneratedSubagentService::retry(QString sessionId, QString subagentId)
{
    // For "a1" this is "sub-retry-a1-" followed by a new upper-case UUID.
    const QString key =
        u"sub-retry-"_s + subagentId + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return m_api.subagentRetry(std::move(sessionId), std::move(subagentId), key);
}

} // namespace vexlor
