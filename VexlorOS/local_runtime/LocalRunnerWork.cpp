#include "VexlorOS/local_runtime/LocalRunnerWork.h"

#include "VexlorOS/local_runtime/LocalDurableSeq.h"
#include "VexlorOS/local_runtime/LocalToolArguments.h"
#include "VexlorOS/model/EventDataReaders.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// The message id of a prompt whose turn has begun: the transcript item a runner reports for the
// prompt it takes up names it in its metadata. The kind is read as the conversation reads it: the
// control plane names it "transcriptType", and only older payloads "type".
std::optional<QString> takenUpPrompt(const EventEnvelope &envelope)
{
    if (envelope.type != EventType::transcriptItem ||
        eventdata::transcriptKind(envelope.data) != std::optional(u"user_prompt"_s))
        return std::nullopt;
    const auto meta = envelope.data.find(u"meta"_s);
    if (meta == envelope.data.end() || !meta->second.asObject())
        return std::nullopt;
    return LocalToolArguments::text(*meta->second.asObject(), u"messageId"_s);
}

bool requestsInterrupt(const EventEnvelope &envelope)
{
    if (envelope.type != EventType::sessionStatus)
        return false;
    const auto it = envelope.data.find(u"interruptRequested"_s);
    return it != envelope.data.end() && it->second.asBool() && *it->second.asBool();
}

