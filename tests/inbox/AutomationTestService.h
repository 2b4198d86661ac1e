#pragma once

#include "VexlorOS/inbox/AutomationsServing.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <map>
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

// An automations service for store tests: answers from its fields, records every call as
// "operation(arguments)", fails the operations named in `failures` with the error given, and holds
// the operations named in `held` until `gate` opens.
class AutomationTestService : public AutomationsServing {
public:
    std::vector<AutomationListItem> listResult;
    std::map<QString, AutomationListItem> itemsById;
    AutomationListItem savedResult;     // create, update and setEnabled
    AutomationListItem duplicateResult; // the copy
    AutomationRunItem runResult;
    std::vector<AutomationRunItem> runsResult;
    std::vector<CatalogEntry> catalogResult;
    AutomationWorkspaceNames namesResult;

    std::map<QString, std::exception_ptr> failures; // by operation name
    QStringList held;                               // operation names that wait for the gate
    AutomationTestGate gate;

    QStringList calls;
    std::vector<AutomationEditorDraft> drafts; // given to create and update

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
