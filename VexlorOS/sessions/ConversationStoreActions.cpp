// The user's actions on an open session: interrupt, archive, attachment bytes, answers and
// secrets. Keys are made of fixed text and ids only, so repeating an action repeats its key.

#include "VexlorOS/sessions/ConversationStore.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

template <typename T> QCoro::Task<std::optional<T>> ConversationStore::resultOrReport(QCoro::Task<T> call)
{
    QPointer<ConversationStore> self(this);
    std::exception_ptr failure;
    try {
        co_return co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        setLastErrorMessage(failureMessage(failure));
    co_return std::nullopt;
}

QCoro::Task<bool> ConversationStore::succeededOrReport(QCoro::Task<> call)
{
    QPointer<ConversationStore> self(this);
    std::exception_ptr failure;
    try {
        co_await std::move(call);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        setLastErrorMessage(failureMessage(failure));
    co_return false;
}

QCoro::Task<> ConversationStore::interrupt()
{
    QPointer<ConversationStore> self(this);
    const std::shared_ptr<ConversationTransporting> transport = m_transport;
    const QString key = u"conversation-interrupt-"_s + m_sessionId;
    const std::optional<Session> session = co_await resultOrReport(transport->interrupt(m_sessionId, key));
    if (!self || !session)
        co_return;
    applySession(*session, false);
    refreshInteractionGate();
}

QCoro::Task<> ConversationStore::archive()
{
    if (m_isArchiving)
        co_return;
    QPointer<ConversationStore> self(this);
    const std::shared_ptr<ConversationTransporting> transport = m_transport;
    setArchiving(true);
    const bool archived =
        co_await succeededOrReport(transport->deleteSession(m_sessionId, u"conversation-archive-"_s + m_sessionId));
    if (!self)
        co_return;
    if (archived && onArchived) {
        // The hook may hand the conversation away; the store must still be here afterwards.
        onArchived();
        if (!self)
            co_return;
    }
    setArchiving(false);
}

QCoro::Task<QByteArray> ConversationStore::loadAttachment(QString attachmentId)
{
    const std::shared_ptr<ConversationTransporting> transport = m_transport;
    co_return co_await transport->attachmentData(m_sessionId, std::move(attachmentId));
}

QCoro::Task<std::optional<QString>> ConversationStore::answerQuestion(QString entryId, QString questionId,
                                                                      std::vector<QString> optionIds,
                                                                      std::optional<QString> freeText)
{
    if (optionIds.empty())
        co_return std::nullopt;
    QPointer<ConversationStore> self(this);
    const std::shared_ptr<ConversationTransporting> transport = m_transport;
    const QString key = u"conversation-answer-"_s + m_sessionId + u'-' + questionId;
    QuestionAnswerRequest body{std::move(freeText), optionIds, questionId};
    const std::optional<Session> session =
        co_await resultOrReport(transport->answerQuestion(m_sessionId, std::move(body), key));
    if (!self)
        co_return std::nullopt;
    if (!session)
        co_return m_lastErrorMessage.value_or(QString());
    recordAnswer(entryId, optionIds);
    m_holdBusyAnchorId = entryId;
    applySession(*session, true);
    setLastErrorMessage(std::nullopt);
    co_return std::nullopt;
}

void ConversationStore::recordAnswer(const QString &entryId, const std::vector<QString> &optionIds)
{
    const std::optional<QString> question = questionId(entryId);
    if (!question)
        return;
    m_askAnswers[*question] = optionIds;
    m_entriesReconciled = false;
    setEntries(markQuestionAnswered(m_entries, *question, optionIds));
    refreshInteractionGate();
}

std::optional<QString> ConversationStore::questionId(const QString &forEntryId) const
{
    for (const ConversationTranscriptEntry &entry : m_entries) {
        if (entry.id != forEntryId)
            continue;
        const ClarifyingQuestionContent *question = entry.v2 ? entry.v2->asClarifyingQuestion() : nullptr;
        return question ? std::optional<QString>(question->questionId) : std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> ConversationStore::submitSecrets(QString entryId, QString fieldId,
                                                                     std::map<QString, QString> values)
{
    if (values.empty())
        co_return std::nullopt;
    QPointer<ConversationStore> self(this);
    const std::shared_ptr<ConversationTransporting> transport = m_transport;
    const QString key = u"conversation-secrets-"_s + m_sessionId + u'-' + fieldId;
    // The values go to the transport and nowhere else. The body is a named local: g++ 12 destroys
    // a braced temporary inside a co_await expression twice.
    SessionSecretsSubmitRequest body{fieldId, std::move(values)};
    const std::optional<SessionSecretsSubmitResponse> receipt =
        co_await resultOrReport(transport->submitSecrets(m_sessionId, std::move(body), key));
    if (!self)
        co_return std::nullopt;
    if (!receipt)
        co_return m_lastErrorMessage.value_or(QString());
    recordSecretSubmitted(entryId, fieldId);
    if (!receipt->session) {
        setInteractionGate(ConversationInteractionGate::open);
        refreshInteractionGate();
        m_holdBusyAnchorId = entryId;
        beginAdmit();
    } else {
        m_holdBusyAnchorId = entryId;
        applySession(*receipt->session, true);
    }
    setLastErrorMessage(std::nullopt);
    co_return std::nullopt;
}

void ConversationStore::recordSecretSubmitted(const QString &entryId, const QString &fieldId)
{
    if (!fieldId.isEmpty()) {
        m_submittedSecretFieldIds.insert(fieldId);
    } else {
        const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                        [&](const ConversationTranscriptEntry &e) { return e.id == entryId; });
        if (entry != m_entries.end()) {
            if (const SecretFieldContent *field = entry->v2 ? entry->v2->asSecretField() : nullptr)
                m_submittedSecretFieldIds.insert(field->fieldId);
        }
    }
    m_entriesReconciled = false;
    setEntries(markSecretFieldsSubmitted(m_entries, m_submittedSecretFieldIds));
    refreshInteractionGate();
}

} // namespace vexlor
