#include "VexlorOS/screens/session/ConversationTranscriptRowStates.h"

namespace vexlor {

void ClarifyingQuestionRowState::reopenAfterFailure(bool multiSelect, const QString &why)
{
    submitting = false;
    if (!multiSelect)
        selected = QStringList();
    failure = why;
}

QString ClarifyingQuestionRowState::shownFailure(const ClarifyingQuestionContent &content) const
{
    return content.isAnswered() ? QString() : failure;
}

void SecretFieldRowState::finishSubmission(const std::optional<QString> &why)
{
    sending = false;
    failure = why.value_or(QString());
    if (!why)
        values.clear();
}

QString SecretFieldRowState::shownFailure(const SecretFieldContent &content) const
{
    return content.isSubmitted ? QString() : failure;
}

} // namespace vexlor
