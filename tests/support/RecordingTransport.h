#pragma once

#include "VexlorOS/client/VexlorHTTPTransporting.h"
#include "VexlorOS/client/VexlorSSEClient.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace vexlor::test {

// One call that reached the transport, with everything it was given.
struct RecordedTransportCall {
    enum class Kind { send, sendWithoutResult, fetchData, uploadMultipart, subscribeEvents };

    Kind kind = Kind::send;
    // For subscribeEvents: method "GET", no body and no key; the other fields are as given.
    VexlorRequest request;
    // uploadMultipart only
    QByteArray fileBytes;
    QString fileName;
    QString mimeType;
    // subscribeEvents only
    std::optional<QString> lastEventId;
};

// A transport that records every call and answers from a script: each send, fetch or upload takes
// the next scripted answer, a body (bytes) or an error (thrown). An empty script answers an empty
// body. subscribeEvents takes no answer: it keeps the handlers for the test to call and returns
// `subscription` (null unless set), or throws what `failNextSubscribe` was given.
// Safe to call from any thread.
class RecordingTransport : public VexlorHTTPTransporting {
public:
    void enqueue(QByteArray body);
    void enqueueError(std::exception_ptr error);
    template <class Error> void enqueueError(Error error) { enqueueError(std::make_exception_ptr(std::move(error))); }
    void failNextSubscribe(std::exception_ptr error);
    void setSubscription(std::shared_ptr<VexlorSSESubscription> subscription);

    std::vector<RecordedTransportCall> calls() const;
    RecordedTransportCall lastCall() const; // throws when there was none
    size_t callCount() const;
    // The handlers of the last subscribeEvents call.
    VexlorSSEHandlers lastHandlers() const;

    QCoro::Task<QByteArray> sendRaw(VexlorRequest request) override;
    QCoro::Task<> sendWithoutResult(VexlorRequest request) override;
    QCoro::Task<QByteArray> fetchData(VexlorRequest request) override;
    QCoro::Task<QByteArray> uploadMultipartRaw(VexlorRequest request, QByteArray fileBytes, QString fileName,
                                               QString mimeType) override;
    std::shared_ptr<VexlorSSESubscription> subscribeEvents(QString path, VexlorQuery query, VexlorAuthRequirement auth,
                                                           std::optional<QString> lastEventId,
                                                           VexlorSSEHandlers handlers) override;

private:
    using Answer = std::variant<QByteArray, std::exception_ptr>;
    // Records the call and takes the next answer; throws a scripted error.
    QByteArray answer(RecordedTransportCall call);

    mutable std::mutex m_mutex;
    std::vector<RecordedTransportCall> m_calls;
    std::deque<Answer> m_script;
    std::exception_ptr m_subscribeFailure;
    std::shared_ptr<VexlorSSESubscription> m_subscription;
    VexlorSSEHandlers m_handlers;
};

} // namespace vexlor::test
