#pragma once

#include <QNetworkReply>

namespace vexlor {

// How a reply that is no longer wanted goes.
enum class ReplyRelease {
    // At once: only outside the reply's own signals.
    now,
    // From the event loop: safe inside the reply's own signals too.
    later,
};

// Stops `reply`'s request and lets go of the reply, without giving it an error. A reply is never
// aborted: Qt's network thread may have an error of its own on its way to it already (an error
// status whose body just ended, a dropped connection), which this thread cannot see, and Qt then
// reports that second error ("this method must only be called once"). A reply that goes stops its
// request and drops its connection with no error at all. Until it has gone it may still signal:
// cut your own connections to it first.
inline void releaseReply(QNetworkReply *reply, ReplyRelease when)
{
    if (!reply)
        return;
    if (when == ReplyRelease::now)
        delete reply;
    else
        reply->deleteLater();
}

} // namespace vexlor
