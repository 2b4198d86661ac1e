// The stored-item side of the reducer and the list operations both sides share.

#include "VexlorOS/sessions/ConversationEventReducer.h"

#include "VexlorOS/model/JSONReaders.h"
#include "VexlorOS/sessions/ConversationMergeSlots.h"
#include "VexlorOS/sessions/ConversationV2MetaParser.h"
#include "VexlorOS/sessions/TranscriptOrdering.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor::ConversationEventReducer {

namespace {

using Entry = ConversationTranscriptEntry;
using T = TranscriptItemType;

bool carriesPills(const Entry &entry)
{
    return entry.v2 && entry.v2->kind() == ConversationV2Content::Kind::suggestionPills;
}

QStringView cardKey(const Entry &card)
{
    return card.subagentId ? QStringView(*card.subagentId) : QStringView(card.id);
}

// Which of two cards of one subagent survives: one that names its subagent, then one whose id is
// that subagent's id, then the older, then the smaller id.
bool cardOrderLess(const Entry &a, const Entry &b)
{
    if (a.subagentId.has_value() != b.subagentId.has_value())
        return a.subagentId.has_value();
    if (a.subagentId && b.subagentId) {
        const bool aOwn = a.id == *a.subagentId;
        const bool bOwn = b.id == *b.subagentId;
        if (aOwn != bOwn)
            return aOwn;
    }
    if (const int byTime = compareTranscriptText(a.createdAt, b.createdAt); byTime != 0)
        return byTime < 0;
    return compareTranscriptText(a.id, b.id) < 0;
}

} // namespace

std::optional<ConversationTranscriptEntry> entry(const TranscriptItem &item, bool isStreaming)
{
    if (item.type == T::subagentParentSummary)
        return std::nullopt;
    const QString itemText = item.text.value_or(QString());
    auto block = ConversationV2MetaParser::parse(item.meta, toRaw(item.type), item.text);
    if (item.type == T::indexingProgress && !block)
        return std::nullopt;
    if (!block && item.meta && !item.meta->empty() &&
        (json::has(*item.meta, u"mnemra"_s) || json::has(*item.meta, u"trabex"_s)))
        return std::nullopt;
    if (!block && item.type == T::progressLabel && isBlank(itemText))
        return std::nullopt;
    if ((item.type == T::activitySummary || item.type == T::outcomeSummary) &&
        itemText.trimmed().startsWith(u"Failed: ask_question"_s))
        return std::nullopt;

    QString text = item.type == T::assistantNarrative ? cleanAssistantText(itemText) : itemText;
    text = scrubInternalIds(text);
    if (item.type == T::statusNotice || item.type == T::systemNotice) {
        if (auto notice = statusNoticeText(text))
            text = *notice;
        else if (!block)
            return std::nullopt;
    } else if (!block &&
               (item.type == T::activitySummary || item.type == T::outcomeSummary ||
                item.type == T::compactionNotice) &&
               isBlank(text)) {
        return std::nullopt;
    }

    Entry out;
    out.id = item.id;
    out.type = item.type;
    out.text = std::move(text);
    out.createdAt = item.createdAt;
    out.subagentId = item.subagentId ? item.subagentId : transcriptMetaString(item, u"subagentId"_s);
    if (item.model)
        out.modelDisplayName = item.model->modelID;
    out.isStreaming = isStreaming;
    out.v2 = std::move(block);
    out.attachmentId = transcriptMetaString(item, u"attachmentId"_s);
    out.messageId = transcriptMetaString(item, u"messageId"_s);
    return out;
}

std::optional<qsizetype> removeSuggestionPills(std::vector<ConversationTranscriptEntry> &entries)
{
    return eraseRows(entries, [](const Entry &e) { return e.isSuggestionPillsRow(); });
}

std::vector<ConversationTranscriptEntry> removingSuggestionPills(std::vector<ConversationTranscriptEntry> entries)
{
    removeSuggestionPills(entries);
    return entries;
}

std::vector<ConversationTranscriptEntry> collapseSuggestionPills(std::vector<ConversationTranscriptEntry> entries)
{
    const Entry *latest = nullptr;
    for (const auto &e : entries) {
        if (!carriesPills(e))
            continue;
        if (!latest || transcriptOrderLess(*latest, e))
            latest = &e;
    }
    if (!latest) {
        removeSuggestionPills(entries);
        return entries;
    }
    Entry row;
    row.id = u"suggestion-pills"_s;
    row.type = T::suggestionPills;
    row.text = latest->text;
    row.createdAt = latest->createdAt;
    row.v2 = latest->v2;
    removeSuggestionPills(entries);
    entries.push_back(std::move(row));
    return entries;
}

