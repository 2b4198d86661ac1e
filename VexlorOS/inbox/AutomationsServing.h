#pragma once

#include "VexlorOS/inbox/AutomationItems.h"
#include "VexlorOS/model/ContextTypes.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <map>
#include <optional>
#include <vector>

namespace vexlor {

// Project id to project display name.
using AutomationWorkspaceNames = std::map<QString, QString>;

// The automations feature's own failures.
class AutomationsStoreError : public std::exception {
public:
    enum class Kind { invalid, notFound };

    // A draft failed validation; `message` is the text to show.
    static AutomationsStoreError invalid(QString message) { return {Kind::invalid, std::move(message)}; }
    // No automation with that id (or a draft without one where an id is needed).
    static AutomationsStoreError notFound() { return {Kind::notFound, {}}; }

    Kind kind() const noexcept { return m_kind; }
    // The text to show for `invalid`; empty for `notFound`.
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override
    {
        return m_kind == Kind::invalid ? "invalid automation draft" : "automation not found";
    }

    bool operator==(const AutomationsStoreError &other) const
    {
        return m_kind == other.m_kind && m_message == other.m_message;
    }

private:
    AutomationsStoreError(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}

    Kind m_kind;
    QString m_message;
};

// What the automations feature needs of its backend: the live adapter over the generated client,
// or the in-memory fixture service. Used on the GUI thread; every operation may fail, and the
// store turns each failure into its own message. The store passes no idempotency key and no
// paging cursor: each implementation makes its own keys and decides how much it reads.
class AutomationsServing {
public:
    virtual ~AutomationsServing() = default;

    // The automations of one project, or of all projects when `workspaceId` is absent.
    virtual QCoro::Task<std::vector<AutomationListItem>> list(std::optional<QString> workspaceId) = 0;
    virtual QCoro::Task<AutomationListItem> get(QString id) = 0;
    // Each answers the automation as saved.
    virtual QCoro::Task<AutomationListItem> create(AutomationEditorDraft draft) = 0;
    virtual QCoro::Task<AutomationListItem> update(AutomationEditorDraft draft) = 0;
    virtual QCoro::Task<AutomationListItem> setEnabled(QString id, bool enabled) = 0;
    // Answers the new copy.
    virtual QCoro::Task<AutomationListItem> duplicate(QString id) = 0;
    virtual QCoro::Task<> deleteAutomation(QString id) = 0;
    // Answers the run that was started, or skipped.
    virtual QCoro::Task<AutomationRunItem> runNow(QString id) = 0;
    virtual QCoro::Task<std::vector<AutomationRunItem>> listRuns(QString automationId) = 0;
    virtual QCoro::Task<std::vector<CatalogEntry>> modelCatalog() = 0;
    virtual QCoro::Task<AutomationWorkspaceNames> workspaceNames() = 0;
};

} // namespace vexlor
