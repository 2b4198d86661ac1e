#pragma once

#include "VexlorOS/client/VexlorSSEHandlers.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>

#include <memory>
#include <optional>

namespace vexlor {

namespace detail {
class VexlorSSEHandoff;
}

// The handle of one open event stream and its resume position.
class VexlorSSESubscription {
public:
    virtual ~VexlorSSESubscription() = default;

    // The id of the last event block that carried one; published only after that event's
    // onEvent returned, so while a handler runs this still shows the previous position.
    virtual std::optional<QString> lastEventId() const = 0;
    // The durable sequence of the last delivered envelope that had one.
    virtual std::optional<qint64> lastSeq() const = 0;
    // True once cancel() ran; a stream that ended or failed by itself stays false.
    virtual bool isClosed() const = 0;
    // Stops the stream; no callback runs after this returns. A second call changes nothing.
    virtual void cancel() = 0;
};

// Reads one text/event-stream response incrementally and hands its events to the handlers. It
// does not reconnect: it reports the stream's "retry" field, its end and its failure, and
// reopening with the position above is the caller's business.
//
// The stream is read and decoded by a private reader on the session's thread (the transport's
// event-stream session has a thread of its own, never the window's), which holds this client only
// through what they share: when the last owner lets go of the subscription without cancelling it, the stream is
// cancelled all the same, instead of reading on (and calling handlers) for hours. The handlers
// run on the application's thread, a few at a time per turn of its event loop; a window that does
// not keep up stops the reading (see VexlorSSEHandoff).
class VexlorSSEClient final : public VexlorSSESubscription {
    struct Passkey {};

public:
    // Sends `request` on `session` (the event-stream session, which its owner keeps alive while
    // streams run; one that goes ends its streams silently) and starts reading. Never fails: a
    // refused connection or a bad status arrives through onError. No callback runs before this
    // returns. Called on the application's thread, whose event loop calls the handlers.
    static std::shared_ptr<VexlorSSESubscription> start(QNetworkRequest request, QNetworkAccessManager *session,
                                                        VexlorSSEHandlers handlers);

    VexlorSSEClient(Passkey, std::shared_ptr<detail::VexlorSSEHandoff> handoff);
    ~VexlorSSEClient() override;
    VexlorSSEClient(const VexlorSSEClient &) = delete;
    VexlorSSEClient &operator=(const VexlorSSEClient &) = delete;

    std::optional<QString> lastEventId() const override;
    std::optional<qint64> lastSeq() const override;
    bool isClosed() const override;
    void cancel() override;

private:
    const std::shared_ptr<detail::VexlorSSEHandoff> m_handoff;
};

} // namespace vexlor
