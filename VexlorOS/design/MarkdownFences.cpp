#include "VexlorOS/design/MarkdownFences.h"

#include <QByteArray>

namespace vexlor {

namespace {

constexpr QByteArrayView fence("```");

// ASCII white space, as a regular expression's \s reads it without Unicode properties.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The end of an info string starting at `from`: the first line break or backtick, or the end.
qsizetype infoEnd(QByteArrayView text, qsizetype from)
{
    while (from < text.size() && text[from] != '\n' && text[from] != '`')
        ++from;
    return from;
}

} // namespace

std::vector<FencedPiece> splitFencedCode(QByteArrayView text)
{
    std::vector<FencedPiece> pieces;
    qsizetype textStart = 0;
    qsizetype at = text.indexOf(fence);
    while (at >= 0) {
        const qsizetype lineEnd = infoEnd(text, at + fence.size());
        if (lineEnd >= text.size() || text[lineEnd] != '\n') {
            at = text.indexOf(fence, at + 1); // no opening line here; try one character on
            continue;
        }
        const qsizetype codeStart = lineEnd + 1;
        const qsizetype close = text.indexOf(fence, codeStart);
        if (close < 0)
            break; // nothing closes after this line, so no later opening can close either
        if (at > textStart)
            pieces.push_back({text.sliced(textStart, at - textStart), false});
        pieces.push_back({text.sliced(codeStart, close - codeStart), true});
        textStart = close + fence.size();
        at = text.indexOf(fence, textStart);
    }
    if (textStart < text.size())
        pieces.push_back({text.sliced(textStart), false});
    return pieces;
}

QByteArray removeStrayFenceLines(QByteArrayView text)
{
    QByteArray out;
    qsizetype copied = 0;
    qsizetype at = text.indexOf(fence);
    while (at >= 0) {
        const bool atLineStart = at == 0 || text[at - 1] == '\n';
        const qsizetype infoStop = infoEnd(text, at + fence.size());
        if (!atLineStart || (infoStop < text.size() && text[infoStop] != '\n')) {
            at = text.indexOf(fence, at + 1);
            continue;
        }
        // White space runs on, across line breaks, and gives back what lies after the last break.
        qsizetype spaceEnd = infoStop;
        while (spaceEnd < text.size() && isSpace(text[spaceEnd]))
            ++spaceEnd;
        qsizetype end = spaceEnd;
        while (end < text.size() && text[end] != '\n')
            --end;
        if (out.isNull())
            out.reserve(text.size());
        out.append(text.sliced(copied, at - copied));
        copied = end;
        at = text.indexOf(fence, end);
    }
    if (out.isNull())
        return text.toByteArray();
    out.append(text.sliced(copied));
    return out;
}

} // namespace vexlor
