/*
 * Holds what a conversation's header shows: title, status, model name and context usage. Whole
 * sessions replace all of it through applySession, while events change parts of it by building an
 * updated copy from the current one. Each result goes through setChrome or setContextUsage, which
 * signal only real changes, and changed titles and some status changes are also put into words as
 * announcements. Until a first session has been shown there is no chrome, and status events,
 * titles and showRunning do nothing.
 */
#include "VexlorOS/sessions/ConversationHeader.h"

#include "VexlorOS/model/EventDataReaders.h"
#include "VexlorOS/model/JSONReaders.h"
#include "VexlorOS/model/SetIfChanged.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace vexlor {
namespace {

// Session events carry a lifecycle but no list signal; this is the one the status builder gets.
ListSignal listSignalForLifecycle(LifecycleStatusParent lifecycle)
{
    // chromeUpdated handles the two awaiting lifecycles before it gets here, so from there
    // needsDecision comes only from paused.
    switch (lifecycle) {
    case LifecycleStatusParent::settingUp:
    case LifecycleStatusParent::busy:
    case LifecycleStatusParent::retrying:
        return ListSignal::running;
    case LifecycleStatusParent::failed:
        return ListSignal::danger;
    case LifecycleStatusParent::paused:
    case LifecycleStatusParent::awaitingQuestion:
    case LifecycleStatusParent::awaitingSecret:
        return ListSignal::needsDecision;
    case LifecycleStatusParent::idle:
    case LifecycleStatusParent::interrupted:
    case LifecycleStatusParent::completed:
        return ListSignal::old;
    }
    return ListSignal::old;
}

const JSONValue *headerValueAt(const JSONObject &data, const QString &key)
{
    // The pointer leads into data and lasts only as long as that entry does. A missing key gives
    // null, which integerValue reads as no number.
    const auto it = data.find(key);
    return it == data.end() ? nullptr : &it->second;
}

} // namespace

ConversationHeader::ConversationHeader(QObject *parent) : QObject(parent) {}

void ConversationHeader::setChrome(std::optional<ConversationChromeModel> chrome)
{
    setIfChanged(m_chrome, std::move(chrome), this, &ConversationHeader::chromeChanged);
}

void ConversationHeader::setContextUsage(std::optional<ContextUsage> usage)
{
    setIfChanged(m_contextUsage, std::move(usage), this, &ConversationHeader::contextUsageChanged);
}

void ConversationHeader::announceTitle(QString text)
{
    // Unlike the setters, this signals even when the text equals the last one, so two equal
    // announcements in a row both notify.
    m_titleAnnouncement = std::move(text);
    Q_EMIT titleAnnouncementChanged();
}

void ConversationHeader::announceStatus(QString text)
{
    m_statusAnnouncement = std::move(text);
    Q_EMIT statusAnnouncementChanged();
}

QString ConversationHeader::statusAccessibilityLabel() const
{
    return m_chrome ? m_chrome->status.accessibilityLabel : textStatusUnknown;
}

void ConversationHeader::showSession(const Session &session)
{
    // Replaces rather than merges: usage gathered from earlier events gives way to what the
    // session itself carries.
    setChrome(ConversationChromeModel(session));
    setContextUsage(session.context);
}

void ConversationHeader::applySession(const Session &incoming, bool expectingReply,
                                      const std::optional<QString> &fallbackAnchorId,
                                      const ConversationBusyHold::Replied &replied)
{
    // Normalizing comes first because the hold has the last word: a session reported idle while a
    // reply is still expected may be turned back to busy and running, and normalizing leaves that
    // pair alone.
    Session session = normalizedSession(incoming);
    if (m_hold.keepsSessionRunning(session.lifecycleStatus, expectingReply, fallbackAnchorId, replied)) {
        session.lifecycleStatus = LifecycleStatusParent::busy;
        session.listSignal = ListSignal::running;
    }

    // Taken before showSession overwrites m_chrome. Both are empty for the first session shown, so
    // opening a conversation announces nothing.
    const std::optional<QString> previousTitle = m_chrome ? std::optional<QString>(m_chrome->title) : std::nullopt;
    const std::optional<QString> previousStatusLabel =
        m_chrome ? std::optional<QString>(m_chrome->status.accessibilityLabel) : std::nullopt;

    showSession(session);

    if (previousTitle && *previousTitle != m_chrome->title)
        announceTitle(textTitleUpdatedPrefix + m_chrome->title);
    if (previousStatusLabel && *previousStatusLabel != m_chrome->status.accessibilityLabel)
        announceStatus(m_chrome->status.accessibilityLabel);
}

