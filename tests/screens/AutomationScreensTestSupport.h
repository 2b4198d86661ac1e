#pragma once

#include "VexlorOS/fixtures/FixtureAutomationsService.h"
#include "tests/inbox/AutomationTestService.h"

#include <QAction>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace vexlor::test {

// The fixture automations service behind a switchboard: operations named in `failing` throw,
// operations named in `held` wait for `gate`, and every call is recorded as "operation(argument)".
// Everything else is the fixture's own answer (the fixture itself has no failure switches).
class FailingAutomationsService : public AutomationsServing {
public:
    FailingAutomationsService();

    std::shared_ptr<FixtureAutomationsService> fixture;
    QSet<QString> failing;
    QSet<QString> held;
    // Replace it to hold the next calls again.
    std::shared_ptr<AutomationTestGate> gate = std::make_shared<AutomationTestGate>();
    QStringList calls;

    qsizetype count(const QString &operation) const;

    QCoro::Task<std::vector<AutomationListItem>> list(std::optional<QString> workspaceId) override;
    QCoro::Task<AutomationListItem> get(QString id) override;
    QCoro::Task<AutomationListItem> create(AutomationEditorDraft draft) override;
    QCoro::Task<AutomationListItem> update(AutomationEditorDraft draft) override;
    QCoro::Task<AutomationListItem> setEnabled(QString id, bool enabled) override;
    QCoro::Task<AutomationListItem> duplicate(QString id) override;
    QCoro::Task<> deleteAutomation(QString id) override;
    QCoro::Task<AutomationRunItem> runNow(QString id) override;
    QCoro::Task<std::vector<AutomationRunItem>> listRuns(QString automationId) override;
    QCoro::Task<std::vector<CatalogEntry>> modelCatalog() override;
    QCoro::Task<AutomationWorkspaceNames> workspaceNames() override;

private:
    QCoro::Task<> enter(QString operation, QString argument);
};

// The widget under `root` whose accessible name is `name` (and of type T), or nullptr.
template <class T = QWidget> T *findByName(QWidget *root, const QString &name)
{
    for (T *widget : root->template findChildren<T *>())
        if (widget->accessibleName() == name)
            return widget;
    return nullptr;
}

// The open popup menu's action titled `text`, or nullptr.
QAction *popupAction(const QString &text);

} // namespace vexlor::test
