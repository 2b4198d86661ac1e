#include "VexlorOS/sessions/ConversationTextCleaning.h"

#include "VexlorOS/sessions/NarrativeStream.h"

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

constexpr auto patternOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// One letter of a tag name, matched as the case-insensitive pattern matches it: either case, and
// the Kelvin sign for k.
inline bool tagLetter(QChar c, char16_t lower)
{
    const char16_t u = c.unicode();
    return u == lower || u == lower - 0x20 || (lower == u'k' && u == 0x212A);
}

// End of `word` matched at `at`, or -1.
qsizetype matchLetters(QStringView text, qsizetype at, QStringView word)
{
    if (at + word.size() > text.size())
        return -1;
    for (qsizetype k = 0; k < word.size(); ++k)
        if (!tagLetter(text[at + k], word[k].unicode()))
            return -1;
    return at + word.size();
}

// Length of a thinking tag whose '<' is at `at` ("<think>", "<thinking>", or with a slash), or 0.
qsizetype tagAt(QStringView text, qsizetype at, bool closing)
{
    qsizetype k = at + 1;
    if (closing) {
        if (k >= text.size() || text[k] != u'/')
            return 0;
        ++k;
    }
    k = matchLetters(text, k, u"think");
    if (k < 0)
        return 0;
    if (k < text.size() && text[k] == u'>')
        return k + 1 - at;
    k = matchLetters(text, k, u"ing");
    if (k >= 0 && k < text.size() && text[k] == u'>')
        return k + 1 - at;
    return 0;
}

qsizetype findTag(QStringView text, qsizetype from, qsizetype *length, bool closing)
{
    for (qsizetype i = text.indexOf(u'<', std::max<qsizetype>(from, 0)); i >= 0; i = text.indexOf(u'<', i + 1)) {
        if (const qsizetype n = tagAt(text, i, closing)) {
            *length = n;
            return i;
        }
    }
    return -1;
}

} // namespace

namespace detail {

qsizetype findOpeningThinkTag(QStringView text, qsizetype from, qsizetype *length)
{
    return findTag(text, from, length, false);
}

qsizetype findClosingThinkTag(QStringView text, qsizetype from, qsizetype *length)
{
    return findTag(text, from, length, true);
}

QString scrubWithoutTrim(QStringView text)
{
    QString out = text.toString();
    // Every identifier has an underscore; most texts have none and skip the pattern.
    if (out.contains(u'_'))
        out.remove(ConversationEventReducer::internalIdPattern());
    if (out.contains(u"  "_s)) {
        // A line's indentation stays as written: code in a message keeps its shape. Only runs of
        // spaces after a line's first other character become one. The text's own start is not a
        // line start here: it is trimmed, or it follows a character that is not white space.
        QString collapsed;
        collapsed.reserve(out.size());
        bool indent = false;
        for (qsizetype i = 0; i < out.size(); ++i) {
            const QChar c = out[i];
            if (c == u'\n') {
                indent = true;
            } else if (c != u' ' && c != u'\t') {
                indent = false;
            } else if (c == u' ' && !indent && i > 0 && out[i - 1] == u' ') {
                continue;
            }
            collapsed.append(c);
        }
        out = std::move(collapsed);
    }
    if (out.contains(u" : "_s))
        out.replace(u" : "_s, u": "_s);
    if (out.contains(u" ,"_s))
        out.replace(u" ,"_s, u","_s);
    return out;
}

} // namespace detail

namespace ConversationEventReducer {

const QRegularExpression &internalIdPattern()
{
    static const QRegularExpression pattern(u"\\b(?:sa|sess|sub|tr|att)(?:_[a-z0-9]+)+\\b"_s, patternOptions);
    return pattern;
}

const QRegularExpression &thinkingBlockPattern()
{
    static const QRegularExpression pattern(u"<think(?:ing)?>[\\s\\S]*?</think(?:ing)?>"_s, patternOptions);
    return pattern;
}

const QRegularExpression &openingThinkTagPattern()
{
    static const QRegularExpression pattern(u"<think(?:ing)?>"_s, patternOptions);
    return pattern;
}

QString cleanAssistantText(QStringView text)
{
    return detail::cleanThinking(text, 0).visible;
}

QString scrubInternalIds(QStringView text)
{
    return detail::scrubWithoutTrim(text).trimmed();
}

QString cleanAssistantText(const QString &text)
{
    qsizetype tagLength = 0;
    if (detail::findOpeningThinkTag(text, 0, &tagLength) < 0 && !text.contains(QChar(0x2014)))
        return text;
    return cleanAssistantText(QStringView(text));
}

namespace {

// Whether the text holds any of what scrubWithoutTrim looks for (an underscore, two spaces, " : ",
// " ,"): without it, it changes nothing. One pass over the characters: four searches of an answer
// of megabytes took tens of milliseconds on the window's thread.
bool mayNeedScrubbing(QStringView text)
{
    const QChar *c = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = c[i].unicode();
        if (u == u'_')
            return true;
        if (u != u' ' || i + 1 == size)
            continue;
        const char16_t next = c[i + 1].unicode();
        if (next == u' ' || next == u',' || (next == u':' && i + 2 < size && c[i + 2] == u' '))
            return true;
    }
    return false;
}

} // namespace

QString scrubInternalIds(const QString &text)
{
    if (!mayNeedScrubbing(text))
        return text.trimmed();
    return scrubInternalIds(QStringView(text));
}

std::optional<QString> statusNoticeText(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString word = trimmed.toLower();
    if (word == u"setting_up"_s || word == u"setup"_s || word == u"setting up"_s)
        return u"Setting up environment"_s;
    static const QStringList silent{
        u"idle"_s,      u"busy"_s,   u"running"_s, u"retrying"_s,          u"interrupted"_s,
        u"completed"_s, u"paused"_s, u"ready"_s,   u"awaiting_question"_s, u"awaiting_secret"_s};
    if (silent.contains(word))
        return std::nullopt;
    if (word == u"failed"_s)
        return u"Something went wrong"_s;
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace ConversationEventReducer

} // namespace vexlor