std::vector<ConversationTranscriptEntry> dedupeSubagentCards(std::vector<ConversationTranscriptEntry> entries)
{
    std::vector<size_t> cards;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].type == T::subagentCard)
            cards.push_back(i);
    if (cards.size() < 2)
        return entries;
    std::stable_sort(cards.begin(), cards.end(),
                     [&](size_t a, size_t b) { return cardOrderLess(entries[a], entries[b]); });
    QSet<QStringView> seen;
    std::vector<bool> dropped(entries.size(), false);
    for (size_t index : cards) {
        const QStringView key = cardKey(entries[index]);
        if (seen.contains(key))
            dropped[index] = true;
        else
            seen.insert(key);
    }
    std::vector<ConversationTranscriptEntry> out;
    out.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        if (!dropped[i])
            out.push_back(std::move(entries[i]));
    return out;
}

std::vector<ConversationTranscriptEntry> merge(std::vector<ConversationTranscriptEntry> existing,
                                               std::vector<ConversationTranscriptEntry> incoming,
                                               const QSet<QString> *existingIds, bool narrativeRowsKept)
{
    // Each incoming row looks only at the rows it may replace; the rows shown cost one look each.
    ConversationMergeSlots slots(std::move(existing), incoming, existingIds, narrativeRowsKept);
    for (auto &e : incoming) {
        if (e.type == T::subagentCard && e.subagentId)
            slots.removeCardsReplacedBy(e);
        else if (e.type == T::assistantNarrative)
            // The narrative that live text events were still building gives way to the stored one
            // the rows do not show yet.
            slots.removeNarrativeReplacedBy(e);
        else if (e.type == T::userPrompt)
            // The optimistic echo of a prompt gives way to the server's.
            slots.removeEchoReplacedBy(e);
        slots.put(std::move(e));
    }

    std::vector<Entry> list = slots.take();
    list = collapseSuggestionPills(dedupeSubagentCards(std::move(list)));
    sortTranscriptEntries(list);

    // The user has spoken since the agent last answered: earlier suggestions no longer apply.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->type == T::userPrompt) {
            removeSuggestionPills(list);
            break;
        }
        if (it->type == T::assistantNarrative)
            break;
    }
    return list;
}

namespace {

// Which of the kinds a merge may look for a row is (a card, a live narrative or an echo, and
// whether it carries suggestions).
struct CandidateKind {
    bool card = false;
    bool live = false;
    bool echo = false;
    bool pills = false;
};

CandidateKind candidateKind(const Entry &row)
{
    CandidateKind kind;
    kind.card = row.type == T::subagentCard;
    kind.live = !kind.card && ConversationMergeSlots::isLiveNarrative(row);
    kind.echo = !kind.card && !kind.live && ConversationMergeSlots::isEcho(row);
    kind.pills = carriesPills(row);
    return kind;
}

} // namespace

void countMergeCandidate(const ConversationTranscriptEntry &row, MergeCandidates &counts, int by)
{
    const CandidateKind kind = candidateKind(row);
    counts.liveNarratives += kind.live ? by : 0;
    counts.echoes += kind.echo ? by : 0;
    counts.pills += kind.pills ? by : 0;
    if (kind.card) {
        counts.cards += by;
        const QString key = cardKey(row).toString();
        const int before = counts.cardsBySubagent.value(key);
        const int now = before + by;
        counts.subagentsShownTwice += (now > 1 ? 1 : 0) - (before > 1 ? 1 : 0);
        if (now > 0)
            counts.cardsBySubagent.insert(key, now);
        else
            counts.cardsBySubagent.remove(key);
    }
}

