#include "VexlorOS/sessions/NarrativeStream.h"

#include "VexlorOS/platform/async/Worker.h"
#include "VexlorOS/sessions/ConversationTextCleaning.h"

#include <QCoroFuture>

#include <algorithm>
#include <utility>

namespace vexlor::detail {

namespace {

constexpr char16_t emDash = 0x2014;

bool sameBuffer(QStringView a, QStringView b)
{
    return a.size() == b.size() && (a.isEmpty() || a.data() == b.data());
}

// The same characters, found at once when they are the same buffer.
bool sameText(QStringView a, QStringView b)
{
    return sameBuffer(a, b) || a == b;
}

bool sameRawText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return a.has_value() == b.has_value() && (!a || sameText(*a, *b));
}

// Whether two caches have cleaned as far, with the same findings: what the next call does with the
// same texts is then the same.
bool sameProgress(const NarrativeStreamCache &a, const NarrativeStreamCache &b)
{
    return a.rawCheckpoint == b.rawCheckpoint && a.textCheckpoint == b.textCheckpoint &&
           a.unclosedTagEnd == b.unclosedTagEnd && a.closeSearchedTo == b.closeSearchedTo && a.frozen == b.frozen &&
           a.codeState == b.codeState;
}

// A character that no thinking tag, internal identifier or spacing rule reaches across.
bool isSafeBoundary(QChar c)
{
    if (c.isLetterOrNumber() || c.isMark() || c.isSpace() || c.isSurrogate())
        return false;
    if (c == u'_' || c == u':' || c == u'<' || c.category() == QChar::Punctuation_Connector)
        return false;
    return true;
}

// Whether `c` belongs to a word as the identifier pattern's word boundary reads one.
bool isWordPart(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || c == u'_' ||
           c.category() == QChar::Punctuation_Connector;
}

// Whether prose may be cut before `at`: scrubbing the part before it and the part from it on
// apart gives what scrubbing them as one gives, however the text goes on. After a safe boundary
// character; or where a word starts after a space or a line feed, when the word ends in the text
// already and has no underscore (no identifier starts there, and neither the spacing rules nor
// a line's indentation reach across). A text of words without punctuation has such a cut at
// every word: without it, each delta of a long answer scrubbed the whole answer again.
bool isSafeProseCut(QStringView visible, qsizetype at)
{
    if (isSafeBoundary(visible[at - 1]))
        return true;
    if ((visible[at - 1] != u' ' && visible[at - 1] != u'\n') || at >= visible.size() ||
        !visible[at].isLetterOrNumber() || visible[at].isSurrogate())
        return false;
    for (qsizetype i = at; i < visible.size(); ++i) {
        const QChar c = visible[i];
        if (!isWordPart(c))
            return true;
        if (c == u'_' || c.category() == QChar::Punctuation_Connector)
            return false;
    }
    return false; // the word may go on
}

// Whether `c` may stand inside an opening thinking tag after its '<'.
bool mayContinueTag(QChar c)
{
    return c.isLetter() || c.isMark() || c.isSurrogate() || c == u'>';
}

// Whether the text may be cut before `at`, given which of its characters are code. Code is kept
// as written and the reading of code goes on from its state, so beside code only the cleaning's
// own edges matter: a thinking tag the cut would split (the next delta may complete one that began
// before it, and hide all from its '<' on), and spaces the trim may still take at the end.
bool isSafeCut(QStringView visible, qsizetype at, const std::vector<bool> &code)
{
    if (at <= 0)
        return false;
    const bool last = at == visible.size();
    const bool codeNext = !last && code[size_t(at)];
    if (!code[size_t(at - 1)] && !codeNext)
        return isSafeProseCut(visible, at);
    const QChar before = visible[at - 1];
    if (before.isSpace()) {
        // What follows must stay, or the spaces would end the text: code does, unless a thinking
        // tag starts there; prose only as a word no scrub takes away, as between prose.
        if (!codeNext)
            return isSafeProseCut(visible, at);
        return !visible[at].isSpace() && visible[at] != u'<';
    }
    return !(before == u'<' || mayContinueTag(before)) || (!last && !mayContinueTag(visible[at]));
}

QStringView trimmedStart(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    return s.mid(i);
}

QStringView trimmedEnd(QStringView s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace())
        --n;
    return s.first(n);
}

