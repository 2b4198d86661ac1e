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

namespace {

bool isLineSpace(char16_t u)
{
    return u == u' ' || u == u'\t';
}

// A run of backticks or tildes ends at the character after it: what it opened or closed.
void endRun(CodeScanState &s)
{
    using Mode = CodeScanState::Mode;
    const qsizetype run = std::exchange(s.run, 0);
    const char16_t c = std::exchange(s.runChar, 0);
    // Three or more at a line's start open a fence, also in the middle of a paragraph, which it
    // ends (a span still open there never closes).
    const bool opensFence = s.mode != Mode::fence && s.runAtLineStart && run >= 3;
    if (opensFence) {
        s.mode = Mode::fence;
        s.fenceChar = c;
        s.length = run;
    } else if (s.mode == Mode::prose && c == u'`') {
        s.mode = Mode::span;
        s.length = run;
    } else if (s.mode == Mode::span && c == u'`' && run == s.length) {
        s.mode = Mode::prose;
        s.length = 0;
    } else if (s.mode == Mode::fence && run >= s.length) {
        s.closing = true;
    }
}

void startRun(CodeScanState &s, char16_t c)
{
    s.runChar = c;
    s.run = 1;
    s.runAtLineStart = s.lineStart;
    s.lineStart = false;
}

// Scrubs prose: identifiers go, then the spacing rules. `lineStart`: the prose begins a line, so
// the spaces it begins with are the line's indentation.
QString scrubProse(QStringView text, bool lineStart)
{
    QString out = text.toString();
    // Every identifier has an underscore; most texts have none and skip the pattern.
    if (out.contains(u'_'))
        out.remove(ConversationEventReducer::internalIdPattern());
    if (out.contains(u"  "_s)) {
        // A line's indentation stays as written: a nested list keeps its shape. Only runs of
        // spaces after a line's first other character become one. The text's own start is no
        // line start for this: it is trimmed.
        QString collapsed;
        collapsed.reserve(out.size());
        bool indent = lineStart;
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

} // namespace

bool readCode(CodeScanState &s, QChar character)
{
    using Mode = CodeScanState::Mode;
    const char16_t u = character.unicode();
    if (s.run > 0) {
        if (u == s.runChar) {
            ++s.run;
            // Tildes in prose are prose until three of them at a line's start turn out a fence.
            return s.runChar == u'`' || s.mode != Mode::prose;
        }
        endRun(s);
    }
    switch (s.mode) {
    case Mode::prose:
        if (std::exchange(s.escaped, false) && (u == u'`' || u == u'\\' || u == u'~')) {
            s.lineStart = false;
            return false;
        }
        if (u == u'\\') {
            s.escaped = true;
            s.lineStart = false;
            return false;
        }
        if (u == u'`' || (u == u'~' && s.lineStart)) {
            startRun(s, u);
            return u == u'`';
        }
        break;
    case Mode::span:
        if (u == u'`' || (u == u'~' && s.lineStart)) {
            startRun(s, u);
            return true;
        }
        // A blank line ends the paragraph, and with it a span that never closed.
        if (u == u'\n' && s.lineStart) {
            s.mode = Mode::prose;
            s.length = 0;
            return true;
        }
        break;
    case Mode::fence:
        if (s.closing) {
            if (u == u'\n') {
                s.mode = Mode::prose;
                s.closing = false;
                s.fenceChar = 0;
                s.length = 0;
                s.lineStart = true;
                return true;
            }
            if (!isLineSpace(u))
                s.closing = false;
        } else if (u == s.fenceChar && s.lineStart) {
            startRun(s, u);
            return true;
        }
        break;
    }
    if (u == u'\n')
        s.lineStart = true;
    else if (!isLineSpace(u))
        s.lineStart = false;
    return s.mode != Mode::prose;
}

QString scrubWithoutTrim(QStringView text, CodeScanState &state)
{
    QString out;
    // Where the run of prose, or of code, not yet taken over begins (-1: none); each run is taken
    // whole, code as it is.
    qsizetype prose = 0;
    qsizetype code = -1;
    bool proseLineStart = state.lineStart;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool lineStart = state.lineStart;
        if (readCode(state, text[i])) {
            if (prose >= 0) {
                if (i > prose)
                    out += scrubProse(text.sliced(prose, i - prose), proseLineStart);
                prose = -1;
            }
            if (code < 0)
                code = i;
        } else if (prose < 0) {
            if (code >= 0) {
                out += text.sliced(code, i - code);
                code = -1;
            }
            prose = i;
            proseLineStart = lineStart;
        }
    }
    if (prose == 0)
        return scrubProse(text, proseLineStart); // all of it prose, as most texts are
    if (prose > 0)
        out += scrubProse(text.sliced(prose), proseLineStart);
    if (code >= 0)
        out += text.sliced(code);
    return out;
}

QString scrubWithoutTrim(QStringView text)
{
    CodeScanState state;
    return scrubWithoutTrim(text, state);
}

} // namespace detail

namespace ConversationEventReducer {

const QRegularExpression &internalIdPattern()
{
    static const QRegularExpression pattern(u"\\b(?:sa|sess|sub|tr|att)(?=_[a-z0-9_]*[0-9])(?:_[a-z0-9]+)+\\b"_s,
                                            patternOptions);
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
