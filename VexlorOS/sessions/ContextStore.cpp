/*
 * Keeps one context projection current for one owner. Usage comes from a fetch, from a caller that
 * already has it, or from the fetch after a manual compaction, and apply turns it into a
 * projection, an announcement and signals. The two coroutines may outlive the store, so they hold
 * the service themselves and check a QPointer after their wait before they touch members. A fetch
 * publishes its token in m_fetchInFlight, through which a later caller can wait for it instead of
 * sending its own.
 */
#include "VexlorOS/sessions/ContextStore.h"

#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/sessions/ContextUsageMapper.h"

#include <QCoroSignal>
#include <QPointer>
#include <QScopeGuard>

namespace vexlor {

const char *ContextStoreError::what() const noexcept
{
    return m_kind == Kind::unavailable ? "context usage unavailable" : "compaction failed";
}

size_t qHash(const ContextStoreError &error, size_t seed) noexcept
{
    return ::qHash(static_cast<int>(error.kind()), seed);
}

namespace {

// The subagent id alone decides the kind: with one, the session id becomes the parent; without
// one, it is the owner's own id.
ContextOwnerRef makeOwner(const QString &sessionId, const std::optional<QString> &subagentId,
                          const std::optional<QString> &title)
{
    if (subagentId)
        return ContextOwnerRef{ContextOwnerKind::subagent, *subagentId, sessionId, title};
    return ContextOwnerRef{ContextOwnerKind::session, sessionId, std::nullopt, title};
}

} // namespace

// The initialisers build on one another in declaration order: the owner needs both ids, the
// projection needs the owner and the policy, and the previous state needs the projection.
// Reordering those members would read unset ones.
ContextStore::ContextStore(QString sessionId, std::optional<QString> subagentId, std::optional<QString> title,
                           std::shared_ptr<ContextUsageServing> service, std::optional<ContextProjection> initial,
                           ContextThresholdPolicy policy, QObject *parent)
    : QObject(parent), m_sessionId(std::move(sessionId)), m_subagentId(std::move(subagentId)),
      m_owner(makeOwner(m_sessionId, m_subagentId, title)), m_service(std::move(service)), m_policy(policy),
      m_projection(initial ? std::move(*initial)
                           : ContextUsageMapper::project(std::nullopt, m_owner, false, std::nullopt, std::nullopt, true,
                                                         m_policy)),
      m_previousState(m_projection.displayState)
{
}

void ContextStore::setShowDetails(bool shown)
{
    setIfChanged(m_showDetails, shown, this, &ContextStore::showDetailsChanged);
}

void ContextStore::apply(const std::optional<ContextUsage> &usage, bool stale,
                         const std::optional<QString> &errorMessage)
{
    // No display name is passed, so the label comes from the model's ids. With canCompact fixed to
    // true, manual compaction is ruled out by a missing usage or a started phase.
    ContextProjection next =
        ContextUsageMapper::project(usage, m_owner, stale, errorMessage, std::nullopt, true, m_policy);
    if (ContextUsageMapper::shouldAnnounce(m_previousState, next.displayState)) {
        auto text = ContextUsageMapper::announcementText(next.displayState, next);
        // Normal after an ended phase has its text already. This reaches the unknown state, as
        // when a usage without a valid ratio reports an ended phase.
        if (!text && next.compactionPhase == ContextCompactionPhase::ended)
            text = QStringLiteral("Context compaction finished");
        // Signalled even when the text repeats an earlier one: it is a new event to speak.
        m_lastAnnouncement = std::move(text);
        Q_EMIT lastAnnouncementChanged();
    }
    // Moved on even when nothing was announced, so a silent calming change becomes the starting
    // point from which the next rise is judged.
    m_previousState = next.displayState;
    setIfChanged(m_projection, std::move(next), this, &ContextStore::projectionChanged);
}

QCoro::Task<> ContextStore::refresh(bool stale, Fetch fetch)
{
    QPointer<ContextStore> self(this);
    // Every view of the window shows the usage as it appears (the toolbar ring, the conversation):
    // one asked for while a fetch of the same reading is on its way takes that fetch's answer.
    if (fetch == Fetch::joinOnItsWay && m_fetchInFlight && m_fetchInFlight->second == stale) {
        const CancelToken landed = m_fetchInFlight->first;
        // qCoro waits for the next emission, so a token that is cancelled already must not be
        // waited for.
        if (!landed.isCancelled()) {
            auto done = qCoro(landed.state(), &CancelState::cancelled);
            co_await std::move(done);
        }
        co_return;
    }
    const CancelToken landed;
    // Replaces the entry of an overlapping fetch, so later callers join the newest one.
    m_fetchInFlight.emplace(landed, stale);
    // However the fetch ends, those that joined it go on.
    const auto ended = qScopeGuard([self, landed] {
        // Another refresh may have put its token here meanwhile: if A starts, then B, and A ends
        // first, B's entry must stay.
        if (self && self->m_fetchInFlight && self->m_fetchInFlight->first == landed)
            self->m_fetchInFlight.reset();
        // Comes after the entry is cleared, so that whoever wakes does not find the ended fetch
        // still on offer.
        landed.cancel();
    });
    // The service stays alive for the whole call even if this store goes meanwhile.
    const std::shared_ptr<ContextUsageServing> service = m_service;
    setLoading(true);
    const Settled<ContextUsage> usage = co_await settle([&] { return service->usage(m_sessionId, m_subagentId); });
    if (!self)
        co_return;
    // The failure's own text is never shown.
    if (usage.failure)
        apply(std::nullopt, stale, textUsageUnavailable);
    else
        apply(usage.value, stale, std::nullopt);
    setLoading(false);
}

QCoro::Task<> ContextStore::compactNow()
{
    if (!m_projection.manualCompactAvailable)
        co_return;
    QPointer<ContextStore> self(this);
    const std::shared_ptr<ContextUsageServing> service = m_service;
    const Settled<void> compacted = co_await settle([&] { return service->compact(m_sessionId, m_subagentId); });
    if (!self)
        co_return;
    if (compacted.failure) {
        // This projection has no numbers and no manual compaction, so another compactNow does
        // nothing until a usage is applied.
        apply(std::nullopt, m_projection.stale, textCompactionFailed);
        co_return;
    }
    co_await refresh(false);
}

void ContextStore::setLoading(bool loading)
{
    setIfChanged(m_isLoading, loading, this, &ContextStore::isLoadingChanged);
}

} // namespace vexlor

#include "moc_ContextStore.cpp"
