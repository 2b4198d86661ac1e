// The page merge keeps aside the rows an incoming row may replace; here it must give what a walk
// over every row gives, on transcripts built to make the replacement rules meet.

#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "VexlorOS/sessions/ConversationV2Content.h"
#include "VexlorOS/sessions/TranscriptOrdering.h"

#include "SessionsTestSupport.h"

#include <gtest/gtest.h>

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
        } else if (e.type == T::assistantNarrative) {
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
        e.createdAt = u"2026-01-01T00:%1:00Z"_s.arg(pick(60), 2, 10, QChar(u'0'));
        const QString texts[] = {u""_s, u"Hel"_s, u"Hello"_s, u"Hello world"_s, u"Run the tests"_s, u"Other"_s};
        e.text = texts[pick(6)];
        switch (pick(6)) {
        case 0:
            e.type = T::assistantNarrative;
            e.id = isStored(stored) ? u"tr_n%1"_s.arg(pick(m_idPool)) : u"assistant-%1"_s.arg(pick(m_idPool));
            e.isStreaming = !e.id.startsWith(u"tr_"_s) && pick(2) == 0;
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

private:
    // Mostly stored rows in a page, mostly live ones in a transcript; a page's own placeholders
    // and echoes are candidates for the page's later rows too.
    bool isStored(bool inPage) { return inPage ? pick(5) != 0 : pick(3) == 0; }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    std::mt19937 m_random;
    int m_idPool = 8;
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
