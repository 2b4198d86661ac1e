#pragma once

#include "VexlorOS/model/Fields.h"
#include "VexlorOS/model/SessionTypes.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace vexlor {

// The answer to a clarifying question; free text is left out of the JSON when absent.
struct QuestionAnswerRequestBody {
    QString questionId;
    std::vector<QString> optionIds;
    std::optional<QString> freeText;

    bool operator==(const QuestionAnswerRequestBody &) const = default;
    VEXLOR_FIELDS(QuestionAnswerRequestBody, questionId, optionIds, freeText)
};

// The secrets typed into a secret field, by secret key. Never logged or kept anywhere else.
struct SessionSecretsSubmitRequestBody {
    QString fieldId;
    std::map<QString, QString> values;

    bool operator==(const SessionSecretsSubmitRequestBody &) const = default;
    VEXLOR_FIELDS(SessionSecretsSubmitRequestBody, fieldId, values)
};

// What the control plane confirms after secrets were handed over.
struct SessionSecretsSubmitReceipt {
    QString fieldId;
    std::vector<QString> storedKeys;
    std::optional<Session> session;

    bool operator==(const SessionSecretsSubmitReceipt &) const = default;
    VEXLOR_FIELDS(SessionSecretsSubmitReceipt, fieldId, storedKeys, session)
};

} // namespace vexlor
