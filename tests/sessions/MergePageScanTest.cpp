// The page merge keeps aside the rows an incoming row may replace; here it must give what a walk
// over every row gives, on transcripts built to make the replacement rules meet.

#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "VexlorOS/sessions/ConversationV2Content.h"
#include "VexlorOS/sessions/TranscriptOrdering.h"

#include "SessionsTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <random>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

using Entry = ConversationTranscriptEntry;
using T = TranscriptItemType;

// The merge as a walk over every slot for each incoming row: the rule the index must keep.
std::vector<Entry> mergeByScan(std::vector<Entry> existing, std::vector<Entry> incoming)
{
    std::vector<std::optional<Entry>> slots;
    QHash<QString, size_t> byId;
    QSet<QString> shown;
    for (const auto &e : existing)
        shown.insert(e.id);
    for (auto &e : existing) {
        byId.insert(e.id, slots.size());
        slots.emplace_back(std::move(e));
    }
    const auto removeAt = [&](size_t index) {
        byId.remove(slots[index]->id);
        slots[index].reset();
    };
    for (auto &e : incoming) {
        if (e.type == T::subagentCard && e.subagentId) {
            for (size_t i = 0; i < slots.size(); ++i) {
                const auto &s = slots[i];
                if (s && s->type == T::subagentCard && s->id != e.id &&
                    (s->subagentId == e.subagentId || s->id == *e.subagentId))
                    removeAt(i);
            }
        } else if (e.type == T::assistantNarrative && !shown.contains(e.id)) {
            for (size_t i = 0; i < slots.size(); ++i) {
                const auto &s = slots[i];
                if (s && s->type == T::assistantNarrative && s->id != e.id &&
                    (s->id.startsWith(u"assistant-"_s) || s->isStreaming) &&
                    (s->text.isEmpty() || e.text.startsWith(s->text) || s->text.startsWith(e.text))) {
                    removeAt(i);
                    break;
                }
            }
        } else if (e.type == T::userPrompt) {
            for (size_t i = 0; i < slots.size(); ++i) {
                const auto &s = slots[i];
                if (s && s->type == T::userPrompt && s->text == e.text && s->id.startsWith(u"composer-"_s) &&
                    s->id != e.id) {
                    removeAt(i);
                    break;
                }
            }
        }
        if (const auto it = byId.constFind(e.id); it != byId.cend()) {
            slots[*it] = std::move(e);
        } else {
            byId.insert(e.id, slots.size());
            slots.emplace_back(std::move(e));
        }
    }
    std::vector<Entry> list;
    for (auto &s : slots)
        if (s)
            list.push_back(std::move(*s));
    list = ConversationEventReducer::collapseSuggestionPills(ConversationEventReducer::dedupeSubagentCards(list));
    sortTranscriptEntries(list);
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->type == T::userPrompt) {
            ConversationEventReducer::removeSuggestionPills(list);
            break;
        }
        if (it->type == T::assistantNarrative)
            break;
    }
    return list;
}

// Rows drawn from small pools of ids, texts and subagents, so that placeholders, echoes and cards
// meet the stored rows that replace them, several at a time.
class TranscriptDraw {
public:
    explicit TranscriptDraw(unsigned seed) : m_random(seed) {}

    Entry row(bool stored)
    {
        Entry e;
        e.createdAt = u"2026-01-01T00:%1:00Z"_s.arg(m_firstMinute + pick(60 - m_firstMinute), 2, 10, QChar(u'0'));
        const QString texts[] = {u""_s, u"Hel"_s, u"Hello"_s, u"Hello world"_s, u"Run the tests"_s, u"Other"_s};
        e.text = texts[pick(6)];
        switch (pick(6)) {
        case 0:
            e.type = T::assistantNarrative;
            e.id = isStored(stored) ? u"tr_n%1"_s.arg(pick(m_idPool)) : u"assistant-%1"_s.arg(pick(m_idPool));
            // An answer streams under a placeholder's id or under its own; a page's stored one does not.
            e.isStreaming = (!stored || !e.id.startsWith(u"tr_"_s)) && pick(2) == 0;
            break;
        case 1:
            e.type = T::userPrompt;
            e.id = isStored(stored) ? u"tr_p%1"_s.arg(pick(m_idPool)) : u"composer-%1"_s.arg(pick(m_idPool));
            break;
        case 2:
            e.type = T::subagentCard;
            e.id = pick(3) == 0 ? u"sa_%1"_s.arg(pick(4)) : u"card-%1"_s.arg(pick(m_idPool));
            if (pick(4) != 0)
                e.subagentId = u"sa_%1"_s.arg(pick(4));
            break;
        case 3:
            e.type = T::systemNotice;
            e.id = u"tr_s%1"_s.arg(pick(m_idPool));
            if (pick(4) == 0)
                e.v2 = ConversationV2Content::suggestionPills({{u"p"_s, e.text, std::nullopt}});
            break;
        default:
            e.type = pick(2) == 0 ? T::progressLabel : T::assistantNarrative;
            e.id = u"tr_x%1"_s.arg(pick(m_idPool));
            break;
        }
        return e;
    }

