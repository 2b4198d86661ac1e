#include "VexlorOS/screens/session/ConversationViewLogic.h"

#include "VexlorOS/model/RelativeTime.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace Qt::StringLiterals;

namespace vexlor {

QString ConversationTranscriptSegment::id() const
{
    switch (kind) {
    case Kind::entry:
        return entries.empty() ? QString() : entries.front().id;
    case Kind::activity:
        return u"activity:"_s + (entries.empty() ? u"empty"_s : entries.front().id);
    case Kind::shot:
        return u"shot:"_s + attachmentId;
    }
    return {};
}

bool isActivityEntryType(TranscriptItemType type)
{
    return type == TranscriptItemType::thoughtLabel || type == TranscriptItemType::progressLabel ||
           type == TranscriptItemType::activitySummary || type == TranscriptItemType::outcomeSummary;
}

void closeActivityRun(std::vector<ConversationTranscriptEntry> &run, qsizetype runStart,
                      ConversationTranscriptSegments &segments)
{
    if (run.empty())
        return;
    QStringList shots;
    for (const ConversationTranscriptEntry &entry : run) {
        if (entry.attachmentId && !shots.contains(*entry.attachmentId))
            shots.append(*entry.attachmentId);
    }
    segments.push_back({ConversationTranscriptSegment::Kind::activity, std::move(run), {}, runStart});
    run.clear();
    for (const QString &shot : shots)
        segments.push_back({ConversationTranscriptSegment::Kind::shot, {}, shot, runStart});
}

namespace {

// The entry as a row shows it. A streaming answer's raw text and cleaning state stay with the
// store alone: were a row to share them, the store's next delta would copy the whole raw text
// instead of appending to it in place.
ConversationTranscriptEntry shownEntry(const ConversationTranscriptEntry &entry)
{
    ConversationTranscriptEntry shown = entry;
    shown.rawBuf.reset();
    shown.streamCache.reset();
    return shown;
}

// Whether the fold, reaching `entry` with a run open, closes the run there (as `fold` does).
bool closesOpenRun(const ConversationTranscriptEntry &entry)
{
    if (entry.v2 && entry.v2->asSuggestionPills())
        return false;
    switch (entry.type) {
    case TranscriptItemType::subagentParentSummary:
    case TranscriptItemType::compactionNotice:
    case TranscriptItemType::suggestionPills:
        return false;
    case TranscriptItemType::assistantNarrative:
        return !isBlank(entry.text);
    case TranscriptItemType::statusNotice:
    case TranscriptItemType::systemNotice:
        return entry.v2.has_value();
    default:
        return !isActivityEntryType(entry.type);
    }
}

// Folds the entries from `from` on into `segments`. Before each entry that the fold reaches with
// no run open, `stopsAt(index)` may end it there: the segments then hold every entry before that
// index and none from it on. Returns where the fold ended (the entries' count when it went through).
template <typename StopsAt>
qsizetype fold(const std::vector<ConversationTranscriptEntry> &entries, qsizetype from,
               ConversationTranscriptSegments &segments, StopsAt stopsAt)
{
    std::vector<ConversationTranscriptEntry> run;
    qsizetype runStart = from;
    const auto appendEntry = [&](qsizetype index) {
        segments.push_back(
            {ConversationTranscriptSegment::Kind::entry, {shownEntry(entries[size_t(index)])}, {}, index});
    };
    for (qsizetype i = from; i < qsizetype(entries.size()); ++i) {
        if (run.empty() && stopsAt(i))
            return i;
        const ConversationTranscriptEntry &entry = entries[size_t(i)];
        // Stored questions, secret requests, plans and indexing states arrive as notices with a
        // block: they are rows of their own like their typed kinds, or the question the composer
        // waits for would never show.
        if (closesOpenRun(entry)) {
            closeActivityRun(run, runStart, segments);
            appendEntry(i);
        } else if (isActivityEntryType(entry.type)) {
            if (run.empty())
                runStart = i;
            run.push_back(shownEntry(entry));
        } else if ((entry.type == TranscriptItemType::statusNotice || entry.type == TranscriptItemType::systemNotice) &&
                   !(entry.v2 && entry.v2->asSuggestionPills()) && !isBlank(entry.text) && run.empty()) {
            // A plain notice inside a run of activity says nothing the run does not.
            appendEntry(i);
        }
    }
    closeActivityRun(run, runStart, segments);
    return qsizetype(entries.size());
}

void fold(const std::vector<ConversationTranscriptEntry> &entries, qsizetype from,
          ConversationTranscriptSegments &segments)
{
    fold(entries, from, segments, [](qsizetype) { return false; });
}

} // namespace

ConversationTranscriptSegments buildTranscriptSegments(const std::vector<ConversationTranscriptEntry> &entries)
{
    ConversationTranscriptSegments segments;
    fold(entries, 0, segments);
    return segments;
}

namespace {

// Every segment starts where the fold had no open run, so folding again from the start of the
// segment that holds `fromEntry` gives what a fold of everything would. A shot belongs to the run
// before it and folds with it.
template <typename Mark> std::pair<size_t, qsizetype> refoldStart(size_t count, qsizetype fromEntry, Mark mark)
{
    // The segments start in the order of their entries: the ones that start after `fromEntry` are
    // found by halving, so a change among the older rows of a long transcript costs no walk back
    // over the newer ones.
    size_t keep = 0;
    for (size_t end = count; keep < end;) {
        const size_t middle = keep + (end - keep) / 2;
        if (mark(middle).firstEntryIndex > fromEntry)
            end = middle;
        else
            keep = middle + 1;
    }
    while (keep > 0 && mark(keep - 1).shot)
        --keep;
    if (keep == 0)
        return {0, 0};
    --keep;
    return {keep, mark(keep).firstEntryIndex};
}

} // namespace

ConversationSegmentMark segmentMark(const ConversationTranscriptSegment &segment)
{
    return {segment.firstEntryIndex, segment.kind == ConversationTranscriptSegment::Kind::shot};
}

std::pair<size_t, qsizetype> transcriptRefoldStart(const std::vector<ConversationSegmentMark> &marks,
                                                   qsizetype fromEntry)
{
    return refoldStart(marks.size(), fromEntry, [&](size_t i) { return marks[i]; });
}

ConversationTranscriptSegments foldTranscriptSegmentsFrom(const std::vector<ConversationTranscriptEntry> &entries,
                                                          qsizetype fromEntry)
{
    ConversationTranscriptSegments segments;
    fold(entries, fromEntry, segments);
    return segments;
}

std::vector<ConversationRefold> transcriptRefolds(const std::vector<ConversationTranscriptEntry> &entries,
                                                  const std::vector<ConversationSegmentMark> &marks,
                                                  std::vector<qsizetype> changed, std::optional<qsizetype> from)
{
    const qsizetype count = qsizetype(entries.size());
    // An entry changed where no entry stands now went with a change of the rows from there on.
    for (const qsizetype index : changed) {
        if (index >= count)
            from = std::min(from.value_or(index), index);
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    if (from)
        changed.erase(std::lower_bound(changed.begin(), changed.end(), *from), changed.end());
    // Where to fold again for a change of the entry at `index`: from the segment that holds it,
    // unless that segment starts at it and the entry may no longer close a run the fold had open
    // there (a narrative become blank, a line of activity now): then from the segment before.
    const auto foldStart = [&](qsizetype index) {
        std::pair<size_t, qsizetype> start = transcriptRefoldStart(marks, index);
        if (start.second == index && index > 0 && (index >= count || !closesOpenRun(entries[size_t(index)])))
            start = transcriptRefoldStart(marks, index - 1);
        return start;
    };
    // The fold of everything from where the rows came, went or moved: its stretch reaches the end.
    size_t tailFirst = marks.size();
    qsizetype tailStart = count;
    if (from)
        std::tie(tailFirst, tailStart) = foldStart(*from);

    std::vector<ConversationRefold> refolds;
    size_t next = 0;
    while (next < changed.size()) {
        const qsizetype firstChanged = changed[next];
        const auto [first, start] = foldStart(firstChanged);
        if (from && first >= tailFirst)
            break;
        ConversationRefold refold{first, 0, {}};
        size_t endMark = marks.size();
        // A segment of the fold before that starts at `index` folded what a fold of everything from
        // `index` on gives (the fold had no run open there, or closed it there): once past the
        // changed entries, a fold that reaches such a segment's entry with no run open goes on as
        // those segments did, and stops.
        const qsizetype stoppedAt = fold(entries, start, refold.segments, [&](qsizetype index) {
            if (index <= firstChanged)
                return false;
            while (next < changed.size() && changed[next] < index)
                ++next;
            if ((next < changed.size() && changed[next] == index) || (from && index >= tailStart))
                return false;
            const auto mark =
                std::lower_bound(marks.begin(), marks.end(), index,
                                 [](const ConversationSegmentMark &m, qsizetype at) { return m.firstEntryIndex < at; });
            if (mark == marks.end() || mark->firstEntryIndex != index || mark->shot)
                return false;
            endMark = size_t(mark - marks.begin());
            return true;
        });
        refold.count = endMark - first;
        refolds.push_back(std::move(refold));
        if (stoppedAt >= count)
            return refolds;
    }
    if (from)
        refolds.push_back({tailFirst, marks.size() - tailFirst, foldTranscriptSegmentsFrom(entries, tailStart)});
    return refolds;
}

size_t refoldTranscriptSegments(const std::vector<ConversationTranscriptEntry> &entries, qsizetype fromEntry,
                                ConversationTranscriptSegments &segments)
{
    const auto [keep, start] =
        refoldStart(segments.size(), fromEntry, [&](size_t i) { return segmentMark(segments[i]); });
    segments.erase(segments.begin() + qsizetype(keep), segments.end());
    fold(entries, start, segments);
    return keep;
}

std::optional<QString> activityGroupDuration(const std::vector<ConversationTranscriptEntry> &entries)
{
    if (entries.empty())
        return std::nullopt;
    const std::optional<QDateTime> first = parseInternetDateTime(entries.front().createdAt);
    const std::optional<QDateTime> last = parseInternetDateTime(entries.back().createdAt);
    if (!first || !last)
        return std::nullopt;
    const qint64 seconds = first->msecsTo(*last) / 1000; // truncates toward zero
    if (seconds < 1)
        return std::nullopt;
    if (seconds < 60)
        return QString::number(seconds) + u's';
    const qint64 minutes = seconds / 60;
    const qint64 rest = seconds % 60;
    if (rest != 0)
        return QString::number(minutes) + u"m "_s + QString::number(rest) + u's';
    return QString::number(minutes) + u'm';
}

QString activityGroupSummary(const std::vector<ConversationTranscriptEntry> &entries, bool busy)
{
    const bool streaming =
        std::any_of(entries.begin(), entries.end(), [](const ConversationTranscriptEntry &e) { return e.isStreaming; });
    if (busy || streaming)
        return u"Working\u2026"_s;
    if (const std::optional<QString> duration = activityGroupDuration(entries))
        return u"Worked for "_s + *duration;
    return entries.size() == 1 ? u"1 step"_s : QString::number(entries.size()) + u" steps"_s;
}

std::optional<QString> activityLiveEntryId(const std::vector<ConversationTranscriptEntry> &entries, bool busy)
{
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->isStreaming)
            return it->id;
    }
    if (!busy)
        return std::nullopt;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->type == TranscriptItemType::progressLabel)
            return it->id;
    }
    return std::nullopt;
}