// Whether the event shows a runner at work on the session: the status that starts a turn, or
// what only a runner reports (its transcript, its text, its tools, a new question or request).
// What a control plane adds on its own when a reply lands says nothing of that: it may mark the
// session idle, report usage or a new title, and a runner reports idle and usage too.
bool showsRunnerAtWork(const EventEnvelope &envelope)
{
    switch (envelope.type) {
    case EventType::sessionStatus:
        return eventdata::lifecycleStatus(envelope.data) == std::optional(LifecycleStatusParent::busy);
    case EventType::transcriptItem:
    case EventType::assistantTextStart:
    case EventType::assistantTextDelta:
    case EventType::assistantTextEnd:
    case EventType::assistantReasoningStart:
    case EventType::assistantReasoningDelta:
    case EventType::assistantReasoningEnd:
    case EventType::toolCalled:
    case EventType::toolProgress:
    case EventType::toolSucceeded:
    case EventType::toolFailed:
    case EventType::todoUpdated:
    case EventType::planUpdated:
    case EventType::questionAsked:
    case EventType::secretRequested:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<EventEnvelope> LocalRunnerWork::replyNotActedOn(const std::vector<EventEnvelope> &log)
{
    // In log order: by durable sequence number, events without one last, as a replay page is read.
    std::vector<const EventEnvelope *> ordered;
    ordered.reserve(log.size());
    for (const EventEnvelope &envelope : log)
        ordered.push_back(&envelope);
    std::stable_sort(ordered.begin(), ordered.end(), [](const EventEnvelope *a, const EventEnvelope *b) {
        const auto x = durableSeq(*a);
        const auto y = durableSeq(*b);
        if (x && y)
            return *x < *y;
        return x.has_value() && !y.has_value();
    });

    std::optional<QString> openQuestion; // the runner's last question, until a reply to it
    const EventEnvelope *reply = nullptr;
    for (const EventEnvelope *envelope : ordered) {
        switch (envelope->type) {
        case EventType::questionAnswered:
        case EventType::questionCancelled:
            if (const auto questionId = LocalToolArguments::nonEmptyText(envelope->data, u"questionId"_s);
                questionId && questionId == openQuestion) {
                reply = envelope;
                openQuestion.reset();
            }
            break;
        case EventType::questionAsked:
            openQuestion = LocalToolArguments::nonEmptyText(envelope->data, u"questionId"_s);
            reply = nullptr;
            break;
        default:
            // Only a runner taking the turn up again pays the reply; so does the user's interrupt,
            // which drops the continuation as it does when it reaches a running runner.
            if (showsRunnerAtWork(*envelope) || requestsInterrupt(*envelope))
                reply = nullptr;
            break;
        }
    }
    if (!reply)
        return std::nullopt;
    return *reply;
}

size_t LocalRunnerWork::admit(const std::vector<EventEnvelope> &envelopes)
{
    // A prompt taken up already (in this batch, after its admission) is not owed any more.
    for (const EventEnvelope &envelope : envelopes)
        if (const auto messageId = takenUpPrompt(envelope))
            m_seenMessageIds.insert(*messageId);
    size_t queued = 0;
    for (const EventEnvelope &envelope : envelopes) {
        if (envelope.type != EventType::promptAdmitted)
            continue;
        const auto messageId = LocalToolArguments::text(envelope.data, u"messageId"_s);
        const auto text = LocalToolArguments::text(envelope.data, u"text"_s);
        if (!messageId || !text || m_seenMessageIds.contains(*messageId))
            continue;
        m_seenMessageIds.insert(*messageId);
        m_pendingPrompts.push_back({*messageId, *text, durableSeq(envelope)});
        ++queued;
    }
    if (queued > 0) {
        m_interruptHold = false;
        m_preconditionHold = false;
    }
    return queued;
}

void LocalRunnerWork::oweContinuation(std::optional<qint64> seq)
{
    m_pendingContinuation = true;
    if (seq && (!m_continuationSeq || *seq > *m_continuationSeq))
        m_continuationSeq = seq;
    m_preconditionHold = false;
}

bool LocalRunnerWork::interrupt(std::optional<qint64> seq, bool drainRunning)
{
    // A request that reaches the runner late (in a replay, after a gap) applies only to work that
    // was admitted before it: the turn of a later prompt goes on, and a later prompt or follow-up
    // stays owed, exactly as if the request had arrived in order.
    const auto isLater = [&](const std::optional<qint64> &workSeq) { return seq && workSeq && *workSeq > *seq; };
    // Before its turn has taken its work, a drain stands for the work it is about to take.
    std::optional<qint64> drainWork = m_turnSeq;
    if (!m_turnTaken)
        drainWork = m_pendingContinuation      ? m_continuationSeq
                    : m_pendingPrompts.empty() ? std::nullopt
                                               : m_pendingPrompts.front().seq;
    const bool laterTurnRuns = drainRunning && isLater(drainWork);
    if (!isLater(m_continuationSeq))
        m_pendingContinuation = false;
    const bool laterPromptWaits = std::any_of(m_pendingPrompts.begin(), m_pendingPrompts.end(),
                                              [&](const PendingPrompt &prompt) { return isLater(prompt.seq); });
    if (!laterTurnRuns && !laterPromptWaits)
        m_interruptHold = true;
    // The drain ends; a new one starts only after it has.
    return !laterTurnRuns;
}

void LocalRunnerWork::forgetSequence()
{
    for (PendingPrompt &prompt : m_pendingPrompts)
        prompt.seq.reset();
    m_turnSeq.reset();
    m_continuationSeq.reset();
}

bool LocalRunnerWork::takeContinuation()
{
    if (!m_pendingContinuation)
        return false;
    // The follow-up message is in the conversation already; no prompt is taken.
    m_pendingContinuation = false;
    m_turnSeq = m_continuationSeq;
    m_turnTaken = true;
    return true;
}

std::optional<LocalRunnerWork::PendingPrompt> LocalRunnerWork::takePrompt()
{
    if (m_pendingPrompts.empty())
        return std::nullopt;
    PendingPrompt next = m_pendingPrompts.front();
    m_pendingPrompts.pop_front();
    m_turnSeq = next.seq;
    m_turnTaken = true;
    return next;
}

void LocalRunnerWork::drainEnded()
{
    m_turnSeq.reset();
    m_turnTaken = false;
}

} // namespace vexlor
