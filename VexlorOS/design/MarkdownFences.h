#pragma once

#include <QByteArrayView>

#include <vector>

namespace vexlor {

// A message split around its fenced code blocks. A fence opens with three backticks and an optional
// info string up to the end of its line, and closes at the next three backticks, wherever they
// stand. The code between stays as written; only the text pieces are read as markdown.
struct FencedPiece {
    QByteArrayView bytes;
    bool isCode = false;
};

// Splits UTF-8 `text` into text and code pieces, in order. Fences that never close, and stray
// closing fences, are left in the text pieces (see removeStrayFenceLines).
std::vector<FencedPiece> splitFencedCode(QByteArrayView text);

// The text without its leftover fence lines: a line that starts with three backticks, has no
// further backtick and ends in white space only is removed, with the white space after it up to
// the last line break.
QByteArray removeStrayFenceLines(QByteArrayView text);

} // namespace vexlor