// Returns false only when there is no chrome to update; an event that changes nothing still
// returns true.
bool ConversationHeader::applyStatusEvent(const JSONObject &data, const ConversationBusyHold::Replied &replied)
{
    std::optional<ConversationChromeModel> updated = chromeUpdated(data);
    if (!updated)
        return false;
    if (m_hold.isHeld()) {
        // The lifecycle passed on is empty when the event carries none. Only the status is
        // overridden, so a title or model name from the same event still gets through.
        if (m_hold.keepsEventRunning(eventdata::lifecycleStatus(data), replied))
            updated->status = runningPresentation();
    }
    // Both titles are copied out first: setChrome replaces the old chrome, and the updated one is
    // moved from.
    const QString previousTitle = m_chrome->title;
    const QString newTitle = updated->title;
    setChrome(std::move(updated));
    if (previousTitle != newTitle)
        announceTitle(textTitleUpdatedPrefix + newTitle);
    return true;
}

void ConversationHeader::applyContextUsageEvent(const EventEnvelope &event)
{
    // An event without a usable count or limit leaves the shown usage as it was.
    if (std::optional<ContextUsage> usage = contextUsageFrom(event))
        setContextUsage(std::move(usage));
}

void ConversationHeader::applyTitle(const QString &title)
{
    if (!m_chrome || m_chrome->title == title)
        return;
    // The change is made on a copy because setChrome compares with m_chrome; a title edited in
    // place would look unchanged and send no signal.
    ConversationChromeModel renamed = *m_chrome;
    renamed.title = title;
    setChrome(std::move(renamed));
    announceTitle(textTitleUpdatedPrefix + title);
}

void ConversationHeader::showRunning()
{
    if (!m_chrome || m_chrome->status.kind == VexlorStatusKind::running)
        return;
    const QString previousLabel = m_chrome->status.accessibilityLabel;
    ConversationChromeModel running = *m_chrome;
    running.status = runningPresentation();
    setChrome(std::move(running));
    // Compares labels rather than kinds, so a status of another kind that already read the same is
    // not announced again.
    if (previousLabel != u"Agent running"_s)
        announceStatus(u"Agent running"_s);
}

std::optional<ConversationChromeModel> ConversationHeader::chromeUpdated(const JSONObject &data) const
{
    if (!m_chrome)
        return std::nullopt;
    ConversationChromeModel updated = *m_chrome;
    if (const std::optional<LifecycleStatusParent> lifecycle = eventdata::lifecycleStatus(data)) {
        // The awaiting lifecycles have wording of their own, and sync state and running children
        // play no part in it.
        if (std::optional<SessionStatusPresentation> awaiting = awaitingPresentation(*lifecycle)) {
            updated.status = std::move(*awaiting);
        } else {
            // The status is rebuilt from this event alone: a missing sync status counts as ready
            // and a missing childrenRunning as false, whatever the previous status was built from.
            const SyncStatus sync = eventdata::syncStatus(data).value_or(SyncStatus::ready);
            const bool childrenRunning = json::boolAt(data, u"childrenRunning"_s).value_or(false);
            updated.status =
                SessionStatusPresentation(*lifecycle, sync, childrenRunning, listSignalForLifecycle(*lifecycle));
        }
    }
    // An empty title is ignored, so an event can't blank the one shown.
    if (const QString *title = json::stringAt(data, u"title"_s); title && !title->isEmpty())
        updated.title = *title;
    if (const QString *modelID = json::stringAt(data, u"modelID"_s))
        updated.modelDisplayName = *modelID;
    return updated;
}

std::optional<ContextUsage> ConversationHeader::contextUsageFrom(const EventEnvelope &event) const
{
    const JSONObject &data = event.data;
    const std::optional<ContextUsage> &current = m_contextUsage;

    // The prompt count is the one value without a fallback; without it there is no new usage.
    const std::optional<qint64> promptTokens = integerValue(headerValueAt(data, u"promptContextTokens"_s));
    if (!promptTokens)
        return std::nullopt;
    // An event with 1200 prompt tokens and no limit keeps a known limit of 200000. A limit of 0 in
    // the event does not fall back: it is present, so the check below rejects the whole update.
    std::optional<qint64> limit = integerValue(headerValueAt(data, u"contextLimit"_s));
    if (!limit && current)
        limit = current->contextLimit;
    if (!limit || *limit < 1)
        return std::nullopt;

    ContextUsage usage;
    usage.promptContextTokens = *promptTokens;
    usage.contextLimit = *limit;
    usage.reservedOutputTokens = integerValue(headerValueAt(data, u"reservedOutputTokens"_s))
                                     .value_or(current ? current->reservedOutputTokens : 0);

    const JSONObject *model = json::objectAt(data, u"model"_s);
    const QString *providerID = model ? json::stringAt(*model, u"providerID"_s) : nullptr;
    const QString *modelID = model ? json::stringAt(*model, u"modelID"_s) : nullptr;
    // Both ids are needed; with only one, the model already known is kept.
    if (providerID && modelID) {
        usage.model = ModelRef{*modelID, *providerID, json::optionalStringAt(*model, u"variant"_s)};
    } else if (current) {
        usage.model = current->model;
    } else {
        usage.model = ModelRef{m_chrome ? m_chrome->modelDisplayName : u"unknown"_s, u"vexlor"_s, std::nullopt};
    }

    // These counts are not carried over from the current usage: one the event lacks becomes empty.
    usage.cacheTokens = integerValue(headerValueAt(data, u"cacheTokens"_s));
    usage.inputTokens = integerValue(headerValueAt(data, u"inputTokens"_s));
    usage.outputTokens = integerValue(headerValueAt(data, u"outputTokens"_s));
    usage.reasoningTokens = integerValue(headerValueAt(data, u"reasoningTokens"_s));
    usage.compactionPhase = json::optionalStringAt(data, u"compactionPhase"_s);
    usage.compactionReason = json::optionalStringAt(data, u"compactionReason"_s);
    usage.updatedAt = json::optionalStringAt(data, u"updatedAt"_s).value_or(event.createdAt);
    return usage;
}