// Recomputes the unsettled tail of the text from the cache's checkpoint and moves the checkpoint
// as far as the new text allows.
void settle(ConversationTranscriptEntry &entry, NarrativeStreamCache &cache, QStringView raw)
{
    const ThinkingScan scan = cleanThinking(raw, cache.rawCheckpoint);
    const QStringView visible = scan.visible;

    std::vector<bool> code(size_t(visible.size()));
    CodeScanState reading = cache.codeState;
    for (qsizetype i = 0; i < visible.size(); ++i)
        code[size_t(i)] = readCode(reading, visible[i]);

    qsizetype boundary = visible.size();
    while (boundary > 0 && !isSafeCut(visible, boundary, code))
        --boundary;

    CodeScanState state = cache.codeState;
    const QString settled = scrubWithoutTrim(visible.first(boundary), state);
    CodeScanState rest = state;
    const QString open = scrubWithoutTrim(visible.mid(boundary), rest);

    // What follows the settled text: the text's start is subject to the trim until something settled.
    QStringView first = settled;
    QStringView second = trimmedEnd(open);
    qsizetype checkpoint = cache.textCheckpoint + settled.size();
    if (cache.textCheckpoint == 0) {
        first = trimmedStart(settled);
        if (first.isEmpty())
            second = trimmedEnd(trimmedStart(open));
        checkpoint = first.size();
    }
    QString &text = entry.text;
    const qsizetype kept = std::min(cache.textCheckpoint, text.size());
    if (text.isDetached()) {
        text.truncate(kept);
        appendGrowing(text, first, cache.textReserve);
        appendGrowing(text, second, cache.textReserve);
        cache.growth.own(text);
    } else if (!cache.growth.replaceTail(text, kept, {first, second})) {
        // Shared (the rows shown hold it) in a buffer this does not write, or that has no room
        // left: one copy of what stays, with room for what comes now and after.
        const qsizetype needed = kept + first.size() + second.size();
        QString copy = cache.textReserve.take(needed);
        if (copy.isNull())
            copy.reserve(needed + needed / 2);
        copy.append(QStringView(text).first(kept));
        copy.append(first);
        copy.append(second);
        text = std::move(copy);
        cache.growth.own(text);
    }
    cache.textCheckpoint = checkpoint;
    if (boundary > 0)
        cache.rawCheckpoint = scan.rawPosition(boundary - 1) + 1;
    cache.codeState = state;
    cache.frozen = scan.frozen;
    cache.unclosedTagEnd = scan.unclosedTagEnd;
    cache.closeSearchedTo = raw.size();
}

// Has a larger buffer made for the raw text and for the text when it is past two thirds full, so
// that one is ready before it is full. A new buffer is half as large again as the one now.
void prepareGrowth(const ConversationTranscriptEntry &entry, NarrativeStreamCache &cache)
{
    const auto prepare = [](BufferReserve &reserve, qsizetype size, std::initializer_list<qsizetype> buffers) {
        const qsizetype roomy = size + size / 2;
        const int outgrown = int(
            std::count_if(buffers.begin(), buffers.end(), [roomy](qsizetype capacity) { return capacity < roomy; }));
        if (outgrown == 0)
            return;
        const qsizetype largest = std::max(std::max(buffers), size);
        reserve.prepare(largest + largest / 2, outgrown, size + size / 8);
    };
    const QString &raw = *entry.rawBuf;
    prepare(cache.rawReserve, raw.size(), {raw.capacity()});
    if (cache.frozen || cache.unclosedTagEnd >= 0)
        cache.textReserve.clear(); // the text does not grow now
    else
        prepare(cache.textReserve, entry.text.size(), {entry.text.capacity()});
}

