#pragma once

// What a transcript row keeps in the list's row state (RowStateMap) while its key stays in the
// list, so that a recycled row, or one realised again, shows it as it was. Each kind of row that
// keeps anything has a type of its own here, read with RowStateMap::value and changed with
// RowStateMap::edit under the row's key.

#include "VexlorOS/sessions/ConversationV2Content.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace vexlor {

// An activity group the user folded or unfolded; one left alone stays expanded.
struct TranscriptActivityRowState {
    bool expanded = true;
};

// A clarifying question: the options ticked here, whether an answer is on its way, and why the
// last answer did not go through.
struct ClarifyingQuestionRowState {
    // Nothing until the user ticks or an answer fails: the question shows its answered options.
    std::optional<QStringList> selected;
    bool submitting = false;
    QString failure;

    // The answer did not go through: the question opens again for another answer (a
    // single-choice one without its tick) and says why beside itself.
    void reopenAfterFailure(bool multiSelect, const QString &why);
    // The failure line the block shows for `content` (empty: none).
    QString shownFailure(const ClarifyingQuestionContent &content) const;
};

// A request for secrets: the values typed so far by secret key, exactly as typed, until the
// control plane has taken them; whether they are on their way; why the last submission failed.
// The values stay in this type: never in a log, an objectName, an accessible text or a QVariant.
struct SecretFieldRowState {
    QHash<QString, QString> values;
    bool sending = false;
    QString failure;

    // A submission ended: on success the typed values are forgotten; on failure they stay, the
    // block takes input again and shows `why`.
    void finishSubmission(const std::optional<QString> &why);
    // The failure line the block shows for `content` (empty: none).
    QString shownFailure(const SecretFieldContent &content) const;
};

} // namespace vexlor
