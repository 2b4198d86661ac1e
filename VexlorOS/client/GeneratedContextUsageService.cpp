/*
 * Turns context reads and compactions into generated-client calls and hands back their tasks. A
 * read goes to the subagent or the session endpoint depending on whether a subagent id is given,
 * while a compaction passes through dropResult.
 */
#include "VexlorOS/client/GeneratedContextUsageService.h"

#include "VexlorOS/model/SessionTypes.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Awaiting the task, rather than discarding it, lets a failed compaction still throw to the
// caller.
QCoro::Task<> dropResult(QCoro::Task<Session> compaction)
{
    co_await std::move(compaction);
}

} // namespace

GeneratedContextUsageService::GeneratedContextUsageService(VexlorGeneratedClient api) : m_api(std::move(api)) {}

QCoro::Task<ContextUsage> GeneratedContextUsageService::usage(QString sessionId, std::optional<QString> subagentId)
{
    if (subagentId)
        return m_api.subagentContextGet(std::move(sessionId), std::move(*subagentId));
    return m_api.sessionContextGet(std::move(sessionId));
}

QCoro::Task<> GeneratedContextUsageService::compact(QString sessionId, std::optional<QString> /*subagentId*/)
{
    // Must be built before the call below moves sessionId away.
    const QString key = u"compact-"_s + sessionId + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return dropResult(m_api.sessionCompact(std::move(sessionId), CompactRequest{u"manual"_s}, key));
}

} // namespace vexlor
