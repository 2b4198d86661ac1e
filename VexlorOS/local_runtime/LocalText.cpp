#include "VexlorOS/local_runtime/LocalText.h"

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Qt refines the grapheme boundaries of a few scripts by their syllables, over the whole run of
// text its script detection gives that script: letters, and the neutral characters (spaces,
// emoji, marks, line breaks) before and after them. Those boundaries depend on text any distance
// away, so no window can settle them.
bool hasSyllableTailoredScript(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        if (code < 0x0900) // below Devanagari, the first of these scripts
            continue;
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            code = QChar::surrogateToUcs4(char16_t(code), text.at(++i).unicode());
        switch (QChar::script(code)) {
        case QChar::Script_Devanagari:
        case QChar::Script_Bengali:
        case QChar::Script_Gurmukhi:
        case QChar::Script_Gujarati:
        case QChar::Script_Oriya:
        case QChar::Script_Tamil:
        case QChar::Script_Telugu:
        case QChar::Script_Kannada:
        case QChar::Script_Malayalam:
        case QChar::Script_Sinhala:
        case QChar::Script_Thai:
        case QChar::Script_Tibetan:
        case QChar::Script_Myanmar:
        case QChar::Script_Khmer:
            return true;
        default:
            break;
        }
    }
    return false;
}

// Scans `text` up to `scanLength` UTF-16 units for the end of its `count`-th character. Without
// the scripts above, boundaries strictly inside the scanned part are true boundaries of the whole
// text: the rules that place a boundary only look at what comes before it and the one character
// after it.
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
        // The syllable rules treat every UTF-16 unit of a neutral character as a character of its
        // own, emoji included; a cut there would leave half of one.
        if (scanned.at(position - 1).isHighSurrogate() && scanned.at(position).isLowSurrogate())
            continue;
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
    bool inconclusive = false;
    // Most characters take one or two units; a window of eight per character settles nearly every
    // text without building boundary tables for a long tail that will be cut off anyway.
    if (!hasSyllableTailoredScript(text)) {
        if (auto cut = cutWithin(text, count, count * 8 + 8, inconclusive))
            return cut;
        if (!inconclusive)
            return std::nullopt;
    }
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
