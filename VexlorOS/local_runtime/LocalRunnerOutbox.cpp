/*
 * Numbers runner events, holds them in a deque and sends them in batches through the send callback
 * given at construction. The emit helpers build a payload and pass it to `enqueue`, which stamps
 * the next number and asks `scheduleFlush` for a flush. That does nothing until `open` has
 * renumbered the queue, so events queued earlier wait there. One flush coroutine runs at a time
 * and works on the live deque, which can grow while an append is awaited.
 */
#include "VexlorOS/local_runtime/LocalRunnerOutbox.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/local_runtime/RuntimeLogging.h"
#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/platform/async/Sleep.h"

#include <QPointer>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vexlor {
namespace {

// The payload field of each kind: a runner event carries exactly the one named like its kind.
using PayloadField = std::optional<JSONObject> RunnerEvent::*;
// `enqueue` looks the kind up here to find the member to fill. A new kind needs a row and a larger
// array size.
constexpr std::array<std::pair<std::u16string_view, PayloadField>, 8> payloadFields = {{
    {u"status", &RunnerEvent::status},
    {u"transcript", &RunnerEvent::transcript},
    {u"event", &RunnerEvent::event},
    {u"usage", &RunnerEvent::usage},
    {u"question", &RunnerEvent::question},
    {u"secrets", &RunnerEvent::secrets},
    {u"todos", &RunnerEvent::todos},
    {u"plan", &RunnerEvent::plan},
}};

} // namespace

LocalRunnerOutbox::LocalRunnerOutbox(LocalRuntimeIntervals intervals, Send send, Refused refused)
    : m_intervals(std::move(intervals)), m_send(std::move(send)), m_refused(std::move(refused))
{
}

void LocalRunnerOutbox::emitStatus(const QString &lifecycleStatus, const std::optional<QString> &message)
{
    JSONObject payload{{u"lifecycleStatus"_s, lifecycleStatus}};
    // An absent message leaves the key out of the payload instead of sending a null.
    if (message)
        payload.emplace(u"message"_s, *message);
    enqueue(u"status"_s, std::move(payload));
}

void LocalRunnerOutbox::appendTranscript(const QString &type, const std::optional<QString> &id,
                                         const std::optional<QString> &text, const JSONObject &meta)
{
    JSONObject payload{{u"type"_s, type}, {u"meta"_s, meta}};
    if (id)
        payload.emplace(u"id"_s, *id);
    if (text)
        payload.emplace(u"text"_s, *text);
    enqueue(u"transcript"_s, std::move(payload));
}

void LocalRunnerOutbox::emitEvent(const QString &type, const JSONObject &data)
{
    enqueue(u"event"_s, JSONObject{{u"type"_s, type}, {u"data"_s, data}});
}

void LocalRunnerOutbox::enqueue(const QString &kind, JSONObject payload)
{
    if (m_closed)
        return;
    const auto field = std::find_if(payloadFields.begin(), payloadFields.end(),
                                    [&](const auto &entry) { return QStringView(entry.first) == kind; });
    Q_ASSERT(field != payloadFields.end());
    // Without assertions an unknown kind is dropped here, before a number is used, so the sequence
    // gets no gap.
    if (field == payloadFields.end())
        return;
    RunnerEvent event;
    event.clientSeq = m_nextClientSeq;
    event.kind = kind;
    event.*(field->second) = std::move(payload);
    m_events.push_back(std::move(event));
    ++m_nextClientSeq;
    scheduleFlush();
}

LocalRunnerEventQueue LocalRunnerOutbox::eventQueue()
{
    return [outbox = QPointer<LocalRunnerOutbox>(this)](const QString &kind, JSONObject payload) {
        if (outbox)
            outbox->enqueue(kind, std::move(payload));
    };
}

void LocalRunnerOutbox::open(qint64 lastClientSeq)
{
    // With `lastClientSeq` 7 and three events queued as 1, 2 and 3, they become 8, 9 and 10, and
    // the next event gets 11.
    m_nextClientSeq = lastClientSeq + 1;
    for (RunnerEvent &event : m_events)
        event.clientSeq = m_nextClientSeq++;
    m_open = true;
    scheduleFlush();
}

void LocalRunnerOutbox::close()
{
    m_closed = true;
}

void LocalRunnerOutbox::scheduleFlush()
{
    if (m_flushRunning || !m_open || m_closed || m_events.empty())
        return;
    // Set before the task starts, so that an `enqueue` during the zero wait or an append does not
    // start a second flush.
    m_flushRunning = true;
    m_flushTask.start([this](CancelToken token) { return flushTask(std::move(token)); }, lcRuntime(), "outbox flush");
}

QCoro::Task<> LocalRunnerOutbox::flushTask(CancelToken token)
{
    // From the event loop: events queued in the same turn of the loop go in one batch.
    const bool passed = co_await waitOut(sleepFor, 0ms, token);
    if (!passed)
        co_return;
    co_await flush(token);
    // A cancelled run leaves the flag set, so no later flush starts.
    if (!token.isCancelled())
        m_flushRunning = false;
}

QCoro::Task<> LocalRunnerOutbox::flush(CancelToken token)
{
    auto pause = m_intervals.retryPauseFirst;
    for (;;) {
        if (m_events.empty() || m_closed)
            co_return;

        const auto batchSize = std::min<qsizetype>(qsizetype(m_events.size()), batchLimit);
        // The batch is a copy: the originals stay queued until acknowledged, so a failed append
        // can be repeated with the same numbers.
        std::vector<RunnerEvent> batch(m_events.begin(), m_events.begin() + batchSize);
        bool progressed = false;
        try {
            const qint64 acknowledged = co_await m_send(std::move(batch), token);
            if (token.isCancelled())
                co_return;
            // Everything up to the acknowledged number goes, events queued meanwhile included.
            const auto before = m_events.size();
            // With 1 to 150 queued and 60 acknowledged, 61 to 150 stay and form the next batch.
            std::erase_if(m_events, [&](const RunnerEvent &event) { return event.clientSeq <= acknowledged; });
            progressed = m_events.size() < before;
        } catch (const VexlorAPIError &error) {
            if (token.isCancelled())
                co_return;
            // Other API errors fall through to the pause and are retried. A 404 whose code is
            // "conflict" counts as a conflict, so `forget` is false.
            if (error.code == u"conflict" || error.status == 404) {
                // Nothing this outbox sends is taken any more.
                m_closed = true;
                m_refused(/*forget=*/error.code != u"conflict");
                co_return;
            }
        } catch (...) {
            if (token.isCancelled())
                co_return;
        }

        if (progressed) {
            // Whatever the control plane did not take yet goes again at once.
            pause = m_intervals.retryPauseFirst;
            continue;
        }
        // A failure, or an answer that took none of the batch: sending the same batch again at
        // once would only hammer a control plane that cannot take it, so wait first.
        const bool passed = co_await waitOut(m_intervals.wait, pause, token);
        if (!passed)
            co_return;
        if (m_events.empty())
            co_return;
        // For instance, a first pause of 1 s and a limit of 10 s give waits of 1, 2, 4, 8 and then
        // 10 s, until progress resets them.
        pause = std::min(pause * 2, m_intervals.retryPauseLimit);
        if (m_closed)
            co_return;
    }
}

} // namespace vexlor
