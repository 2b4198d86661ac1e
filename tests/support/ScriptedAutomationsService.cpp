/*
 * Stands in for the automations service by passing each operation through one common entry step
 * and then answering it. `enter` logs the call, waits at the gate when the operation is held, and
 * throws when a failure is set for it. After that the operation asks the fixture service when
 * there is one, and otherwise returns a copy of its scripted field. The test changes the shared
 * fields between or during calls to steer what comes next.
 */
#include "tests/support/ScriptedAutomationsService.h"

#include "VexlorOS/fixtures/AutomationFixtures.h"

#include <QCoroSignal>

#include <stdexcept>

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
    // A waiter does not see a signal emitted before it began to wait, so the flag is looked at
    // first.
    if (!m_open)
        co_await qCoro(this, &AutomationTestGate::opened);
}

std::shared_ptr<ScriptedAutomationsService> ScriptedAutomationsService::overFixtures()
{
    auto service = std::make_shared<ScriptedAutomationsService>();
    // With `fixture` set, the scripted result fields are ignored, while `held`, `failures` and the
    // call log still apply.
    service->fixture = std::make_shared<FixtureAutomationsService>(
        AutomationFixtures::items(), AutomationFixtures::runsByAutomation(), AutomationFixtures::catalog(),
        AutomationFixtures::workspaceNames());
    return service;
}

void ScriptedAutomationsService::fail(const QString &operation)
{
    // The key must be the name the operation gives to `enter`. The failure stays for later calls
    // until the test erases it from the map.
    failures[operation] = std::make_exception_ptr(std::runtime_error("switched to fail"));
}

qsizetype ScriptedAutomationsService::count(const QString &operation) const
{
    qsizetype n = 0;
    // The bracket is part of the match, so that one name may begin another: with "list(-)" and
    // "listRuns(a1)" recorded, counting "list" gives 1.
    for (const QString &call : calls)
        n += call.startsWith(operation + u'(') ? 1 : 0;
    return n;
}

QCoro::Task<> ScriptedAutomationsService::enter(QString operation, QString arguments)
{
    // Logged before the wait and the failure, so a test can see a call that is still held or that
    // goes on to throw.
    calls.append(operation + u'(' + arguments + u')');
    if (held.contains(operation)) {
        // The gate the call began under, even when the test replaces it meanwhile.
        const std::shared_ptr<AutomationTestGate> waitFor = gate;
        // `waitFor` also shares ownership of the gate for as long as this coroutine is suspended,
        // so replacing `gate` does not destroy the object being waited on.
        QCoro::Task<> waiting = waitFor->wait();
        co_await std::move(waiting);
    }
    // Looked up after the wait, so a failure added or removed while the call is held decides how
    // it ends.
    if (const auto failure = failures.find(operation); failure != failures.end())
        std::rethrow_exception(failure->second);
}

QCoro::Task<std::vector<AutomationListItem>> ScriptedAutomationsService::list(std::optional<QString> workspaceId)
{
    // A call without a workspace is logged as "list(-)".
    co_await enter(u"list"_s, workspaceId.value_or(u"-"_s));
    if (fixture) {
        auto answer = fixture->list(workspaceId);
        co_return co_await std::move(answer);
    }
    co_return copyOf(listResult);
}

QCoro::Task<AutomationListItem> ScriptedAutomationsService::get(QString id)
{
    co_await enter(u"get"_s, id);
    if (fixture) {
        auto answer = fixture->get(id);
        co_return co_await std::move(answer);
    }
    // An unknown id fails with the service's own not-found error, unlike the plain one that `fail`
    // sets.
    const auto found = itemsById.find(id);
    if (found == itemsById.end())
        throw AutomationsStoreError::notFound();
    co_return copyOf(found->second);
}

QCoro::Task<AutomationListItem> ScriptedAutomationsService::create(AutomationEditorDraft draft)
{
    // Kept before `enter`, so the draft can be read even when the call is held or fails.
    drafts.push_back(draft);
    co_await enter(u"create"_s, draft.name);
    if (fixture) {
        auto answer = fixture->create(draft);
        co_return co_await std::move(answer);
    }
    co_return copyOf(savedResult);
}

QCoro::Task<AutomationListItem> ScriptedAutomationsService::update(AutomationEditorDraft draft)
{
    drafts.push_back(draft);
    co_await enter(u"update"_s, draft.id.value_or(u"-"_s));
    if (fixture) {
        auto answer = fixture->update(draft);
        co_return co_await std::move(answer);
    }
    co_return copyOf(savedResult);
}

QCoro::Task<AutomationListItem> ScriptedAutomationsService::setEnabled(QString id, bool enabled)
{
    // Logged as, for example, "setEnabled(a1,true)". Without a fixture the flag changes nothing in
    // the answer, which is `savedResult` as the test left it.
    co_await enter(u"setEnabled"_s, id + (enabled ? u",true"_s : u",false"_s));
    if (fixture) {
        auto answer = fixture->setEnabled(id, enabled);
        co_return co_await std::move(answer);
    }
    co_return copyOf(savedResult);
}

QCoro::Task<AutomationListItem> ScriptedAutomationsService::duplicate(QString id)
{
    co_await enter(u"duplicate"_s, id);
    if (fixture) {
        auto answer = fixture->duplicate(id);
        co_return co_await std::move(answer);
    }
    co_return copyOf(duplicateResult);
}

QCoro::Task<> ScriptedAutomationsService::deleteAutomation(QString id)
{
    // The name here is "delete", not the method's name, so `held`, `fail` and `count` need
    // "delete". Without a fixture nothing is removed from `itemsById`.
    co_await enter(u"delete"_s, id);
    if (fixture) {
        auto answer = fixture->deleteAutomation(id);
        co_await std::move(answer);
    }
}

QCoro::Task<AutomationRunItem> ScriptedAutomationsService::runNow(QString id)
{
    co_await enter(u"runNow"_s, id);
    if (fixture) {
        auto answer = fixture->runNow(id);
        co_return co_await std::move(answer);
    }
    co_return copyOf(runResult);
}

QCoro::Task<std::vector<AutomationRunItem>> ScriptedAutomationsService::listRuns(QString automationId)
{
    co_await enter(u"listRuns"_s, automationId);
    if (fixture) {
        auto answer = fixture->listRuns(automationId);
        co_return co_await std::move(answer);
    }
    co_return copyOf(runsResult);
}

QCoro::Task<std::vector<CatalogEntry>> ScriptedAutomationsService::modelCatalog()
{
    // No arguments give the log entry "modelCatalog()".
    co_await enter(u"modelCatalog"_s, {});
    if (fixture) {
        auto answer = fixture->modelCatalog();
        co_return co_await std::move(answer);
    }
    co_return copyOf(catalogResult);
}

QCoro::Task<AutomationWorkspaceNames> ScriptedAutomationsService::workspaceNames()
{
    co_await enter(u"workspaceNames"_s, {});
    if (fixture) {
        auto answer = fixture->workspaceNames();
        co_return co_await std::move(answer);
    }
    co_return copyOf(namesResult);
}

} // namespace vexlor::test

#include "moc_ScriptedAutomationsService.cpp"
