#include "VexlorOS/local_runtime/LocalText.h"

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Scans `text` up to `scanLength` UTF-16 units for the end of its `count`-th character.
// Boundaries strictly inside the scanned part are true boundaries of the whole text: the rules
// that place a boundary only look at what comes before it and the one character after it.
std::optional<qsizetype> cutWithin(const QString &text, qsizetype count, qsizetype scanLength, bool &inconclusive)
{
    // A window that ends between the two halves of a surrogate pair takes the whole pair: half a
    // character has properties of its own and would end the character before it.
    if (scanLength > 0 && scanLength < text.size() && text.at(scanLength - 1).isHighSurrogate() &&
        text.at(scanLength).isLowSurrogate())
        ++scanLength;
    const QString scanned = scanLength < text.size() ? text.left(scanLength) : text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, scanned);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype position = finder.position();
        if (position >= scanned.size())
            break;
        if (++seen == count)
            return position;
    }
    inconclusive = scanned.size() < text.size();
    return std::nullopt;
}

} // namespace

std::optional<qsizetype> characterCutIndex(const QString &text, qsizetype count)
{
    if (count < 0)
        count = 0;
    if (text.size() <= count)
        return std::nullopt; // every character takes at least one UTF-16 unit
    if (count == 0)
        return qsizetype(0);
    // Most characters take one or two units; a window of eight per character settles nearly every
    // text without building boundary tables for a long tail that will be cut off anyway.
    bool inconclusive = false;
    if (auto cut = cutWithin(text, count, count * 8 + 8, inconclusive))
        return cut;
    if (!inconclusive)
        return std::nullopt;
    return cutWithin(text, count, text.size(), inconclusive);
}

QString prefixCharacters(const QString &text, qsizetype count)
{
    if (auto cut = characterCutIndex(text, count))
        return text.left(*cut);
    return text;
}

QString localTruncationMarker()
{
    return u"\n… [output truncated]"_s;
}

QString capToolOutput(const QString &text, bool alreadyCut)
{
    if (auto cut = characterCutIndex(text, localToolOutputCap))
        return text.left(*cut) + localTruncationMarker();
    if (alreadyCut)
        return text + localTruncationMarker();
    return text;
}

} // namespace vexlor
