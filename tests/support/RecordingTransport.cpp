/*
 * Plays back a queue of bodies and errors to the code under test and keeps a record of what was
 * asked. The four request coroutines pack their arguments into a record and hand it to `answer`,
 * which logs it and takes the front of the queue. `subscribeEvents` bypasses the queue and works
 * with the stored failure, handlers and subscription instead. One mutex guards this shared state,
 * so a test can script and inspect it while calls arrive on other threads.
 */
#include "tests/support/RecordingTransport.h"

#include <stdexcept>

namespace vexlor::test {

void RecordingTransport::enqueue(QByteArray body)
{
    std::lock_guard lock(m_mutex);
    m_script.emplace_back(std::move(body));
}

void RecordingTransport::enqueueError(std::exception_ptr error)
{
    std::lock_guard lock(m_mutex);
    m_script.emplace_back(std::move(error));
}

void RecordingTransport::failNextSubscribe(std::exception_ptr error)
{
    std::lock_guard lock(m_mutex);
    // Holds a single failure: a second call before the next subscribe replaces the first.
    m_subscribeFailure = std::move(error);
}

void RecordingTransport::setSubscription(std::shared_ptr<VexlorSSESubscription> subscription)
{
    std::lock_guard lock(m_mutex);
    m_subscription = std::move(subscription);
}

std::vector<RecordedTransportCall> RecordingTransport::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

RecordedTransportCall RecordingTransport::lastCall() const
{
    std::lock_guard lock(m_mutex);
    if (m_calls.empty())
        throw std::logic_error("the transport was not called");
    return m_calls.back();
}

size_t RecordingTransport::callCount() const
{
    std::lock_guard lock(m_mutex);
    return m_calls.size();
}

VexlorSSEHandlers RecordingTransport::lastHandlers() const
{
    std::lock_guard lock(m_mutex);
    return m_handlers;
}

QByteArray RecordingTransport::answer(RecordedTransportCall call)
{
    Answer next;
    {
        // Recording and taking the answer share one lock, so concurrent calls get answers in the
        // order they are recorded. With a body and then an error queued, the first call returns
        // the body, the second throws and a third gets an empty body.
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
        if (m_script.empty())
            return {};
        next = std::move(m_script.front());
        m_script.pop_front();
    }
    if (auto *error = std::get_if<std::exception_ptr>(&next))
        std::rethrow_exception(*error);
    return std::get<QByteArray>(std::move(next));
}

QCoro::Task<QByteArray> RecordingTransport::sendRaw(VexlorRequest request)
{
    // QCoro tasks start eagerly, so the call is recorded when this is called, not when the task is
    // awaited; a scripted error stays in the task until then.
    co_return answer({RecordedTransportCall::Kind::send, std::move(request), {}, {}, {}, {}});
}

QCoro::Task<> RecordingTransport::sendWithoutResult(VexlorRequest request)
{
    // This uses up a scripted answer too, and drops its bytes. With one body queued, a `sendRaw`
    // after this call gets an empty body.
    answer({RecordedTransportCall::Kind::sendWithoutResult, std::move(request), {}, {}, {}, {}});
    co_return;
}

QCoro::Task<QByteArray> RecordingTransport::fetchData(VexlorRequest request)
{
    co_return answer({RecordedTransportCall::Kind::fetchData, std::move(request), {}, {}, {}, {}});
}

QCoro::Task<QByteArray> RecordingTransport::uploadMultipartRaw(VexlorRequest request, QByteArray fileBytes,
                                                               QString fileName, QString mimeType)
{
    co_return answer({RecordedTransportCall::Kind::uploadMultipart,
                      std::move(request),
                      std::move(fileBytes),
                      std::move(fileName),
                      std::move(mimeType),
                      {}});
}

std::shared_ptr<VexlorSSESubscription> RecordingTransport::subscribeEvents(QString path, VexlorQuery query,
                                                                           VexlorAuthRequirement auth,
                                                                           std::optional<QString> lastEventId,
                                                                           VexlorSSEHandlers handlers)
{
    std::lock_guard lock(m_mutex);
    RecordedTransportCall call;
    call.kind = RecordedTransportCall::Kind::subscribeEvents;
    call.request.method = QStringLiteral("GET");
    call.request.path = std::move(path);
    call.request.query = std::move(query);
    call.request.auth = auth;
    call.lastEventId = std::move(lastEventId);
    m_calls.push_back(std::move(call));
    m_handlers = std::move(handlers);
    // The exchange clears the failure, so just one subscribe throws. The call and its handlers are
    // already stored by then, and the error leaves directly, as this is no coroutine.
    if (auto failure = std::exchange(m_subscribeFailure, nullptr))
        std::rethrow_exception(failure);
    return m_subscription;
}

} // namespace vexlor::test
