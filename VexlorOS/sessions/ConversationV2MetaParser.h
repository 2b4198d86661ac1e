#pragma once

#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/model/JSONValue.h"
#include "VexlorOS/sessions/ConversationV2Content.h"

#include <QString>

#include <optional>

namespace vexlor {

// Reads the structured block out of the free-form map of a transcript item ("meta") or of an
// event ("data"). Loose by design: wrong JSON types read as absent and never fail; a block that
// lacks what it needs is no block.
namespace ConversationV2MetaParser {

std::optional<ConversationV2Content> parse(const std::optional<JSONObject> &meta, const std::optional<QString> &kind,
                                           const std::optional<QString> &text);

std::optional<ClarifyingQuestionContent> parseClarifyingQuestion(const std::optional<JSONObject> &meta,
                                                                 const std::optional<QString> &text);
std::optional<SecretFieldContent> parseSecretField(const std::optional<JSONObject> &meta);
std::optional<std::vector<SuggestionPillContent>> parseSuggestionPills(const std::optional<JSONObject> &meta);
std::optional<PlanProjectionContent> parsePlanProjection(const std::optional<JSONObject> &meta,
                                                         const std::optional<QString> &text);
std::optional<IndexingProgressContent> parseIndexingProgress(const std::optional<JSONObject> &meta);
std::optional<IndexingEngineContent> parseIndexingEngine(const JSONValue &value);
std::optional<std::vector<TodoItemContent>> parseTodoProjection(const std::optional<JSONObject> &meta,
                                                                const std::optional<QString> &text);
// A plan step or to-do: id (a generated one when missing or empty), text (else the first of the
// alternative keys that holds a string), status ("pending" when unnamed).
std::optional<PlanStepContent> parseStepItem(const JSONValue &value,
                                             std::initializer_list<QString> alternativeTextKeys);

} // namespace ConversationV2MetaParser

// The row kind a kind name stands for; absent or unknown kinds are system notices.
TranscriptItemType transcriptKindForEntryKind(const std::optional<QString> &kind);

} // namespace vexlor
