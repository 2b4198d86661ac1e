#pragma once

#include <QString>

namespace vexlor::VexlorHTTPPath {

// Percent-encodes `text` as one URL path segment: every UTF-8 byte outside the letters, digits,
// "-._~", "!$&'()*+,=", ":" and "@" becomes "%" and two upper-case hex digits, so a "/" inside an
// id stays inside its segment.
QString encodeSegment(const QString &text);

} // namespace vexlor::VexlorHTTPPath
