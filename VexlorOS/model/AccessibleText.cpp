#include "VexlorOS/model/AccessibleText.h"

#include <algorithm>

namespace vexlor {

namespace {

bool isUnreadable(QChar c)
{
    const char16_t unit = c.unicode();
    if (unit == u'\t' || unit == u'\n' || unit == u'\r')
        return false;
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

// Where a long text is cut at a word: no further back than this from the bound, so a text without
// spaces is still cut near it.
constexpr qsizetype wordSearch = 80;

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// `text` whole up to `length` characters, else cut after a word near there and ended with "…".
QString cutNear(const QString &text, TextLines lines, qsizetype length)
{
    QString bounded;
    if (text.size() <= length) {
        bounded = text;
    } else {
        qsizetype cut = length;
        for (qsizetype at = cut; at > cut - wordSearch; --at) {
            if (text.at(at).isSpace()) {
                cut = at;
                break;
            }
        }
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        bounded = QStringView(text).first(cut).trimmed().toString() + QStringLiteral("\u2026");
    }
    if (lines == TextLines::one && std::any_of(bounded.cbegin(), bounded.cend(), isLineBreak)) {
        for (QChar &c : bounded)
            if (isLineBreak(c))
                c = QLatin1Char(' ');
    }
    return bounded;
}

} // namespace

QString boundedText(const QString &text, TextLines lines)
{
    return cutNear(text, lines, boundedTextLength);
}

QString boundedWholeText(const QString &text, TextLines lines)
{
    return cutNear(text, lines, boundedWholeLength);
}

QString boundedTrimmedText(const QString &text)
{
    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed.size() == text.size())
        return boundedWholeText(text);
    // Only what the cut can reach is copied: the bound and the character after it.
    return boundedWholeText(trimmed.first(std::min(trimmed.size(), boundedWholeLength + 1)).toString());
}

QString boundedEditText(const QString &text)
{
    return cutNear(text, TextLines::many, boundedEditLength);
}

QString spokenSummary(const QStringList &parts, QStringView separator)
{
    QStringList bounded;
    bounded.reserve(parts.size());
    for (const QString &part : parts)
        bounded << boundedText(part);
    return bounded.join(separator);
}

QString accessibleText(QString text)
{
    // Most texts hold none: they are returned as they are, shared.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isUnreadable(text.at(i)))
            text[i] = QChar::ReplacementCharacter;
    return text;
}

} // namespace vexlor