    std::vector<Entry> list(int count, bool stored)
    {
        std::vector<Entry> out;
        QSet<QString> seen;
        for (int i = 0; i < count; ++i) {
            Entry e = row(stored);
            // A transcript holds each id once; a page may bring one twice.
            if (!stored && seen.contains(e.id))
                continue;
            seen.insert(e.id);
            out.push_back(std::move(e));
        }
        if (!stored)
            sortTranscriptEntries(out);
        return out;
    }

    void setIdPool(int size) { m_idPool = size; }
    // Rows from now on are made at this minute of the hour or later.
    void setFirstMinute(int minute) { m_firstMinute = minute; }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

private:
    // Mostly stored rows in a page, mostly live ones in a transcript; a page's own placeholders
    // and echoes are candidates for the page's later rows too.
    bool isStored(bool inPage) { return inPage ? pick(5) != 0 : pick(3) == 0; }

    std::mt19937 m_random;
    int m_idPool = 8;
    int m_firstMinute = 0;
};

} // namespace

TEST(MergePageIndex, GivesWhatTheScanGivesOnRandomTranscripts)
{
    struct Shape {
        const char *name;
        int existing;
        int incoming;
        int idPool;
    };
    const Shape shapes[] = {
        {"empty transcript, one page", 0, 12, 6},
        {"page into a short transcript, ids that collide", 10, 10, 4},
        {"page into a long transcript", 60, 20, 40},
        {"long page, few ids", 20, 60, 5},
    };
    for (const Shape &shape : shapes) {
        for (unsigned seed = 1; seed <= 150; ++seed) {
            TranscriptDraw draw(seed * 7919u + unsigned(shape.existing));
            draw.setIdPool(shape.idPool);
            const std::vector<Entry> existing = draw.list(shape.existing, false);
            const std::vector<Entry> incoming = draw.list(shape.incoming, true);
            const std::vector<Entry> expected = mergeByScan(existing, incoming);
            const std::vector<Entry> merged = ConversationEventReducer::merge(existing, incoming);
            ASSERT_EQ(ids(merged), ids(expected)) << shape.name << ", seed " << seed;
            ASSERT_EQ(merged, expected) << shape.name << ", seed " << seed;
            // The same when the merge is told the ids the rows hold and stops looking at the oldest
            // row the page names.
            QSet<QString> existingIds;
            for (const Entry &row : existing)
                existingIds.insert(row.id);
            const std::vector<Entry> bounded = ConversationEventReducer::merge(existing, incoming, &existingIds);
            ASSERT_EQ(bounded, expected) << shape.name << ", seed " << seed << ", with the ids known";
        }
    }
}