std::shared_ptr<NarrativeStreamCache> takeExclusiveCache(ConversationTranscriptEntry &entry)
{
    std::shared_ptr<NarrativeStreamCache> cache = std::move(entry.streamCache);
    entry.streamCache.reset();
    if (cache.use_count() != 1)
        cache = std::make_shared<NarrativeStreamCache>(*cache);
    // Let go of the described buffers, so that the entry's own strings can grow in place.
    cache->raw = QString();
    cache->text = QString();
    return cache;
}

} // namespace

qsizetype ThinkingScan::rawPosition(qsizetype index) const
{
    auto it = std::upper_bound(runs.begin(), runs.end(), index,
                               [](qsizetype value, const auto &run) { return value < run.first; });
    --it;
    return it->second + (index - it->first);
}

ThinkingScan cleanThinking(QStringView raw, qsizetype from)
{
    ThinkingScan scan;
    QString &e = scan.visible;
    qsizetype unclosedAt = -1;
    qsizetype i = from;
    for (;;) {
        qsizetype openLength = 0;
        const qsizetype open = findOpeningThinkTag(raw, i, &openLength);
        scan.runs.emplace_back(e.size(), i);
        if (open < 0) {
            e.append(raw.mid(i));
            break;
        }
        qsizetype closeLength = 0;
        const qsizetype close = findClosingThinkTag(raw, open + openLength, &closeLength);
        e.append(raw.mid(i, open - i));
        if (close < 0) {
            // Everything from here on stays hidden until the block closes; the tag itself is kept
            // so that the cut below finds it.
            unclosedAt = e.size();
            scan.unclosedTagEnd = open + openLength;
            scan.runs.emplace_back(e.size(), open);
            e.append(raw.mid(open, openLength));
            break;
        }
        i = close + closeLength;
    }
    qsizetype tagLength = 0;
    const qsizetype cut = findOpeningThinkTag(e, 0, &tagLength);
    if (cut >= 0) {
        if (cut != unclosedAt) {
            scan.frozen = true;
            scan.unclosedTagEnd = -1;
        }
        e.truncate(cut);
    }
    e.replace(QChar(emDash), QChar(u'-'));
    return scan;
}

QString narrativeText(QStringView raw)
{
    return ConversationEventReducer::scrubInternalIds(ConversationEventReducer::cleanAssistantText(raw));
}

bool hasValidStreamCache(const ConversationTranscriptEntry &entry)
{
    const auto &cache = entry.streamCache;
    return cache && entry.rawBuf && sameBuffer(cache->raw, *entry.rawBuf) && sameBuffer(cache->text, entry.text);
}

struct PreparedNarratives::Call {
    bool append = false; // appendToNarrative, else resetNarrative
    QString input;       // the delta or the raw text
    bool streaming = true;
    // The row as it stood (appends only); holding its cache keeps that as it was.
    QString text;
    std::optional<QString> rawBuf;
    bool cacheValid = false;
    std::shared_ptr<NarrativeStreamCache> cache;
    // The row after.
    QString resultText;
    std::optional<QString> resultRawBuf;
    std::shared_ptr<NarrativeStreamCache> resultCache;
    bool taken = false;

    void give(ConversationTranscriptEntry &entry)
    {
        entry.text = std::move(resultText);
        entry.rawBuf = std::move(resultRawBuf);
        entry.streamCache = std::move(resultCache);
        taken = true;
    }
};

