#pragma once

#include <QNetworkReply>

namespace vexlor {

// Aborts `reply` unless Qt has an error of its own for it, reported or on its way, so a reply gets
// at most one error ("this method must only be called once" otherwise):
// - one that ended or failed already (a stream the server dropped, a refused connection) finishes
//   by itself a moment later;
// - one whose head carries an error status (400 and up) gets that status as its error once the
//   body is in, from Qt's network thread, at a time this thread cannot know. Deleting the reply
//   stops its request without an error.
// Says whether it aborted: when not, the reply will not finish on account of this call.
inline bool abortReply(QNetworkReply *reply)
{
    if (!reply || !reply->isRunning() || reply->error() != QNetworkReply::NoError)
        return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400)
        return false;
    reply->abort();
    return true;
}

} // namespace vexlor