namespace {

bool containsLineBreak(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

// Below U+0300 and not a CR (which joins a following LF), a UTF-16 unit is a character of its own
// whatever stands around it.
bool isPlainUnit(QChar c)
{
    return c.unicode() < 0x300 && c != u'\r';
}

// Whether every unit of `text` is plain: read as raw units, since a last entry of megabytes is read
// whole once as it arrives, within the window's turn.
bool isAllPlain(QStringView text)
{
    const char16_t *unit = text.utf16();
    const char16_t *const end = unit + text.size();
    for (; unit != end; ++unit)
        if (*unit >= 0x300 || *unit == u'\r')
            return false;
    return true;
}

qsizetype graphemeCount(const QString &text)
{
    // A streaming text is counted on every delta, so skip the finder for a plain one.
    if (isAllPlain(text))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

QString activityRowTitle(const ConversationTranscriptEntry &entry)
{
    const bool thought = entry.type == TranscriptItemType::thoughtLabel;
    const QString trimmed = entry.text.trimmed();
    if (trimmed.isEmpty())
        return thought ? u"Thought"_s : u"Activity"_s;
    if (!thought)
        return trimmed;
    if (graphemeCount(trimmed) < 49 && !containsLineBreak(trimmed))
        return trimmed;
    return u"Thought"_s;
}

QString activityGroupSpokenText(const std::vector<ConversationTranscriptEntry> &entries)
{
    QStringList texts;
    for (const ConversationTranscriptEntry &entry : entries) {
        if (!entry.text.isEmpty())
            texts.append(entry.text);
    }
    return texts.join(u", "_s);
}

qsizetype GrowingTextCharacters::count(const QString &text)
{
    // Between two plain units the finder is where it starts a text: what it has seen before has no
    // bearing on what it finds after (its reading of flags and emoji keeps state across characters).
    // So while the text up to such a place stays as it was, counting starts again there.
    const qsizetype checked = m_restart + 1;
    const bool grew = m_restart > 0 && text.size() >= checked && m_text.size() >= checked &&
                      (text.constData() == m_text.constData() ||
                       QStringView(text).first(checked) == QStringView(m_text).first(checked));
    const qsizetype from = grew ? m_restart : 0;
    qsizetype total = grew ? m_countBefore : 0;
    qsizetype restart = from;
    qsizetype countBefore = total;
    const QStringView tail = QStringView(text).sliced(from);
    if (isAllPlain(tail)) {
        total += tail.size();
        if (tail.size() >= 2) {
            restart = text.size() - 1;
            countBefore = total - 1;
        }
    } else {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, tail.data(), tail.size());
        for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
            ++total;
            const qsizetype next = from + at;
            if (next < text.size() && isPlainUnit(text.at(next - 1)) && isPlainUnit(text.at(next))) {
                restart = next;
                countBefore = total;
            }
        }
    }
    m_text = text;
    m_restart = restart;
    m_countBefore = countBefore;
    return total;
}

QString tailSignature(const std::vector<ConversationTranscriptEntry> &entries, GrowingTextCharacters *characters)
{
    if (entries.empty())
        return {};
    const ConversationTranscriptEntry &last = entries.back();
    if (!last.isStreaming)
        // Any change to a finished text shows in its length or not at all; counting its characters
        // walked a text of megabytes on the window's thread (one that came whole with the page).
        return last.id + u':' + QString::number(last.text.size()) + u":false"_s;
    // Characters as the user sees them, so a streamed emoji counts once.
    const qsizetype characterCount = characters ? characters->count(last.text) : graphemeCount(last.text);
    return last.id + u':' + QString::number(characterCount / 48) + u":true"_s;
}

QString scrollTarget(const std::vector<ConversationTranscriptEntry> &entries)
{
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (!it->v2)
            continue;
        if (const ClarifyingQuestionContent *question = it->v2->asClarifyingQuestion();
            question && question->answeredOptionIds.empty())
            return it->id;
        if (const SecretFieldContent *secret = it->v2->asSecretField(); secret && !secret->isSubmitted)
            return it->id;
    }
    return conversationBottomKey;
}

