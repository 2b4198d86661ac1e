/*
 * Puts conversation rows into one fixed order and folds the rows of a clarifying question into
 * one. Text comparison is the base: the row order is built on it, and both the sort and the cut
 * for a partial sort use that row order. Answers read from stored prompts or event data become a
 * map by question id; normalizing writes them into the question rows, merges rows that share an id
 * and sorts last, because a merge can change a row's id and date.
 */
#include "VexlorOS/sessions/TranscriptOrdering.h"

#include "VexlorOS/model/JSONReaders.h"

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Below the combining marks nothing composes, so plain code-unit order is scalar order.
constexpr char16_t composingFloor = 0x0300;

// UTF-16 code units in code point order: surrogates sort above the rest of the BMP.
inline int codePointKey(char16_t unit)
{
    // The two ranges swap places: surrogates move up to 0xF800-0xFFFF, and 0xE000-0xFFFF moves
    // down to 0xD800-0xF7FF. U+1F600 starts with unit 0xD83D and gets 0xF83D, so it sorts after
    // U+FF5E, which gets 0xF75E.
    return unit >= 0xD800 && unit <= 0xDFFF ? unit + 0x2000 : (unit >= 0xE000 ? unit - 0x800 : unit);
}

int compareByScalars(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return codePointKey(x) < codePointKey(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool isQuestionRow(const ConversationTranscriptEntry &entry)
{
    return entry.v2 && entry.v2->asClarifyingQuestion();
}

} // namespace

int compareTranscriptText(QStringView a, QStringView b)
{
    const char16_t *x = a.utf16();
    const char16_t *y = b.utf16();
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    // Four units at a time to the first difference: timestamps share long prefixes.
    for (; i + 4 <= n; i += 4) {
        // Copied with memcpy because the text need not be aligned for a 64-bit read. The integers
        // are only tested for equality, so byte order does not matter.
        quint64 u = 0;
        quint64 v = 0;
        std::memcpy(&u, x + i, sizeof u);
        std::memcpy(&v, y + i, sizeof v);
        if (u != v)
            break;
    }
    // Finds the exact unit inside the block that differed, or walks the last one to three units; i
    // ends at the first difference or at n.
    while (i < n && x[i] == y[i])
        ++i;
    // Nothing below the combining marks composes with a neighbour, so when the units at the
    // difference and just after it are all below them, code-unit order is the order of the
    // composed texts. Anything else is compared in composed form.
    const auto plainAt = [](QStringView s, qsizetype k) {
        // The unit after the difference matters too: "e" followed by U+0301 composes to U+00E9,
        // which sorts after "f" although a plain "e" sorts before it. A text that has ended counts
        // as plain.
        return k >= s.size() ||
               (s[k].unicode() < composingFloor && (k + 1 >= s.size() || s[k + 1].unicode() < composingFloor));
    };
    if (plainAt(a, i) && plainAt(b, i)) {
        if (i < n)
            return x[i] < y[i] ? -1 : 1;
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    const QString left = a.toString().normalized(QString::NormalizationForm_C);
    const QString right = b.toString().normalized(QString::NormalizationForm_C);
    return compareByScalars(left, right);
}

bool transcriptOrderLess(const ConversationTranscriptEntry &a, const ConversationTranscriptEntry &b)
{
    const int byTime = compareTranscriptText(a.createdAt, b.createdAt);
    if (byTime != 0)
        return byTime < 0;
    // The answers' rows among themselves follow the log where their dates tie (a server that dates
    // to the second gives one turn's answers one date): among other rows they stand as one, where
    // the session's answer row id would.
    if (a.answerRank || b.answerRank) {
        // One shared id for the answer rows keeps the order consistent against other rows. With
        // equal dates an answer row comes before "tr1", and before "assistant-5" too, because a
        // prefix sorts first.
        constexpr QStringView answerRowsId = u"assistant-";
        const QStringView left = a.answerRank ? answerRowsId : QStringView(a.id);
        const QStringView right = b.answerRank ? answerRowsId : QStringView(b.id);
        if (const int byId = compareTranscriptText(left, right); byId != 0)
            return byId < 0;
        // Equal ranks fall through to the rows' real ids.
        if (a.answerRank != b.answerRank)
            return a.answerRank < b.answerRank;
    }
    return compareTranscriptText(a.id, b.id) < 0;
}

void sortTranscriptEntries(std::vector<ConversationTranscriptEntry> &entries)
{
    if (std::is_sorted(entries.begin(), entries.end(), transcriptOrderLess))
        return;
    // Stable, so rows that tie on date, rank and id keep the order they came in; orderedCut counts
    // on this.
    std::stable_sort(entries.begin(), entries.end(), transcriptOrderLess);
}

size_t orderedCut(std::span<const ConversationTranscriptEntry> rows, size_t from, size_t ordered,
                  std::span<const ConversationTranscriptEntry> added)
{
    ordered = std::min(ordered, rows.size());
    // The cut starts inside the sorted prefix and only moves down, so each search runs over sorted
    // rows. For dates 1, 3, 5, 7 with from and ordered at 4, an added row dated 4 gives cut 2: 1
    // and 3 stay, 5 and 7 are sorted again.
    size_t cut = std::min(from, ordered);
    // A stable sort leaves a row after every row before the cut that it does not sort before.
    const auto keepBefore = [&](const ConversationTranscriptEntry &row) {
        cut = size_t(std::upper_bound(rows.begin(), rows.begin() + qsizetype(cut), row, transcriptOrderLess) -
                     rows.begin());
    };
    for (const ConversationTranscriptEntry &row : added)
        keepBefore(row);
    for (size_t at = ordered; at < rows.size(); ++at)
        keepBefore(rows[at]);
    return cut;
}

const std::vector<QString> &placeholderAnswer()
{
    static const std::vector<QString> answer{u"answered"_s};
    return answer;
}

std::vector<ConversationTranscriptEntry> normalizeTranscriptEntries(std::vector<ConversationTranscriptEntry> entries,
                                                                    const AskAnswers &answers)
{
    std::vector<ConversationTranscriptEntry> result;
    result.reserve(entries.size());
    QHash<QString, qsizetype> positions;
    for (auto &entry : entries) {
        if (!isQuestionRow(entry)) {
            result.push_back(std::move(entry));
            continue;
        }
        auto *question = entry.v2->asClarifyingQuestion();
        const QString questionId = question->questionId;
        // Applied before the merge, so the rows of one question already carry the recorded answer
        // when they are compared. An empty record still means answered, hence the placeholder.
        if (!answers.empty()) {
            if (const auto it = answers.find(questionId); it != answers.end())
                question->answeredOptionIds = it->second.empty() ? placeholderAnswer() : it->second;
        }
        // The stored positions are indexes into result and hold only because nothing is removed or
        // sorted until the loop ends. A repeat is merged into the slot of the first row.
        if (const auto it = positions.constFind(questionId); it != positions.cend()) {
            result[size_t(*it)] = mergeQuestionEntries(result[size_t(*it)], entry);
        } else {
            positions.insert(questionId, qsizetype(result.size()));
            result.push_back(std::move(entry));
        }
    }
    sortTranscriptEntries(result);
    return result;
}

ConversationTranscriptEntry mergeQuestionEntries(const ConversationTranscriptEntry &existing,
                                                 const ConversationTranscriptEntry &incoming)
{
    if (!isQuestionRow(existing) || !isQuestionRow(incoming))
        return incoming;
    const auto &e = *existing.v2->asClarifyingQuestion();
    const auto &i = *incoming.v2->asClarifyingQuestion();
    const bool eAnswered = e.isAnswered();
    const bool iAnswered = i.isAnswered();

    // An answered row beats an unanswered one; otherwise the row with more options wins, and the
    // incoming one on a tie.
    const bool preferIncoming = eAnswered != iAnswered ? iAnswered : i.options.size() >= e.options.size();
    const ConversationTranscriptEntry &preferredRow = preferIncoming ? incoming : existing;
    const auto &p = preferIncoming ? i : e;

    ClarifyingQuestionContent merged = p;
    // The answer is chosen apart from the row: if both are answered and existing has 4 options
    // against 2, the existing row is preferred but the incoming answer is kept.
    if (eAnswered != iAnswered)
        merged.answeredOptionIds = eAnswered ? e.answeredOptionIds : i.answeredOptionIds;
    else
        merged.answeredOptionIds = iAnswered ? i.answeredOptionIds : e.answeredOptionIds;
    // Gaps are filled from the other row: an answered row without options, merged with an
    // unanswered one that has 3, ends up answered with all 3.
    merged.options = !p.options.empty() ? p.options : (!e.options.empty() ? e.options : i.options);
    merged.prompt = !p.prompt.isEmpty() ? p.prompt : (!e.prompt.isEmpty() ? e.prompt : i.prompt);

    ConversationTranscriptEntry result = preferredRow;
    result.type = TranscriptItemType::clarifyingQuestion;
    if (!merged.prompt.isEmpty())
        result.text = merged.prompt;
    result.v2 = ConversationV2Content::clarifyingQuestion(std::move(merged));
    // Stored rows ("tr…" ids) keep their identity and time over rows built from events.
    if (existing.id.startsWith(u"tr"_s)) {
        // When both rows are stored ones, the existing id and date win.
        result.id = existing.id;
        result.createdAt = existing.createdAt;
    } else if (incoming.id.startsWith(u"tr"_s)) {
        result.id = incoming.id;
        result.createdAt = incoming.createdAt;
    }
    return result;
}

std::vector<ConversationTranscriptEntry> markQuestionAnswered(std::vector<ConversationTranscriptEntry> entries,
                                                              const QString &questionId,
                                                              const std::vector<QString> &optionIds)
{
    if (questionId.isEmpty())
        return entries;
    for (auto &entry : entries) {
        if (!isQuestionRow(entry))
            continue;
        auto *question = entry.v2->asClarifyingQuestion();
        // The loop goes on after a match, so repeated rows of the question are all marked. Id and
        // date stay untouched, so the order holds.
        if (question->questionId == questionId)
            question->answeredOptionIds = optionIds.empty() ? placeholderAnswer() : optionIds;
    }
    return entries;
}

std::optional<AskAnswer> askAnswerFromItem(const TranscriptItem &item)
{
    if (item.type != TranscriptItemType::userPrompt || !item.meta || item.meta->empty())
        return std::nullopt;
    const QString *kind = json::stringAt(*item.meta, u"kind"_s);
    if (!kind || *kind != u"ask_question_answer"_s)
        return std::nullopt;
    return askAnswerFromMeta(*item.meta);
}

AskAnswers askAnswersFromItems(const std::vector<TranscriptItem> &items)
{
    AskAnswers answers;
    for (const auto &item : items)
        if (auto answer = askAnswerFromItem(item))
            answers[answer->first] = std::move(answer->second);
    return answers;
}

std::optional<AskAnswer> askAnswerFromMeta(const JSONObject &meta)
{
    const QString *questionId = json::stringAt(meta, u"questionId"_s);
    if (!questionId || questionId->isEmpty())
        return std::nullopt;
    std::vector<QString> optionIds;
    // A missing array or ids that are not text leave the list short or empty. The answer is still
    // returned, and normalizeTranscriptEntries turns an empty list into the placeholder.
    if (const JSONArray *ids = json::arrayAt(meta, u"optionIds"_s))
        for (const JSONValue &id : *ids)
            if (const QString *text = id.asString())
                optionIds.push_back(*text);
    return AskAnswer{*questionId, std::move(optionIds)};
}

} // namespace vexlor
