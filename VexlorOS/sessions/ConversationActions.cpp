/*
 * Sends the user's actions on one session through a shared transport and turns the outcome into
 * something a caller can show. The public actions are plain functions, not coroutines: they read
 * the members at once, start the call and hand its task to a helper coroutine that holds the
 * transport until the end. Failures are captured by settle and worded by failureMessage, except
 * for attachment bytes, whose exception goes on to the caller.
 */
#include "VexlorOS/sessions/ConversationActions.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/platform/async/Settled.h"

using namespace Qt::StringLiterals;

namespace vexlor {
namespace {

// Each frame keeps the transport: the caller may be gone when the request returns. The calls are
// settled where they are made, so a transport that throws before it returns its task is reported
// like any other failure.
template <typename T>
QCoro::Task<ConversationActionResult<T>> resultOf(std::shared_ptr<ConversationTransporting> transport,
                                                  QCoro::Task<Settled<T>> call)
{
    (void)transport;
    // Named locals throughout: g++ 12 destroys a braced temporary inside a co_await expression twice.
    Settled<T> settled = co_await std::move(call);
    ConversationActionResult<T> result;
    if (settled.value)
        result.value = std::move(settled.value);
    else
        result.failure = ConversationActions::failureMessage(settled.failure);
    co_return result;
}

QCoro::Task<std::optional<QString>> failureOf(std::shared_ptr<ConversationTransporting> transport,
                                              QCoro::Task<Settled<void>> call)
{
    (void)transport;
    // A settled void call has no value to test, so the exception pointer alone tells success from
    // failure.
    const Settled<void> settled = co_await std::move(call);
    if (!settled.failure)
        co_return std::nullopt;
    co_return ConversationActions::failureMessage(settled.failure);
}

// The call is not settled, so awaiting it rethrows its exception into this task and on to whoever
// awaits that.
QCoro::Task<QByteArray> bytesOf(std::shared_ptr<ConversationTransporting> transport, QCoro::Task<QByteArray> call)
{
    (void)transport;
    co_return co_await std::move(call);
}

// Only the request matters; its result and failure are dropped.
QCoro::Task<> quietly(std::shared_ptr<ConversationTransporting> transport, QCoro::Task<Settled<Session>> call)
{
    (void)transport;
    (void)co_await std::move(call);
}

} // namespace

ConversationActions::ConversationActions(QString sessionId, std::shared_ptr<ConversationTransporting> transport)
    : m_sessionId(std::move(sessionId)), m_transport(std::move(transport))
{
}

QCoro::Task<ConversationActionResult<Session>> ConversationActions::interrupt() const
{
    const QString key = u"conversation-interrupt-"_s + m_sessionId;
    // The lambda borrows the local key and this, so it has to run before the method returns. QCoro
    // tasks start eagerly, which lets settle call it at once; deferring the call would leave the
    // references dangling.
    return resultOf(m_transport, settle([&] { return m_transport->interrupt(m_sessionId, key); }));
}

QCoro::Task<std::optional<QString>> ConversationActions::archive() const
{
    const QString key = u"conversation-archive-"_s + m_sessionId;
    return failureOf(m_transport, settle([&] { return m_transport->deleteSession(m_sessionId, key); }));
}

QCoro::Task<QByteArray> ConversationActions::attachmentData(QString attachmentId) const
{
    // A transport that throws before it returns its task throws out of this call itself, not out
    // of the awaited task.
    return bytesOf(m_transport, m_transport->attachmentData(m_sessionId, std::move(attachmentId)));
}

QCoro::Task<ConversationActionResult<Session>>
ConversationActions::answerQuestion(const QString &questionId, std::vector<QString> optionIds,
                                    std::optional<QString> freeText) const
{
    // The key names the question but not the chosen options or the free text, so a second,
    // different answer to the same question carries the same key.
    const QString key = u"conversation-answer-"_s + m_sessionId + u'-' + questionId;
    QuestionAnswerRequest body{std::move(freeText), std::move(optionIds), questionId};
    return resultOf(m_transport,
                    settle([&] { return m_transport->answerQuestion(m_sessionId, std::move(body), key); }));
}

QCoro::Task<ConversationActionResult<SessionSecretsSubmitResponse>>
ConversationActions::submitSecrets(const QString &fieldId, std::map<QString, QString> values) const
{
    // Built from the ids alone: the submitted values travel in the body and must stay out of the
    // key.
    const QString key = u"conversation-secrets-"_s + m_sessionId + u'-' + fieldId;
    SessionSecretsSubmitRequest body{fieldId, std::move(values)};
    return resultOf(m_transport, settle([&] { return m_transport->submitSecrets(m_sessionId, std::move(body), key); }));
}

QCoro::Task<> ConversationActions::markRead() const
{
    return quietly(m_transport, settle([&] { return m_transport->getSession(m_sessionId); }));
}

QString ConversationActions::failureMessage(const std::exception_ptr &error)
{
    const QString fallback = u"The operation couldn\u2019t be completed."_s;
    QString message;
    // Handlers are tried in order, so the specific types stand before std::exception: were one of
    // them derived from it, the general handler would otherwise take it and show what() instead.
    try {
        // The pointer must not be null, as rethrowing a null one is undefined. The helpers above
        // come here after a call that did not succeed.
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
    // Trimming serves the test alone: a message of blanks gives the fallback, while " busy " is
    // returned with its spaces.
    return message.trimmed().isEmpty() ? fallback : message;
}

} // namespace vexlor