std::optional<QString> editBlockedReason(const std::optional<QString> &storeReason, const ComposerUIPhase &phase)
{
    if (storeReason)
        return storeReason;
    if (phase.isBusy())
        return textWaitForSend;
    return std::nullopt;
}

std::vector<double> workingBarHeights(double t, int barCount, double minH, double maxH)
{
    std::vector<double> heights;
    for (int i = 0; i < barCount; ++i)
        heights.push_back(minH + (maxH - minH) * (std::sin(2.6 * t + 0.55 * i) + 1.0) / 2.0);
    return heights;
}

QString answeredSummary(const ClarifyingQuestionContent &question)
{
    QStringList labels;
    for (const AskOption &option : question.options) {
        if (std::find(question.answeredOptionIds.begin(), question.answeredOptionIds.end(), option.id) !=
            question.answeredOptionIds.end())
            labels.append(option.label);
    }
    return labels.isEmpty() ? u"Answered"_s : u"Answered: "_s + labels.join(u", "_s);
}

bool secretsComplete(const SecretFieldContent &request, const QHash<QString, QString> &values)
{
    return std::all_of(request.secrets.begin(), request.secrets.end(),
                       [&](const SecretFieldSpecContent &spec) { return !isBlank(values.value(spec.key)); });
}

} // namespace vexlor
