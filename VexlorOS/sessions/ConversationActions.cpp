#include "VexlorOS/sessions/ConversationActions.h"

#include "VexlorOS/client/VexlorAPIError.h"

using namespace Qt::StringLiterals;

namespace vexlor {
namespace {

// Each frame keeps the transport: the caller may be gone when the request returns.
template <typename T>
QCoro::Task<ConversationActionResult<T>> resultOf(std::shared_ptr<ConversationTransporting> transport,
                                                  QCoro::Task<T> call)
{
    (void)transport;
    // Named locals throughout: g++ 12 destroys a braced temporary inside a co_await expression twice.
    ConversationActionResult<T> result;
    try {
        result.value = co_await std::move(call);
    } catch (...) {
        result.failure = ConversationActions::failureMessage(std::current_exception());
    }
    co_return result;
}

QCoro::Task<std::optional<QString>> failureOf(std::shared_ptr<ConversationTransporting> transport, QCoro::Task<> call)
{
    (void)transport;
    std::exception_ptr failure;
    try {
        co_await std::move(call);
        co_return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return ConversationActions::failureMessage(failure);
}

QCoro::Task<QByteArray> bytesOf(std::shared_ptr<ConversationTransporting> transport, QCoro::Task<QByteArray> call)
{
    (void)transport;
    co_return co_await std::move(call);
}

QCoro::Task<> quietly(std::shared_ptr<ConversationTransporting> transport, QCoro::Task<Session> call)
{
    (void)transport;
    try {
        (void)co_await std::move(call);
    } catch (...) {
        // Only the request matters; nothing is shown.
    }
}

} // namespace

ConversationActions::ConversationActions(QString sessionId, std::shared_ptr<ConversationTransporting> transport)
    : m_sessionId(std::move(sessionId)), m_transport(std::move(transport))
{
}

QCoro::Task<ConversationActionResult<Session>> ConversationActions::interrupt() const
{
    return resultOf(m_transport, m_transport->interrupt(m_sessionId, u"conversation-interrupt-"_s + m_sessionId));
}

QCoro::Task<std::optional<QString>> ConversationActions::archive() const
{
    return failureOf(m_transport, m_transport->deleteSession(m_sessionId, u"conversation-archive-"_s + m_sessionId));
}

QCoro::Task<QByteArray> ConversationActions::attachmentData(QString attachmentId) const
{
    return bytesOf(m_transport, m_transport->attachmentData(m_sessionId, std::move(attachmentId)));
}

QCoro::Task<ConversationActionResult<Session>>
ConversationActions::answerQuestion(const QString &questionId, std::vector<QString> optionIds,
                                    std::optional<QString> freeText) const
{
    const QString key = u"conversation-answer-"_s + m_sessionId + u'-' + questionId;
    QuestionAnswerRequest body{std::move(freeText), std::move(optionIds), questionId};
    return resultOf(m_transport, m_transport->answerQuestion(m_sessionId, std::move(body), key));
}

QCoro::Task<ConversationActionResult<SessionSecretsSubmitResponse>>
ConversationActions::submitSecrets(const QString &fieldId, std::map<QString, QString> values) const
{
    const QString key = u"conversation-secrets-"_s + m_sessionId + u'-' + fieldId;
    SessionSecretsSubmitRequest body{fieldId, std::move(values)};
    return resultOf(m_transport, m_transport->submitSecrets(m_sessionId, std::move(body), key));
}

QCoro::Task<> ConversationActions::markRead() const
{
    return quietly(m_transport, m_transport->getSession(m_sessionId));
}

QString ConversationActions::failureMessage(const std::exception_ptr &error)
{
    const QString fallback = u"The operation couldn\u2019t be completed."_s;
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const VexlorAPIError &apiError) {
        message = apiError.message;
    } catch (const NetworkError &networkError) {
        message = networkError.description;
    } catch (const std::exception &other) {
        message = QString::fromUtf8(other.what());
    } catch (...) {
        return fallback;
    }
    return message.trimmed().isEmpty() ? fallback : message;
}

} // namespace vexlor
