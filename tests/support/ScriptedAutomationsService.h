#pragma once

// Not part of the support libraries (which stay free of the feature libraries): a test program
// that needs it compiles ScriptedAutomationsService.cpp itself and links vexlor_fixtures.

#include "VexlorOS/fixtures/FixtureAutomationsService.h"
#include "VexlorOS/inbox/AutomationsServing.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vexlor::test {

// Holds the calls that wait on it until the test opens it.
class AutomationTestGate : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return m_open; }
    void open()
    {
        m_open = true;
        Q_EMIT opened();
    }
    // Returns at once when already open.
    QCoro::Task<> wait();

Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

// The one automations service of the tests. Records every call as "operation(arguments)", holds
// the operations named in `held` until `gate` opens, and fails those named in `failures` with the
// error given. The answers come from its fields, or, for a service made by `overFixtures`, from
// the in-memory fixture service, which then also keeps what was saved.
class ScriptedAutomationsService : public AutomationsServing {
public:
    // Answers from the fixture automations, runs, catalog and project names.
    static std::shared_ptr<ScriptedAutomationsService> overFixtures();

    // The scripted answers, used while `fixture` is absent.
    std::vector<AutomationListItem> listResult;
    std::map<QString, AutomationListItem> itemsById;
    AutomationListItem savedResult;     // create, update and setEnabled
    AutomationListItem duplicateResult; // the copy
    AutomationRunItem runResult;
    std::vector<AutomationRunItem> runsResult;
    std::vector<CatalogEntry> catalogResult;
    AutomationWorkspaceNames namesResult;
    std::shared_ptr<FixtureAutomationsService> fixture;

    std::map<QString, std::exception_ptr> failures; // by operation name
    QSet<QString> held;                             // operation names that wait for the gate
    // Replace it to hold the next calls again.
    std::shared_ptr<AutomationTestGate> gate = std::make_shared<AutomationTestGate>();

    QStringList calls;
    std::vector<AutomationEditorDraft> drafts; // given to create and update

    // Makes the operation fail with a plain error that is none of the service's own.
    void fail(const QString &operation);
    // The calls of one operation, e.g. count(u"list") .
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
    // Records the call, waits when held, and throws the operation's failure when it has one.
    QCoro::Task<> enter(QString operation, QString arguments);
};

} // namespace vexlor::test