namespace {

// The calls being kept, on a thread that records them, and the calls offered, on one that takes them.
thread_local std::vector<PreparedNarratives::Call> *recording = nullptr;
thread_local std::vector<PreparedNarratives::Call> *offered = nullptr;

void resetNarrativeNow(ConversationTranscriptEntry &entry, QString raw, bool streaming)
{
    entry.streamCache.reset();
    if (!streaming) {
        entry.text = narrativeText(raw);
        entry.rawBuf.reset();
        return;
    }
    auto cache = std::make_shared<NarrativeStreamCache>();
    entry.text = QString();
    entry.rawBuf = std::move(raw);
    settle(entry, *cache, *entry.rawBuf);
    cache->raw = *entry.rawBuf;
    cache->text = entry.text;
    entry.streamCache = std::move(cache);
}

void appendToNarrativeNow(ConversationTranscriptEntry &entry, QStringView delta)
{
    if (!hasValidStreamCache(entry)) {
        QString raw = entry.rawBuf ? *entry.rawBuf : entry.text;
        raw.append(delta);
        resetNarrativeNow(entry, std::move(raw), true);
        return;
    }
    auto cache = takeExclusiveCache(entry);
    QString &raw = *entry.rawBuf;
    appendGrowing(raw, delta, cache->rawReserve);
    if (cache->frozen) {
        // Nothing after the cut can show.
    } else if (cache->unclosedTagEnd >= 0) {
        const qsizetype from = std::max(cache->unclosedTagEnd, cache->closeSearchedTo - (longestClosingThinkTag - 1));
        qsizetype length = 0;
        if (findClosingThinkTag(raw, from, &length) >= 0)
            settle(entry, *cache, raw);
        else
            cache->closeSearchedTo = raw.size();
    } else {
        settle(entry, *cache, raw);
    }
    prepareGrowth(entry, *cache);
    cache->raw = raw;
    cache->text = entry.text;
    entry.streamCache = std::move(cache);
}

void keepResult(PreparedNarratives::Call &call, const ConversationTranscriptEntry &entry)
{
    call.resultText = entry.text;
    call.resultRawBuf = entry.rawBuf;
    call.resultCache = entry.streamCache;
}

} // namespace

void resetNarrative(ConversationTranscriptEntry &entry, QString raw, bool streaming)
{
    if (offered) {
        for (PreparedNarratives::Call &call : *offered) {
            if (!call.taken && !call.append && call.streaming == streaming && sameText(call.input, raw)) {
                call.give(entry);
                return;
            }
        }
    }
    if (recording && raw.size() >= longNarrativeText) {
        PreparedNarratives::Call call;
        call.input = raw;
        call.streaming = streaming;
        resetNarrativeNow(entry, std::move(raw), streaming);
        keepResult(call, entry);
        recording->push_back(std::move(call));
        return;
    }
    resetNarrativeNow(entry, std::move(raw), streaming);
}

void appendToNarrative(ConversationTranscriptEntry &entry, QStringView delta)
{
    if (offered) {
        const bool valid = hasValidStreamCache(entry);
        for (PreparedNarratives::Call &call : *offered) {
            if (!call.taken && call.append && call.cacheValid == valid && sameText(call.input, delta) &&
                sameText(call.text, entry.text) && sameRawText(call.rawBuf, entry.rawBuf) &&
                (!valid || sameProgress(*call.cache, *entry.streamCache))) {
                call.give(entry);
                return;
            }
        }
    }
    if (recording && delta.size() >= longNarrativeText) {
        PreparedNarratives::Call call;
        call.append = true;
        call.input = delta.toString();
        call.text = entry.text;
        call.rawBuf = entry.rawBuf;
        call.cacheValid = hasValidStreamCache(entry);
        call.cache = entry.streamCache;
        appendToNarrativeNow(entry, delta);
        keepResult(call, entry);
        recording->push_back(std::move(call));
        return;
    }
    appendToNarrativeNow(entry, delta);
}

PreparedNarratives PreparedNarratives::record(const std::function<void()> &apply)
{
    PreparedNarratives prepared;
    prepared.m_calls = std::make_shared<std::vector<Call>>();
    std::vector<Call> *outer = std::exchange(recording, prepared.m_calls.get());
    apply();
    recording = outer;
    return prepared;
}

qsizetype PreparedNarratives::untaken() const
{
    return m_calls ? std::count_if(m_calls->begin(), m_calls->end(), [](const Call &call) { return !call.taken; }) : 0;
}

QCoro::Task<PreparedNarratives> prepareOnAWorker(std::optional<NarrativeWork> work)
{
    if (!work)
        co_return PreparedNarratives();
    QFuture<PreparedNarratives> preparing = startOnAWorker<PreparedNarratives>(std::move(*work));
    co_return co_await preparing;
}

PreparedNarrativeScope::PreparedNarrativeScope(const PreparedNarratives &prepared) : m_outer(offered)
{
    offered = prepared.m_calls.get();
}

PreparedNarrativeScope::~PreparedNarrativeScope()
{
    offered = m_outer;
}

} // namespace vexlor::detail
