/*
 * Keeps the subagent cards of one session, the opened subagent and its transcript in step with an
 * asynchronous service. Each operation sends its request through settle, checks that the store
 * still exists, and then publishes either the answer or an error text through the private setters.
 * Cancel and retry work on the selected card and end with a full load, so the list catches up with
 * the change. Known ids carry over from one load to the next and decide which running cards are
 * announced.
 */
#include "VexlorOS/inbox/SubagentsStore.h"

#include "VexlorOS/inbox/SubagentStatusCopy.h"
#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/sessions/ContextStore.h"
#include "VexlorOS/sessions/ContextUsageMapper.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Copies the cards whose status passes the predicate and sorts the copy, so m_cards itself keeps
// the order the service listed.
SubagentCards cardsWhere(const SubagentCards &cards, bool (*belongs)(LifecycleStatusChild))
{
    SubagentCards chosen;
    for (const SubagentCardModel &card : cards)
        if (belongs(card.status))
            chosen.push_back(card);
    return SubagentMapper::inCardOrder(std::move(chosen));
}

// The text of the first, or of the last, item of a type; untrimmed.
std::optional<QString> textOf(const std::vector<TranscriptItem> &items, TranscriptItemType type, bool last)
{
    std::optional<QString> found;
    for (const TranscriptItem &item : items) {
        if (item.type != type)
            continue;
        found = item.text;
        // Without the break a later match overwrites an earlier one. For a prompt A followed by
        // outcomes X and Y, the first prompt is A and the last outcome is Y; a type that doesn't
        // occur gives nullopt.
        if (!last)
            break;
    }
    return found;
}

} // namespace

SubagentsStore::SubagentsStore(QString sessionId, std::shared_ptr<SubagentServing> service,
                               std::shared_ptr<ContextUsageServing> contextService, QObject *parent)
    : QObject(parent), m_sessionId(std::move(sessionId)), m_service(std::move(service)),
      m_contextService(std::move(contextService))
{
}

SubagentCards SubagentsStore::running() const
{
    return cardsWhere(m_cards, &SubagentStatusSets::isRunning);
}

SubagentCards SubagentsStore::recent() const
{
    return cardsWhere(m_cards, &SubagentStatusSets::isTerminal);
}

qint64 SubagentsStore::runningCount() const
{
    // Counts in place, without the copying and sorting that running() does.
    return qint64(
        std::count_if(m_cards.begin(), m_cards.end(), [](const SubagentCardModel &card) { return card.isRunning(); }));
}

QCoro::Task<> SubagentsStore::load()
{
    // The store may be deleted while the coroutine is suspended, so self has to be checked after
    // each co_await before any member is touched.
    QPointer<SubagentsStore> self(this);
    // The service stays alive for the whole call even if this store goes meanwhile.
    const std::shared_ptr<SubagentServing> service = m_service;
    setLoading(true);
    const Settled<std::vector<Subagent>> subagents = co_await settle([&] { return service->list(m_sessionId); });
    if (!self)
        co_return;
    // A failed load leaves the cards and known ids of the last good one in place; only the error
    // text and the loading flag change.
    if (!subagents.value) {
        setErrorMessage(textLoadFailed);
        setLoading(false);
        co_return;
    }
    SubagentCards cards;
    cards.reserve(subagents.value->size());
    for (const Subagent &subagent : *subagents.value)
        cards.push_back(SubagentMapper::cardFromSubagent(subagent, std::nullopt, std::nullopt, std::nullopt));
    // This must come before setCards, which moves the cards away. It also means announcements go
    // out before cardsChanged.
    applyCards(cards);
    setCards(std::move(cards));
    setErrorMessage(std::nullopt);
    setLoading(false);
}

void SubagentsStore::applyCards(const SubagentCards &cards)
{
    QSet<QString> ids;
    for (const SubagentCardModel &card : cards) {
        // Compares with the previous load only. If that held a and b, and this one has b running,
        // c running and d completed, only c is announced. On the first load the set is empty, so
        // every running card is announced.
        if (!m_knownIds.contains(card.id) && card.isRunning())
            announce(SubagentStatusCopy::runningAnnouncement(card.title));
        ids.insert(card.id);
    }
    // The ids are replaced, not merged: a card missing from one load and running again in the next
    // is announced again.
    m_knownIds = std::move(ids);
}

QCoro::Task<> SubagentsStore::open(QString subagentId)
{
    QPointer<SubagentsStore> self(this);
    const std::shared_ptr<SubagentServing> service = m_service;
    // Copied like the service, so the second request can be made without reading the store's
    // members after the first wait.
    const QString sessionId = m_sessionId;
    setLoading(true);
    const Settled<Subagent> subagent = co_await settle([&] { return service->get(sessionId, subagentId); });
    Settled<std::vector<TranscriptItem>> items;
    // The transcript is asked for only when the subagent itself arrived. Otherwise items keeps no
    // value, and the check below treats that as a failed open.
    if (self && subagent.value)
        items = co_await settle([&] { return service->transcript(sessionId, subagentId); });
    if (!self)
        co_return;
    // Nothing is published until both answers are in, so a failure of either keeps the previous
    // selection and transcript together.
    if (!subagent.value || !items.value) {
        setErrorMessage(textOpenFailed);
        setLoading(false);
        co_return;
    }
    // The first prompt is the one that started the subagent's transcript, while the last outcome
    // summary is the most recent; both go into the card beside the service's own data.
    const auto prompt = textOf(*items.value, TranscriptItemType::userPrompt, false);
    const auto outcome = textOf(*items.value, TranscriptItemType::outcomeSummary, true);
    setSelected(SubagentMapper::cardFromSubagent(*subagent.value, prompt, std::nullopt, outcome));
    setTranscript(SubagentMapper::linesFromTranscript(*items.value));
    setErrorMessage(std::nullopt);
    setLoading(false);
}

