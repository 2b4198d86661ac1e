#pragma once

#include <QtGlobal>

#include <limits>
#include <map>
#include <optional>

namespace vexlor {

// Which places of a session's event log a conversation knows: a sequence is known when its event
// was taken in, or when a replay read past it (a number a replay skipped is no event). The rest
// are holes: events the conversation may lack.
class ConversationLogKnowledge {
public:
    // Before every sequence: "from the beginning".
    static constexpr qint64 logStart = std::numeric_limits<qint64>::min();

    void noteSeq(qint64 seq);
    // Every sequence after `after` (nothing: from the beginning) up to `upTo` is known.
    // `reachesEnd` false: the log goes on past `upTo`.
    void noteCovered(std::optional<qint64> after, qint64 upTo, bool reachesEnd);

    // Known without a hole from the beginning up to here; nothing when the beginning is unknown.
    std::optional<qint64> knownWholeUpTo() const;
    // Something past the part known whole is known to exist (taken in, or a replay said so).
    bool hasHole() const;
    // Whether some sequence strictly between `after` and `before` is unknown.
    bool unknownBetween(qint64 after, qint64 before) const;
    // The first sequence after `seq` that is not known.
    qint64 firstUnknownAfter(qint64 seq) const;
    bool knowsStart() const { return !m_known.empty() && m_known.begin()->first == logStart; }
    std::optional<qint64> lastSeq() const { return m_lastSeq; }

private:
    void add(qint64 from, qint64 to);

    // Disjoint, non-adjacent spans of known sequences: first → last, both included.
    std::map<qint64, qint64> m_known;
    std::optional<qint64> m_lastSeq;
    std::optional<qint64> m_continuesAfter;
};

} // namespace vexlor