Session ConversationHeader::normalizedSession(Session session)
{
    // Settles signals that disagree with the lifecycle. Unread becomes old, read up to updatedAt;
    // running with failed becomes danger, running with idle becomes old, and running with busy
    // stays. The lifecycle itself is never changed.
    switch (session.listSignal) {
    case ListSignal::unread:
        session.listSignal = ListSignal::old;
        session.lastReadAt = session.updatedAt;
        break;
    case ListSignal::running:
        switch (session.lifecycleStatus) {
        case LifecycleStatusParent::awaitingQuestion:
        case LifecycleStatusParent::awaitingSecret:
            session.listSignal = ListSignal::needsDecision;
            break;
        case LifecycleStatusParent::failed:
            session.listSignal = ListSignal::danger;
            break;
        case LifecycleStatusParent::idle:
        case LifecycleStatusParent::interrupted:
        case LifecycleStatusParent::completed:
        case LifecycleStatusParent::paused:
            session.listSignal = ListSignal::old;
            break;
        case LifecycleStatusParent::settingUp:
        case LifecycleStatusParent::busy:
        case LifecycleStatusParent::retrying:
            break;
        }
        break;
    case ListSignal::needsDecision:
    case ListSignal::old:
    case ListSignal::danger:
        break;
    }
    return session;
}

SessionStatusPresentation ConversationHeader::runningPresentation()
{
    // showRunning compares with and announces this same label as a literal of its own, so the two
    // must change together.
    return SessionStatusPresentation(VexlorStatusKind::running, u"Running"_s, u"Agent running"_s, true, false);
}

std::optional<SessionStatusPresentation> ConversationHeader::awaitingPresentation(LifecycleStatusParent lifecycle)
{
    if (lifecycle == LifecycleStatusParent::awaitingQuestion)
        return SessionStatusPresentation(VexlorStatusKind::waiting, u"Needs answer"_s,
                                         u"Needs answer \u2014 clarifying question"_s, true, false);
    if (lifecycle == LifecycleStatusParent::awaitingSecret)
        return SessionStatusPresentation(VexlorStatusKind::waiting, u"Needs secret"_s,
                                         u"Needs secret \u2014 enter secure field"_s, true, false);
    return std::nullopt;
}

std::optional<qint64> ConversationHeader::integerValue(const JSONValue *value)
{
    if (!value)
        return std::nullopt;
    // Text must be an optional sign followed by digits only: "+42" gives 42, while "-", "" and
    // "4.2" give nothing. The check also refuses surrounding spaces, which toLongLong would
    // accept.
    if (const QString *text = value->asString()) {
        qsizetype digitsFrom = 0;
        if (!text->isEmpty() && (text->front() == u'+' || text->front() == u'-'))
            digitsFrom = 1;
        if (digitsFrom >= text->size())
            return std::nullopt;
        for (qsizetype i = digitsFrom; i < text->size(); ++i) {
            if (text->at(i) < u'0' || text->at(i) > u'9')
                return std::nullopt;
        }
        bool ok = false;
        const qint64 parsed = text->toLongLong(&ok, 10);
        // Digits alone don't ensure a fit: "9223372036854775808" passes the loop but overflows, so
        // ok is false.
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    if (const double *number = value->asNumber()) {
        // A count too large for 64 bits is no count at all rather than a clamped one.
        const double truncated = std::trunc(*number);
        // The bounds differ on purpose: 2^63 is one past the largest qint64, while -2^63 still
        // fits. Casting a double outside them, or a NaN, would be undefined. Within them 12.9
        // gives 12 and -12.9 gives -12.
        if (!std::isfinite(truncated) || truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0)
            return std::nullopt;
        return static_cast<qint64>(truncated);
    }
    return std::nullopt;
}

} // namespace vexlor

#include "moc_ConversationHeader.cpp"
