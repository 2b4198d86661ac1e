#include "tests/screens/AutomationScreensTestSupport.h"

#include "VexlorOS/fixtures/AutomationFixtures.h"

#include <QApplication>
#include <QMenu>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace vexlor::test {

FailingAutomationsService::FailingAutomationsService()
    : fixture(std::make_shared<FixtureAutomationsService>(
          AutomationFixtures::items(), AutomationFixtures::runsByAutomation(), AutomationFixtures::catalog(),
          AutomationFixtures::workspaceNames()))
{
}

qsizetype FailingAutomationsService::count(const QString &operation) const
{
    qsizetype n = 0;
    for (const QString &call : calls)
        n += call.startsWith(operation + u'(') ? 1 : 0;
    return n;
}

QCoro::Task<> FailingAutomationsService::enter(QString operation, QString argument)
{
    calls.append(operation + u'(' + argument + u')');
    if (held.contains(operation)) {
        const std::shared_ptr<AutomationTestGate> waitFor = gate;
        QCoro::Task<> waiting = waitFor->wait();
        co_await std::move(waiting);
    }
    if (failing.contains(operation))
        throw std::runtime_error("switched to fail");
}

QCoro::Task<std::vector<AutomationListItem>> FailingAutomationsService::list(std::optional<QString> workspaceId)
{
    co_await enter(u"list"_s, workspaceId.value_or(u"-"_s));
    auto answer = fixture->list(workspaceId);
    co_return co_await std::move(answer);
}

QCoro::Task<AutomationListItem> FailingAutomationsService::get(QString id)
{
    co_await enter(u"get"_s, id);
    auto answer = fixture->get(id);
    co_return co_await std::move(answer);
}

QCoro::Task<AutomationListItem> FailingAutomationsService::create(AutomationEditorDraft draft)
{
    co_await enter(u"create"_s, draft.name);
    auto answer = fixture->create(draft);
    co_return co_await std::move(answer);
}

QCoro::Task<AutomationListItem> FailingAutomationsService::update(AutomationEditorDraft draft)
{
    co_await enter(u"update"_s, draft.id.value_or(QString()));
    auto answer = fixture->update(draft);
    co_return co_await std::move(answer);
}

QCoro::Task<AutomationListItem> FailingAutomationsService::setEnabled(QString id, bool enabled)
{
    co_await enter(u"setEnabled"_s, id);
    auto answer = fixture->setEnabled(id, enabled);
    co_return co_await std::move(answer);
}

QCoro::Task<AutomationListItem> FailingAutomationsService::duplicate(QString id)
{
    co_await enter(u"duplicate"_s, id);
    auto answer = fixture->duplicate(id);
    co_return co_await std::move(answer);
}

QCoro::Task<> FailingAutomationsService::deleteAutomation(QString id)
{
    co_await enter(u"delete"_s, id);
    auto answer = fixture->deleteAutomation(id);
    co_await std::move(answer);
}

QCoro::Task<AutomationRunItem> FailingAutomationsService::runNow(QString id)
{
    co_await enter(u"runNow"_s, id);
    auto answer = fixture->runNow(id);
    co_return co_await std::move(answer);
}

QCoro::Task<std::vector<AutomationRunItem>> FailingAutomationsService::listRuns(QString automationId)
{
    co_await enter(u"listRuns"_s, automationId);
    auto answer = fixture->listRuns(automationId);
    co_return co_await std::move(answer);
}

QCoro::Task<std::vector<CatalogEntry>> FailingAutomationsService::modelCatalog()
{
    co_await enter(u"modelCatalog"_s, QString());
    auto answer = fixture->modelCatalog();
    co_return co_await std::move(answer);
}

QCoro::Task<AutomationWorkspaceNames> FailingAutomationsService::workspaceNames()
{
    co_await enter(u"workspaceNames"_s, QString());
    auto answer = fixture->workspaceNames();
    co_return co_await std::move(answer);
}

QAction *popupAction(const QString &text)
{
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace vexlor::test
