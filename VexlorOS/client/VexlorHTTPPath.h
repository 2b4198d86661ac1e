#pragma once

#include <QString>

namespace vexlor::VexlorHTTPPath {

// Percent-encodes `text` as one URL path segment: every UTF-8 byte outside the letters, digits,
// "-._~", "!$&'()*+,=", ":" and "@" becomes "%" and two upper-case hex digits, so a "/" inside an
// id stays inside its segment.
QString encodeSegment(const QString &text);

// Throws the "invalid_request" `VexlorAPIError` (message `message`) for an id that cannot stand as
// its own path segment: empty, "." or "..", which a server or proxy would read as another route.
// Call it inside the operation's coroutine, so the refusal arrives where the call is awaited.
void requireSegmentId(const QString &id, const QString &message);

} // namespace vexlor::VexlorHTTPPath