QCoro::Task<> SubagentsStore::cancel()
{
    if (!m_selected || !m_selected->canCancel)
        co_return;
    QPointer<SubagentsStore> self(this);
    const std::shared_ptr<SubagentServing> service = m_service;
    // A copy, because overlapping calls can replace m_selected during the wait, and the id, title,
    // prompt and summary are needed afterwards.
    const SubagentCardModel before = *m_selected;
    const Settled<Subagent> cancelled = co_await settle([&] { return service->cancel(m_sessionId, before.id); });
    if (!self)
        co_return;
    // A refused cancel keeps the selection and skips the reload, whose success would clear this
    // error text.
    if (!cancelled.value) {
        setErrorMessage(textCancelFailed);
        co_return;
    }
    // The prompt and summary came from the transcript when the card was opened, so they are
    // carried over by hand; the card would otherwise lose them.
    setSelected(SubagentMapper::cardFromSubagent(*cancelled.value, before.prompt, std::nullopt, before.outcomeSummary));
    announce(u"Subagent "_s + before.title + u" cancelled"_s);
    co_await load();
}

QCoro::Task<> SubagentsStore::retry()
{
    if (!m_selected || !m_selected->canRetry)
        co_return;
    QPointer<SubagentsStore> self(this);
    const std::shared_ptr<SubagentServing> service = m_service;
    const SubagentCardModel before = *m_selected;
    const Settled<Subagent> retried = co_await settle([&] { return service->retry(m_sessionId, before.id); });
    if (!self)
        co_return;
    if (!retried.value) {
        setErrorMessage(textRetryFailed);
        co_return;
    }
    // A retried subagent starts over: no teaser and no summary of the earlier run.
    setSelected(SubagentMapper::cardFromSubagent(*retried.value, before.prompt, std::nullopt, std::nullopt));
    // Announced directly because the load below stays silent about an id that is already known.
    announce(SubagentStatusCopy::runningAnnouncement(before.title));
    co_await open(before.id);
    // open() returns quietly when the store goes during its wait, so the check is needed before
    // calling another member. After the last load nothing more is touched.
    if (!self)
        co_return;
    co_await load();
}

std::unique_ptr<ContextStore> SubagentsStore::makeContextStore(const SubagentCardModel &card) const
{
    // Without a context service (the chrome pill's store) there is no usage to show or refresh.
    if (!card.model || !m_contextService)
        return nullptr;
    const ContextOwnerRef owner{ContextOwnerKind::subagent, card.id, m_sessionId, card.title};
    // The same policy goes to the first projection and to the store, so both judge usage by the
    // same thresholds.
    const ContextThresholdPolicy policy = ContextThresholdBands::defaultPolicy;
    // A card without usage has nothing to compact yet; with usage, compaction follows the window.
    const bool canCompact = card.context.has_value();
    ContextProjection initial =
        ContextUsageMapper::project(card.context, owner, false, std::nullopt, std::nullopt, canCompact, policy);
    return std::make_unique<ContextStore>(m_sessionId, card.id, card.title, m_contextService, std::move(initial),
                                          policy);
}

void SubagentsStore::setCards(SubagentCards cards)
{
    // Every published field except the announcement is written through setIfChanged with its own
    // signal; assigning a member directly would leave bound screens with the old value.
    setIfChanged(m_cards, std::move(cards), this, &SubagentsStore::cardsChanged);
}

void SubagentsStore::setSelected(OptionalSubagentCard card)
{
    setIfChanged(m_selected, std::move(card), this, &SubagentsStore::selectedChanged);
}

void SubagentsStore::setTranscript(SubagentTranscriptLines lines)
{
    setIfChanged(m_transcript, std::move(lines), this, &SubagentsStore::transcriptChanged);
}

void SubagentsStore::setLoading(bool loading)
{
    setIfChanged(m_isLoading, loading, this, &SubagentsStore::isLoadingChanged);
}

void SubagentsStore::announce(QString text)
{
    // Signalled even when the text repeats: each outcome is a new thing to say.
    m_lastAnnouncement = std::move(text);
    Q_EMIT lastAnnouncementChanged();
}

void SubagentsStore::setErrorMessage(OptionalText text)
{
    setIfChanged(m_errorMessage, std::move(text), this, &SubagentsStore::errorMessageChanged);
}

} // namespace vexlor

#include "moc_SubagentsStore.cpp"
