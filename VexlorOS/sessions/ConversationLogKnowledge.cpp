/*
 * Records which sequences of a log are known as merged spans and answers questions about the gaps.
 * Single events and replayed ranges both pass through add, which leaves no two spans touching; the
 * gap queries rely on that, as one lookup then settles them.
 */
#include "VexlorOS/sessions/ConversationLogKnowledge.h"

#include <algorithm>

namespace vexlor {

void ConversationLogKnowledge::add(qint64 from, qint64 to)
{
    if (to < from)
        return;
    // Spans that overlap or touch [from, to] join it.
    auto it = m_known.upper_bound(from);
    if (it != m_known.begin()) {
        const auto before = std::prev(it);
        // With 1–3 and 6–8 known, adding 4–5 joins 1–3 here and 6–8 in the loop, leaving 1–8. The
        // + 1 is reached only when the span ends below `from`, so it cannot overflow.
        if (before->second >= from || before->second + 1 == from) {
            from = before->first;
            to = std::max(to, before->second);
            it = m_known.erase(before);
        }
    }
    while (it != m_known.end() && (it->first <= to || it->first - 1 == to)) {
        to = std::max(to, it->second);
        it = m_known.erase(it);
    }
    m_known.emplace(from, to);
}

void ConversationLogKnowledge::noteSeq(qint64 seq)
{
    m_lastSeq = std::max(seq, m_lastSeq.value_or(seq));
    add(seq, seq);
}

void ConversationLogKnowledge::noteCovered(std::optional<qint64> after, qint64 upTo, bool reachesEnd)
{
    m_lastSeq = std::max(upTo, m_lastSeq.value_or(upTo));
    if (!after)
        add(logStart, upTo);
    else if (*after < upTo)
        add(*after + 1, upTo);
    if (!reachesEnd)
        m_continuesAfter = std::max(upTo, m_continuesAfter.value_or(upTo));
    else if (m_continuesAfter && *m_continuesAfter <= upTo)
        m_continuesAfter.reset();
}

std::optional<qint64> ConversationLogKnowledge::knownWholeUpTo() const
{
    if (!knowsStart())
        return std::nullopt;
    return m_known.begin()->second;
}

bool ConversationLogKnowledge::hasHole() const
{
    const std::optional<qint64> whole = knownWholeUpTo();
    if (!whole)
        return true;
    // Equality counts: known whole up to 20 while the log goes on after 20 is a hole; known whole
    // up to 25 is already past that point.
    return (m_lastSeq && *m_lastSeq > *whole) || (m_continuesAfter && *m_continuesAfter >= *whole);
}

bool ConversationLogKnowledge::unknownBetween(qint64 after, qint64 before) const
{
    // (`before - 1` cannot overflow: `before` is above `after`.)
    if (before <= after || before - 1 <= after)
        return false;
    const qint64 first = after + 1;
    auto it = m_known.upper_bound(first);
    if (it == m_known.begin())
        return true;
    --it;
    return it->second < first || it->second < before - 1;
}

qint64 ConversationLogKnowledge::firstUnknownAfter(qint64 seq) const
{
    const qint64 next = seq + 1;
    auto it = m_known.upper_bound(next);
    if (it == m_known.begin())
        return next;
    --it;
    // Spans never touch, so the number after this end is unknown: with 5–9 known, asking after 6
    // gives 10.
    return it->second >= next ? it->second + 1 : next;
}

} // namespace vexlor
