#pragma once

// What a session's agent works with: its context window, the indexing state of the platform's
// two engines, its subagents, the model catalog and the check of a model key.

#include "VexlorOS/model/CursorPage.h"
#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/model/Fields.h"
#include "VexlorOS/model/JSONValue.h"
#include "VexlorOS/model/ModelRef.h"

#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

// A snapshot of a session's or a subagent's context window. The compaction texts are kept as
// received; the context store interprets them.
struct ContextUsage {
    std::optional<qint64> cacheTokens{};
    std::optional<QString> compactionPhase{};
    std::optional<QString> compactionReason{};
    qint64 contextLimit = 0;
    std::optional<qint64> inputTokens{};
    ModelRef model{};
    std::optional<qint64> outputTokens{};
    qint64 promptContextTokens = 0;
    std::optional<qint64> reasoningTokens{};
    qint64 reservedOutputTokens = 0;
    QString updatedAt{};

    VEXLOR_RECORD_EQUALITY(ContextUsage)
    VEXLOR_FIELDS(ContextUsage, cacheTokens, compactionPhase, compactionReason, contextLimit, inputTokens, model,
                  outputTokens, promptContextTokens, reasoningTokens, reservedOutputTokens, updatedAt)
};

struct IndexingEngineProgress {
    std::optional<double> percent{};
    std::optional<qint64> processed{};
    QString state{};
    std::optional<qint64> total{};
    std::optional<QString> updatedAt{};

    VEXLOR_RECORD_EQUALITY(IndexingEngineProgress)
    VEXLOR_FIELDS(IndexingEngineProgress, percent, processed, state, total, updatedAt)
};

// The code-index engine (trabex) is declared before the memory engine (mnemra).
struct IndexingProgress {
    std::optional<IndexingEngineProgress> trabex{};
    std::optional<IndexingEngineProgress> mnemra{};

    VEXLOR_RECORD_EQUALITY(IndexingProgress)
    VEXLOR_FIELDS(IndexingProgress, trabex, mnemra)
};

// A child agent of a session, working in a cloud copy of the project. Its parent is under
// "parentSessionId", unlike the "parentID" of a session.
struct Subagent {
    std::optional<SubagentCapabilityMode> capabilityMode{};
    std::optional<ContextUsage> context{};
    QString createdAt{};
    qint64 generation = 0;
    QString id{};
    LifecycleStatusChild lifecycleStatus{};
    SubagentMode mode{};
    std::optional<ModelRef> model{};
    QString parentSessionId{};
    std::optional<QString> resumeFromId{};
    std::optional<SyncStatus> syncStatus{};
    std::optional<QString> title{};
    QString updatedAt{};
    QString workspaceId{};

    VEXLOR_RECORD_EQUALITY(Subagent)
    VEXLOR_FIELDS(Subagent, capabilityMode, context, createdAt, generation, id, lifecycleStatus, mode, model,
                  parentSessionId, resumeFromId, syncStatus, title, updatedAt, workspaceId)
};

struct SubagentLaunchRequest {
    std::optional<SubagentCapabilityMode> capabilityMode{};
    SubagentMode mode{};
    std::optional<ModelRef> model{};
    QString prompt{};
    std::optional<QString> resumeFrom{};
    std::optional<QString> title{};

    VEXLOR_RECORD_EQUALITY(SubagentLaunchRequest)
    VEXLOR_FIELDS(SubagentLaunchRequest, capabilityMode, mode, model, prompt, resumeFrom, title)
};

struct SubagentList {
    CursorPage cursor{};
    std::vector<Subagent> data{};

    VEXLOR_RECORD_EQUALITY(SubagentList)
    VEXLOR_FIELDS(SubagentList, cursor, data)
};

// One model of the catalog. `capabilities` and `variants` are the server's own free-form maps.
struct CatalogEntry {
    bool available = false;
    std::optional<JSONObject> capabilities{};
    std::optional<qint64> contextLimit{};
    std::optional<bool> deprecated{};
    QString displayName{};
    QString modelID{};
    std::optional<qint64> outputLimit{};
    QString providerID{};
    bool selectable = false;
    std::optional<std::vector<JSONObject>> variants{};

    VEXLOR_RECORD_EQUALITY(CatalogEntry)
    VEXLOR_FIELDS(CatalogEntry, available, capabilities, contextLimit, deprecated, displayName, modelID, outputLimit,
                  providerID, selectable, variants)
};

struct CatalogList {
    std::vector<CatalogEntry> data{};
    std::optional<QString> order{};

    VEXLOR_RECORD_EQUALITY(CatalogList)
    VEXLOR_FIELDS(CatalogList, data, order)
};

struct DefaultModel {
    ModelRef model{};
    std::optional<QString> updatedAt{};

    VEXLOR_RECORD_EQUALITY(DefaultModel)
    VEXLOR_FIELDS(DefaultModel, model, updatedAt)
};

// The key travels only in this body, never in a header.
struct ModelKeyValidateRequest {
    QString apiKey{};

    VEXLOR_RECORD_EQUALITY(ModelKeyValidateRequest)
    VEXLOR_FIELDS(ModelKeyValidateRequest, apiKey)
};

struct ModelKeyValidateResponse {
    bool valid = false;

    VEXLOR_RECORD_EQUALITY(ModelKeyValidateResponse)
    VEXLOR_FIELDS(ModelKeyValidateResponse, valid)
};

} // namespace vexlor
