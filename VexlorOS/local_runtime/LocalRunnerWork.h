#pragma once

#include "VexlorOS/model/EventTypes.h"

#include <QString>

#include <deque>
#include <optional>
#include <set>
#include <vector>

namespace vexlor {

// What a session runner owes its session: the admitted prompts waiting for their turn, the
// continuation owed after a follow-up (an answer, a stored secret, a subagent's report), and
// what holds the work back. It orders interrupts against work by the durable sequence numbers
// of their events, so that a late interrupt (from a replay, after a gap) applies only to work
// admitted before it. Plain state: the turn takes work from it, the intake adds to it.
class LocalRunnerWork {
public:
    // An admitted prompt waiting for its turn, with the durable sequence number of its admission
    // when it had one.
    struct PendingPrompt {
        QString messageId;
        QString text;
        std::optional<qint64> seq;
        bool operator==(const PendingPrompt &) const = default;
    };

    // Queues the admitted prompts of `envelopes` not seen before and returns how many; a prompt
    // whose turn began (its transcript item is among `envelopes`) counts as seen. New work lifts
    // the holds of an interrupt and of a missing folder or key.
    size_t admit(const std::vector<EventEnvelope> &envelopes);
    // A prompt that is already in the conversation (seeded from the transcript).
    void markSeen(const QString &messageId) { m_seenMessageIds.insert(messageId); }
    // A follow-up arrived (numbered `seq` when durable): a continuation of the conversation is owed.
    void oweContinuation(std::optional<qint64> seq);
    // An interrupt request numbered `seq`, while a drain runs (`drainRunning`) or not. Drops the
    // work admitted before it and holds until new work comes, unless later work runs or waits.
    // Returns whether the running drain is to be cancelled.
    bool interrupt(std::optional<qint64> seq, bool drainRunning);
    // The control plane's log was reset: its numbers no longer compare with the ones kept here.
    void forgetSequence();

    // Of the session's log as a runner finds it at start, the reply (an answer or a cancellation)
    // to the runner's own open question that no runner has acted on: the user replied while no
    // runner was up, and no runner took the turn up after it. Only a runner's continuation shows
    // that (the "busy" status that starts it, its transcript, text and tool events, a new question);
    // what the control plane adds when the reply lands (a status of its own, usage, a title) does
    // not. The turn it ends waits for it, so it is owed once, as a prompt admitted and never taken
    // up is, also across further starts until a runner continues. An interrupt after it drops it.
    // A reply to a question the log does not show open (another one, an unknown one) owes nothing.
    static std::optional<EventEnvelope> replyNotActedOn(const std::vector<EventEnvelope> &log);

    // Whether there is work and nothing holds it back.
    bool isReady() const { return !m_interruptHold && !m_preconditionHold && hasWork(); }
    bool hasWork() const { return m_pendingContinuation || !m_pendingPrompts.empty(); }
    // Takes the owed continuation for the running turn; false when none is owed.
    bool takeContinuation();
    // Takes the next prompt for the running turn.
    std::optional<PendingPrompt> takePrompt();
    // The running drain has ended: no work is taken any more.
    void drainEnded();

    // The turn could not run (no folder, no key): wait for new work or `releasePreconditionHold`.
    void holdForPrecondition() { m_preconditionHold = true; }
    void releasePreconditionHold() { m_preconditionHold = false; }
    bool preconditionHold() const { return m_preconditionHold; }

    const std::deque<PendingPrompt> &pendingPrompts() const { return m_pendingPrompts; }
    bool pendingContinuation() const { return m_pendingContinuation; }
    bool interruptHold() const { return m_interruptHold; }

private:
    std::deque<PendingPrompt> m_pendingPrompts;
    std::set<QString> m_seenMessageIds;
    bool m_pendingContinuation = false;
    std::optional<qint64> m_continuationSeq; // newest follow-up that owes the continuation
    bool m_interruptHold = false;
    bool m_preconditionHold = false;
    std::optional<qint64> m_turnSeq; // durable number of the work the running drain took
    bool m_turnTaken = false;        // the running drain has taken work (m_turnSeq is its number)
};

} // namespace vexlor
