/*
 * Fetches one subagent repeatedly and turns each answer into a card, with placeholders standing in
 * until the first success. Polling runs as a cancellable task around the single fetch, and the
 * displayed card is derived from two fields: the last card and the failure flag. Both coroutines
 * can outlive the loader, so they check a QPointer after each wait before touching members.
 */
#include "VexlorOS/inbox/SubagentCardLoader.h"

#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/platform/async/Sleep.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

SubagentCardLoader::SubagentCardLoader(QString sessionId, QString subagentId, std::shared_ptr<SubagentServing> service,
                                       std::optional<QString> titleHint, std::function<void()> action,
                                       std::chrono::milliseconds pollInterval, QObject *parent, IntervalWait wait)
    : QObject(parent), m_sessionId(std::move(sessionId)), m_subagentId(std::move(subagentId)),
      m_service(std::move(service)), m_titleHint(std::move(titleHint)), m_action(std::move(action)),
      m_pollInterval(pollInterval), m_wait(std::move(wait))
{
}

SubagentCardModel SubagentCardLoader::placeholder(LifecycleStatusChild status, const QString &teaser) const
{
    SubagentCardModel card;
    card.id = m_subagentId;
    card.parentSessionId = m_sessionId;
    // An empty hint counts as no hint, so the placeholder title is never blank.
    card.title = m_titleHint && !m_titleHint->isEmpty() ? *m_titleHint : u"Subagent"_s;
    card.status = status;
    card.mode = SubagentMode::readOnly;
    card.teaser = teaser;
    return card;
}

SubagentCardModel SubagentCardLoader::startingPlaceholder() const
{
    return placeholder(LifecycleStatusChild::running, u"Starting\u2026"_s);
}

SubagentCardModel SubagentCardLoader::unavailablePlaceholder() const
{
    return placeholder(LifecycleStatusChild::failed, u"Unavailable"_s);
}

SubagentCardModel SubagentCardLoader::displayedCard() const
{
    if (m_model)
        return *m_model;
    // The flag matters only while there is no card, because a loaded card has already been
    // returned above.
    return m_loadFailed ? unavailablePlaceholder() : startingPlaceholder();
}

void SubagentCardLoader::activate() const
{
    if (m_action)
        m_action();
}

void SubagentCardLoader::startPolling()
{
    // The task's token reaches poll, which uses it both to stop looping and to tell whether it is
    // still the current task.
    m_pollTask.start([this](CancelToken token) { return poll(std::move(token)); });
}

void SubagentCardLoader::stopPolling()
{
    m_pollTask.cancel();
}

QCoro::Task<> SubagentCardLoader::load()
{
    QPointer<SubagentCardLoader> self(this);
    // The service stays alive for the whole call even if this loader goes meanwhile.
    const std::shared_ptr<SubagentServing> service = m_service;
    // A failure is never shown: a loaded card stays, a card that never loaded becomes unavailable.
    const Settled<Subagent> subagent = co_await settle([&] { return service->get(m_sessionId, m_subagentId); });
    // Destruction during the fetch leaves this null; reading m_model or emitting a signal would
    // then use freed memory.
    if (!self)
        co_return;
    if (!subagent.value) {
        if (!m_model)
            setIfChanged(m_loadFailed, true, this, &SubagentCardLoader::loadFailedChanged);
        co_return;
    }
    // The mapper takes these two texts from its arguments alone, so the values of the previous
    // card are handed on. On a first load both are empty.
    std::optional<QString> teaser = m_model ? m_model->teaser : std::nullopt;
    std::optional<QString> outcome = m_model ? m_model->outcomeSummary : std::nullopt;
    SubagentCardModel card =
        SubagentMapper::cardFromSubagent(*subagent.value, std::nullopt, std::move(teaser), std::move(outcome));
    // The card is set before the flag is cleared. In the other order, a listener reacting after an
    // earlier failure would briefly get the starting placeholder.
    setIfChanged(m_model, std::move(card), this, &SubagentCardLoader::modelChanged);
    setIfChanged(m_loadFailed, false, this, &SubagentCardLoader::loadFailedChanged);
}

QCoro::Task<> SubagentCardLoader::poll(CancelToken token)
{
    QPointer<SubagentCardLoader> self(this);
    m_isPolling = true;
    co_await load();
    // The loader is checked first because the rest reads its members. A failed first load leaves
    // no card and ends polling, while a later failure keeps the running card and so tries again
    // after the interval. A paused or finished status also ends it.
    while (self && !token.isCancelled() && m_model && m_model->isRunning()) {
        // Leaving the screen ends the wait early; the card still takes one last fetch.
        co_await waitOut(m_wait, m_pollInterval, token);
        if (!self)
            co_return;
        co_await load();
    }
    // A newer task may have replaced this one; only the current one clears the flag.
    if (self && m_pollTask.token() == token)
        m_isPolling = false;
}

} // namespace vexlor

#include "moc_SubagentCardLoader.cpp"