// A long transcript takes a page of recent rows into its newest rows only; whatever the rows the
// page may reach (placeholders, echoes, cards, suggestions, rows it names, rows that sort before
// the newest) the rows come out as a merge of all of them gives.
TEST(MergePageIndex, MergingOnlyTheNewestRowsGivesWhatMergingAllGives)
{
    struct Shape {
        const char *name;
        int older;    // rows of the first half hour, mostly plain stored rows
        int newer;    // rows of the second half hour, as live as a transcript's newest are
        int page;     // rows of the page, mostly of the second half hour
        int unsorted; // newest rows not yet put in order
    };
    const Shape shapes[] = {
        {"a page of recent rows", 60, 12, 10, 0},        {"a page that reaches back", 40, 6, 20, 0},
        {"newest rows not yet in order", 60, 12, 10, 3}, {"no newer rows", 30, 0, 8, 0},
        {"plain rows not yet in order", 30, 0, 8, 2},
    };
    {
        // Suggestions that came after the user's prompt, and a page without a prompt or an answer:
        // the prompt further up says the suggestions go.
        const auto at = [](const QString &id, T type, int second) {
            Entry row;
            row.id = id;
            row.type = type;
            row.text = id;
            row.createdAt = u"2026-01-01T00:00:%1Z"_s.arg(second, 2, 10, QChar(u'0'));
            return row;
        };
        std::vector<Entry> existing{at(u"tr_1"_s, T::progressLabel, 1), at(u"tr_2"_s, T::userPrompt, 2),
                                    at(u"tr_3"_s, T::systemNotice, 3)};
        existing[2].v2 = ConversationV2Content::suggestionPills({{u"p"_s, u"Next"_s, std::nullopt}});
        const std::vector<Entry> incoming{at(u"tr_4"_s, T::progressLabel, 4)};
        QSet<QString> rowIds{u"tr_1"_s, u"tr_2"_s, u"tr_3"_s};
        ConversationEventReducer::MergeCandidates candidates;
        for (const Entry &row : existing)
            ConversationEventReducer::countMergeCandidate(row, candidates, 1);
        const size_t from =
            ConversationEventReducer::mergeReach(existing, incoming, rowIds, candidates, existing.size());
        EXPECT_EQ(from, 2u);
        EXPECT_EQ(ConversationEventReducer::mergeFrom(existing, from, incoming), std::nullopt);
        EXPECT_EQ(ids(ConversationEventReducer::merge(existing, incoming)),
                  (std::vector<QString>{u"tr_1"_s, u"tr_2"_s, u"tr_4"_s}));
    }

    int mergedFromNewest = 0;
    int mergedWhole = 0; // the newest rows' merge would differ: the caller merges them all
    int cases = 0;
    for (const Shape &shape : shapes) {
        for (unsigned seed = 1; seed <= 200; ++seed) {
            TranscriptDraw draw(seed * 104729u + unsigned(shape.older));
            draw.setIdPool(12);
            std::vector<Entry> existing;
            QSet<QString> rowIds;
            const auto keep = [&](Entry row) {
                if (!rowIds.contains(row.id)) {
                    rowIds.insert(row.id);
                    existing.push_back(std::move(row));
                }
            };
            for (int i = 0; i < shape.older; ++i) {
                Entry row = draw.row(false);
                row.createdAt.replace(14, 2, u"%1"_s.arg(draw.pick(30), 2, 10, QChar(u'0')));
                if (draw.pick(20) != 0) {
                    row.type = T::progressLabel;
                    row.id = u"tr_old%1"_s.arg(i);
                    row.isStreaming = false;
                    row.subagentId.reset();
                    row.v2.reset();
                }
                keep(std::move(row));
            }
            draw.setFirstMinute(30);
            for (int i = 0; i < shape.newer; ++i)
                keep(draw.row(false));
            sortTranscriptEntries(existing);
            // Rows an event added at the end that belong further up, before the rows are put in order.
            const size_t ordered = existing.size();
            for (int i = 0; i < shape.unsorted; ++i) {
                Entry row;
                row.type = T::progressLabel;
                row.id = u"tr_late%1"_s.arg(i);
                row.createdAt = u"2026-01-01T00:%1:30Z"_s.arg(draw.pick(60), 2, 10, QChar(u'0'));
                keep(std::move(row));
            }

            draw.setFirstMinute(0);
            std::vector<Entry> incoming;
            for (int i = 0; i < shape.page; ++i) {
                if (draw.pick(8) == 0 && !existing.empty()) {
                    // A row the transcript holds already, changed: mostly one of the newest.
                    const int count = int(existing.size());
                    const int newest = std::min(count, 15);
                    Entry row = existing[size_t(draw.pick(5) == 0 ? draw.pick(count) : count - 1 - draw.pick(newest))];
                    row.text += u" again"_s;
                    incoming.push_back(std::move(row));
                    continue;
                }
                draw.setFirstMinute(draw.pick(10) == 0 ? 0 : 30);
                incoming.push_back(draw.row(true));
            }
            sortTranscriptEntries(incoming);

            ConversationEventReducer::MergeCandidates candidates;
            for (const Entry &row : existing)
                ConversationEventReducer::countMergeCandidate(row, candidates, 1);
            const std::vector<Entry> expected = ConversationEventReducer::merge(existing, incoming, &rowIds);
            const size_t from = ConversationEventReducer::mergeReach(existing, incoming, rowIds, candidates, ordered);
            ++cases;
            ASSERT_LE(from, existing.size());
            const std::optional<std::vector<Entry>> newest =
                ConversationEventReducer::mergeFrom(existing, from, incoming);
            if (!newest) {
                ++mergedWhole;
                continue;
            }
            std::vector<Entry> merged(existing.begin(), existing.begin() + qsizetype(from));
            merged.insert(merged.end(), newest->begin(), newest->end());
            ASSERT_EQ(ids(merged), ids(expected)) << shape.name << ", seed " << seed << ", from " << from;
            ASSERT_EQ(merged, expected) << shape.name << ", seed " << seed << ", from " << from;
            mergedFromNewest += from > existing.size() / 2 ? 1 : 0;
        }
    }
    // The cases are drawn so that many pages reach only the newest rows, and some would be merged
    // otherwise than all the rows are.
    std::cout << "merged from the newest half: " << mergedFromNewest << ", merged whole: " << mergedWhole << " of "
              << cases << "\n";
    EXPECT_GT(mergedFromNewest, cases / 4);
    EXPECT_GT(mergedWhole, 0);
}
