#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace vexlor {

// The UTF-8 text of a character reference as markdown writes it ("&amp;", "&#128578;", "&#x1F642;"),
// or nothing for a name HTML does not know, which then stays as written. Numeric references to
// no character (0, surrogates, beyond U+10FFFF) read as U+FFFD.
std::optional<QByteArray> decodeCharacterReference(QByteArrayView reference);

} // namespace vexlor
