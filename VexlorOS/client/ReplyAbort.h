#pragma once

#include <QNetworkReply>

namespace vexlor {

// Aborts `reply` unless it has already ended or failed, so a reply is aborted at most once. A reply
// that reported its error (a stream the server dropped, a refused connection) finishes by itself
// a moment later; aborting it in between makes Qt report a second error on it ("this method must
// only be called once").
inline void abortReply(QNetworkReply *reply)
{
    if (reply && reply->isRunning() && reply->error() == QNetworkReply::NoError)
        reply->abort();
}

} // namespace vexlor
