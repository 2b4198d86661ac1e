/*
 * Answers automation calls from fields that a test fills in. Each operation first awaits enter,
 * which records the call, waits if it is held and throws if it is set to fail, in that order; only
 * then is the answer field read. A test can therefore still change an answer or a failure while
 * the call is held.
 */
#include "tests/inbox/AutomationTestService.h"

#include <QCoroSignal>

using namespace Qt::StringLiterals;

namespace vexlor::test {

namespace {

// QCoro 0.8 moves out of a named value given to co_return, which would empty the scripted answer.
template <class T> T copyOf(const T &value)
{
    return value;
}

} // namespace

QCoro::Task<> AutomationTestGate::wait()
{
    // A signal is not remembered, so a wait that began after open() would never resume without
    // this check.
    if (!m_open)
        co_await qCoro(this, &AutomationTestGate::opened);
}

qsizetype AutomationTestService::count(const QString &operation) const
{
    qsizetype n = 0;
    // The bracket belongs to the match: "list" counts "list(-)" but not "listRuns(auto_1)".
    for (const QString &call : calls)
        n += call.startsWith(operation + u'(') ? 1 : 0;
    return n;
}

QCoro::Task<> AutomationTestService::enter(QString operation, QString arguments)
{
    // Recorded before the wait and the failure, so held and failing calls count too.
    calls.append(operation + u'(' + arguments + u')');
    if (held.contains(operation))
        co_await gate.wait();
    if (const auto failure = failures.find(operation); failure != failures.end())
        std::rethrow_exception(failure->second);
}

QCoro::Task<std::vector<AutomationListItem>> AutomationTestService::list(std::optional<QString> workspaceId)
{
    // No filter is written as "-", which keeps "list(-)" apart from the "list()" of an empty id.
    co_await enter(u"list"_s, workspaceId.value_or(u"-"_s));
    co_return copyOf(listResult);
}

QCoro::Task<AutomationListItem> AutomationTestService::get(QString id)
{
    co_await enter(u"get"_s, id);
    const auto found = itemsById.find(id);
    // An id without an entry fails as not found, even when no failure is set for the operation.
    if (found == itemsById.end())
        throw AutomationsStoreError::notFound();
    co_return copyOf(found->second);
}

QCoro::Task<AutomationListItem> AutomationTestService::create(AutomationEditorDraft draft)
{
    // Kept before enter, so a draft is on record even if the call then fails.
    drafts.push_back(draft);
    co_await enter(u"create"_s, draft.name);
    co_return copyOf(savedResult);
}

QCoro::Task<AutomationListItem> AutomationTestService::update(AutomationEditorDraft draft)
{
    drafts.push_back(draft);
    co_await enter(u"update"_s, draft.id.value_or(u"-"_s));
    co_return copyOf(savedResult);
}

QCoro::Task<AutomationListItem> AutomationTestService::setEnabled(QString id, bool enabled)
{
    co_await enter(u"setEnabled"_s, id + (enabled ? u",true"_s : u",false"_s));
    co_return copyOf(savedResult);
}

QCoro::Task<AutomationListItem> AutomationTestService::duplicate(QString id)
{
    co_await enter(u"duplicate"_s, id);
    co_return copyOf(duplicateResult);
}

QCoro::Task<> AutomationTestService::deleteAutomation(QString id)
{
    co_await enter(u"delete"_s, id);
}

QCoro::Task<AutomationRunItem> AutomationTestService::runNow(QString id)
{
    co_await enter(u"runNow"_s, id);
    co_return copyOf(runResult);
}

QCoro::Task<std::vector<AutomationRunItem>> AutomationTestService::listRuns(QString automationId)
{
    co_await enter(u"listRuns"_s, automationId);
    co_return copyOf(runsResult);
}

QCoro::Task<std::vector<CatalogEntry>> AutomationTestService::modelCatalog()
{
    co_await enter(u"modelCatalog"_s, {});
    co_return copyOf(catalogResult);
}

QCoro::Task<AutomationWorkspaceNames> AutomationTestService::workspaceNames()
{
    co_await enter(u"workspaceNames"_s, {});
    co_return copyOf(namesResult);
}

} // namespace vexlor::test