size_t mergeReach(const std::vector<ConversationTranscriptEntry> &existing,
                  const std::vector<ConversationTranscriptEntry> &incoming, const QSet<QString> &existingIds,
                  const MergeCandidates &candidates, size_t ordered)
{
    // What the merge looks at among the rows: the rows of the ids the page names, the live
    // narratives its narratives may replace (only a narrative the rows do not show yet replaces
    // one), the echoes of its prompts, every card when it brings one (one card per subagent), and
    // every pills row (one pills row).
    QSet<QString> ids;
    bool narratives = false;
    bool prompts = false;
    bool cards = false;
    for (const Entry &row : incoming) {
        if (existingIds.contains(row.id))
            ids.insert(row.id);
        if (row.type == T::subagentCard && row.subagentId && existingIds.contains(*row.subagentId))
            ids.insert(*row.subagentId);
        narratives = narratives || (row.type == T::assistantNarrative && !existingIds.contains(row.id));
        prompts = prompts || row.type == T::userPrompt;
        cards = cards || row.type == T::subagentCard;
    }
    // Cards are folded with each other only when the page brings one or a subagent is shown twice.
    const bool everyCard = cards || candidates.subagentsShownTwice > 0;
    struct {
        int liveNarratives;
        int echoes;
        int cards;
        int pills;
    } left{narratives ? candidates.liveNarratives : 0, prompts ? candidates.echoes : 0,
           everyCard ? candidates.cards : 0, candidates.pills};
    size_t from = existing.size();
    for (size_t at = existing.size(); at-- > 0;) {
        if (ids.isEmpty() && left.liveNarratives <= 0 && left.echoes <= 0 && left.cards <= 0 && left.pills <= 0)
            break;
        const Entry &row = existing[at];
        const CandidateKind kind = candidateKind(row);
        const bool named = !ids.isEmpty() && ids.remove(row.id);
        const bool sought = (kind.card && left.cards > 0) || (kind.live && left.liveNarratives > 0) ||
                            (kind.echo && left.echoes > 0) || (kind.pills && left.pills > 0);
        left.cards -= kind.card ? 1 : 0;
        left.liveNarratives -= kind.live ? 1 : 0;
        left.echoes -= kind.echo ? 1 : 0;
        left.pills -= kind.pills ? 1 : 0;
        if (named || sought)
            from = at;
    }
    return orderedCut(existing, from, ordered, incoming);
}

std::optional<std::vector<ConversationTranscriptEntry>>
mergeFrom(const std::vector<ConversationTranscriptEntry> &existing, size_t from,
          std::vector<ConversationTranscriptEntry> incoming, bool narrativeRowsKept)
{
    from = std::min(from, existing.size());
    std::vector<Entry> merged = merge(std::vector<Entry>(existing.begin() + qsizetype(from), existing.end()),
                                      std::move(incoming), nullptr, narrativeRowsKept);
    if (from == 0)
        return merged;
    // The suggestions row the merge makes takes the time of the newest suggestions but an id of its
    // own, which may sort it before the rows kept.
    if (!merged.empty() && transcriptOrderLess(merged.front(), existing[from - 1]))
        return std::nullopt;
    // Whether the user spoke last, for the suggestions, is the newest prompt or narrative's to say.
    const bool says = std::any_of(merged.begin(), merged.end(), [](const Entry &row) {
        return row.type == T::userPrompt || row.type == T::assistantNarrative;
    });
    if (!says && std::any_of(merged.begin(), merged.end(), carriesPills))
        return std::nullopt;
    return merged;
}

ConversationTranscriptEntry mergeEntry(const ConversationTranscriptEntry &existing,
                                       const ConversationTranscriptEntry &newer)
{
    if (existing.type != T::subagentCard || newer.type != T::subagentCard)
        return newer;
    Entry card;
    card.type = T::subagentCard;
    card.subagentId = newer.subagentId ? newer.subagentId : existing.subagentId;
    if (card.subagentId && (existing.id == *card.subagentId || newer.id == *card.subagentId))
        card.id = *card.subagentId;
    else
        card.id = newer.id;
    card.text = newer.text.isEmpty() ? existing.text : newer.text;
    card.createdAt =
        compareTranscriptText(existing.createdAt, newer.createdAt) <= 0 ? existing.createdAt : newer.createdAt;
    card.isStreaming = newer.isStreaming;
    return card;
}

qsizetype upsert(ConversationTranscriptEntry entry, std::vector<ConversationTranscriptEntry> &entries,
                 const QSet<QString> *ids)
{
    const auto at = [&](const Entry &e) { return qsizetype(&e - entries.data()); };
    if (!ids || ids->contains(entry.id)) {
        for (auto &e : entries) {
            if (e.id == entry.id) {
                e = mergeEntry(e, entry);
                return at(e);
            }
        }
    }
    if (entry.type == T::userPrompt) {
        for (auto &e : entries) {
            if (e.type == T::userPrompt && e.text == entry.text && e.id.startsWith(u"composer-"_s)) {
                e = std::move(entry);
                return at(e);
            }
        }
    }
    if (entry.type == T::subagentCard && entry.subagentId) {
        for (auto &e : entries) {
            if (e.type == T::subagentCard && (e.subagentId == entry.subagentId || e.id == *entry.subagentId)) {
                e = mergeEntry(e, entry);
                return at(e);
            }
        }
    }
    entries.push_back(std::move(entry));
    return qsizetype(entries.size()) - 1;
}

} // namespace vexlor::ConversationEventReducer
