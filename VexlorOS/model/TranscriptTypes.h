#pragma once

// A session's transcript, and what its agent asks of the user: clarifying questions, secret
// requests and suggested follow-up prompts.

#include "VexlorOS/model/CursorPage.h"
#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/model/Fields.h"
#include "VexlorOS/model/JSONValue.h"
#include "VexlorOS/model/ModelRef.h"

#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

// One transcript entry. Which members `meta` holds depends on `type`.
struct TranscriptItem {
    QString createdAt{};
    std::optional<qint64> generation{};
    QString id{};
    std::optional<JSONObject> meta{};
    std::optional<ModelRef> model{};
    std::optional<QString> subagentId{};
    std::optional<QString> text{};
    TranscriptItemType type{};

    VEXLOR_RECORD_EQUALITY(TranscriptItem)
    VEXLOR_FIELDS(TranscriptItem, createdAt, generation, id, meta, model, subagentId, text, type)
};

struct TranscriptPage {
    CursorPage cursor{};
    std::vector<TranscriptItem> data{};

    VEXLOR_RECORD_EQUALITY(TranscriptPage)
    VEXLOR_FIELDS(TranscriptPage, cursor, data)
};

struct ClarifyingQuestionOption {
    QString id{};
    QString label{};

    VEXLOR_RECORD_EQUALITY(ClarifyingQuestionOption)
    VEXLOR_FIELDS(ClarifyingQuestionOption, id, label)
};

// `options` is required but may be empty.
struct ClarifyingQuestion {
    std::optional<bool> multiSelect{};
    std::vector<ClarifyingQuestionOption> options{};
    QString prompt{};
    QString questionId{};

    VEXLOR_RECORD_EQUALITY(ClarifyingQuestion)
    VEXLOR_FIELDS(ClarifyingQuestion, multiSelect, options, prompt, questionId)
};

// `optionIds` is always written, as [] when nothing was chosen.
struct QuestionAnswerRequest {
    std::optional<QString> freeText{};
    std::vector<QString> optionIds{};
    QString questionId{};

    VEXLOR_RECORD_EQUALITY(QuestionAnswerRequest)
    VEXLOR_FIELDS(QuestionAnswerRequest, freeText, optionIds, questionId)
};

struct QuestionCancelRequest {
    QString questionId{};

    VEXLOR_RECORD_EQUALITY(QuestionCancelRequest)
    VEXLOR_FIELDS(QuestionCancelRequest, questionId)
};

struct SecretFieldSpec {
    std::optional<QString> description{};
    QString key{};
    QString name{};

    VEXLOR_RECORD_EQUALITY(SecretFieldSpec)
    VEXLOR_FIELDS(SecretFieldSpec, description, key, name)
};

// The agent's request for one or more secrets, entered in one secure field.
struct SecretFieldRequest {
    QString fieldId{};
    std::vector<SecretFieldSpec> secrets{};

    VEXLOR_RECORD_EQUALITY(SecretFieldRequest)
    VEXLOR_FIELDS(SecretFieldRequest, fieldId, secrets)
};

struct SuggestionPill {
    std::optional<QString> action{};
    QString id{};
    QString label{};

    VEXLOR_RECORD_EQUALITY(SuggestionPill)
    VEXLOR_FIELDS(SuggestionPill, action, id, label)
};

} // namespace vexlor
