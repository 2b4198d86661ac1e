#pragma once

#include "VexlorOS/client/RetriedRequestKey.h"
#include "VexlorOS/client/VexlorGeneratedClient.h"
#include "VexlorOS/inbox/AutomationsServing.h"

namespace vexlor {

// AutomationsServing over the generated client. Each operation is one control-plane call, lists read only their first
// page in the order the control plane sends, and every failure reaches the caller unchanged. Items carry no next-run
// time and no last run: the wire has no source for them.
//
// It makes the idempotency keys. Creating, saving, duplicating and running get a fresh key each
// time (each is a new request), except that creating, duplicating or running asked for again,
// unchanged, after a lost answer repeats the key of the request that got none (RetriedRequestKey,
// the one state it keeps); enabling, disabling and deleting always send the
// same key for one automation, so a repeat is recognised as the same request.
class GeneratedAutomationsService final : public AutomationsServing {
public:
    explicit GeneratedAutomationsService(VexlorGeneratedClient api);

    QCoro::Task<std::vector<AutomationListItem>> list(std::optional<QString> workspaceId) override;
    QCoro::Task<AutomationListItem> get(QString id) override;
    QCoro::Task<AutomationListItem> create(AutomationEditorDraft draft) override;
    // Fails with AutomationsStoreError notFound, sending nothing, for a draft without an id. The
    // project of an automation cannot change: the patch leaves it out.
    QCoro::Task<AutomationListItem> update(AutomationEditorDraft draft) override;
    QCoro::Task<AutomationListItem> setEnabled(QString id, bool enabled) override;
    QCoro::Task<AutomationListItem> duplicate(QString id) override;
    QCoro::Task<> deleteAutomation(QString id) override;
    QCoro::Task<AutomationRunItem> runNow(QString id) override;
    QCoro::Task<std::vector<AutomationRunItem>> listRuns(QString automationId) override;
    // Needs the model key as well as the deployment proof.
    QCoro::Task<std::vector<CatalogEntry>> modelCatalog() override;
    // Of two projects with one id, the later one's name wins.
    QCoro::Task<AutomationWorkspaceNames> workspaceNames() override;

    static constexpr qint64 automationLimit = 100;
    static constexpr qint64 runLimit = 50;
    static constexpr qint64 workspaceLimit = 100;

private:
    VexlorGeneratedClient m_api;
    struct Keys {
        std::shared_ptr<RetriedRequestKey> create = std::make_shared<RetriedRequestKey>();
        std::shared_ptr<RetriedRequestKey> duplicate = std::make_shared<RetriedRequestKey>();
        std::shared_ptr<RetriedRequestKey> run = std::make_shared<RetriedRequestKey>();
    };
    Keys m_keys;
};

} // namespace vexlor
