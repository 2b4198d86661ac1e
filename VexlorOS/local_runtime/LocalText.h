#pragma once

#include <QString>

#include <optional>

namespace vexlor {

// Limits of the texts a local session hands to the model and to viewers are counted in
// user-perceived characters (extended grapheme clusters), never in bytes or UTF-16 units, so an
// emoji or an accented letter is never split in half.

// The first `count` characters of `text`, or `text` itself when it has no more than that.
QString prefixCharacters(const QString &text, qsizetype count);

// Where the first `count` characters of `text` end (a UTF-16 index), or nothing when `text` has
// no more than `count` characters.
std::optional<qsizetype> characterCutIndex(const QString &text, qsizetype count);

// The cap on every tool output the model reads: 16000 characters.
inline constexpr qsizetype localToolOutputCap = 16000;

// The text that follows an output cut at the cap.
QString localTruncationMarker();

// Applies the output cap: the first 16000 characters followed by the marker when `text` is
// longer. `alreadyCut` says the text was cut before it got here (a command that printed more
// than was kept), so it carries the marker even when it fits.
QString capToolOutput(const QString &text, bool alreadyCut = false);

} // namespace vexlor
