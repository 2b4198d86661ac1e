// Live events and the session apply: how server events and whole sessions enter the store.

#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/sessions/SessionsLogging.h"

#include "VexlorOS/sessions/ConversationEventReducer.h"
#include "VexlorOS/sessions/ConversationV2MetaParser.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace vexlor {
namespace {

// Session events carry a lifecycle but no list signal; this is the one the status builder gets.
ListSignal listSignalForLifecycle(LifecycleStatusParent lifecycle)
{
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

bool isWorking(LifecycleStatusParent lifecycle)
{
    switch (lifecycle) {
    case LifecycleStatusParent::settingUp:
    case LifecycleStatusParent::busy:
    case LifecycleStatusParent::retrying:
    case LifecycleStatusParent::awaitingQuestion:
    case LifecycleStatusParent::awaitingSecret:
        return true;
    default:
        return false;
    }
}

bool isFinal(LifecycleStatusParent lifecycle)
{
    return lifecycle == LifecycleStatusParent::interrupted || lifecycle == LifecycleStatusParent::failed ||
           lifecycle == LifecycleStatusParent::completed;
}

const JSONValue *valueAt(const JSONObject &data, const QString &key)
{
    const auto it = data.find(key);
    return it == data.end() ? nullptr : &it->second;
}

std::optional<QString> optionalStringAt(const JSONObject &data, const QString &key)
{
    if (const QString *text = json::stringAt(data, key))
        return *text;
    return std::nullopt;
}

} // namespace

SessionStatusPresentation ConversationStore::runningPresentation()
{
    return SessionStatusPresentation(VexlorStatusKind::running, u"Running"_s, u"Agent running"_s, true, false);
}

std::optional<SessionStatusPresentation> ConversationStore::awaitingPresentation(const QString &lifecycleText)
{
    if (lifecycleText == u"awaiting_question"_s)
        return SessionStatusPresentation(VexlorStatusKind::waiting, u"Needs answer"_s,
                                         u"Needs answer \u2014 clarifying question"_s, true, false);
    if (lifecycleText == u"awaiting_secret"_s)
        return SessionStatusPresentation(VexlorStatusKind::waiting, u"Needs secret"_s,
                                         u"Needs secret \u2014 enter secure field"_s, true, false);
    return std::nullopt;
}

std::optional<qint64> ConversationStore::integerValue(const JSONValue *value)
{
    if (!value)
        return std::nullopt;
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
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    if (const double *number = value->asNumber()) {
        // A count too large for 64 bits is no count at all rather than a clamped one.
        const double truncated = std::trunc(*number);
        if (!std::isfinite(truncated) || truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0)
            return std::nullopt;
        return static_cast<qint64>(truncated);
    }
    return std::nullopt;
}

bool ConversationStore::hasReply(const ConversationEntries &entries, const std::optional<QString> &anchorId)
{
    auto isReply = [](const ConversationTranscriptEntry &entry) {
        return entry.type == TranscriptItemType::assistantNarrative && !entry.text.isEmpty();
    };
    auto anyReplyFrom = [&](ConversationEntries::const_iterator from) {
        return std::any_of(from, entries.end(), isReply);
    };
    if (anchorId) {
        const auto anchor = std::find_if(entries.begin(), entries.end(), [&](const ConversationTranscriptEntry &entry) {
            return entry.id == *anchorId;
        });
        if (anchor != entries.end())
            return anyReplyFrom(std::next(anchor));
    }
    const auto lastPrompt =
        std::find_if(entries.rbegin(), entries.rend(), [](const ConversationTranscriptEntry &entry) {
            return entry.type == TranscriptItemType::userPrompt;
        });
    if (lastPrompt != entries.rend())
        return anyReplyFrom(lastPrompt.base());
    return anyReplyFrom(entries.begin());
}

void ConversationStore::ingest(const EventEnvelope &event)
{
    if (!m_seenEventIds.insert(event))
        return;

    if (event.durable)
        setLastSeq(std::max(event.durable->seq, m_lastSeq.value_or(0)));

    const JSONObject &data = event.data;
    if (event.type == EventType::sessionUpdated || event.type == EventType::sessionStatus) {
        if (std::optional<ConversationChromeModel> updated = chromeUpdated(event)) {
            if (m_holdBusyUntilReply) {
                const QString *lifecycleText = json::stringAt(data, u"lifecycleStatus"_s);
                const std::optional<LifecycleStatusParent> lifecycle =
                    lifecycleText ? fromRaw<LifecycleStatusParent>(*lifecycleText) : std::nullopt;
                if (lifecycle && isWorking(*lifecycle)) {
                    // still busy: the event's own status stands
                } else if (lifecycle && isFinal(*lifecycle)) {
                    clearHold();
                } else if (hasReply(m_entries, m_holdBusyAnchorId)) {
                    clearHold();
                } else {
                    updated->status = runningPresentation();
                }
            }
            const QString previousTitle = m_chrome->title;
            const QString newTitle = updated->title;
            setChrome(std::move(updated));
            if (previousTitle != newTitle)
                setTitleAnnouncement(textTitleUpdatedPrefix + newTitle);
            syncCatchUpWithStatus();
        }
        applyGate(data);
    } else if (event.type == EventType::contextUsage) {
        if (std::optional<ContextUsage> usage = contextUsage(event))
            setContextUsage(std::move(usage));
    }

    if (const QString *title = json::stringAt(data, u"title"_s); title && !title->isEmpty()) {
        const QString *dataType = json::stringAt(data, u"type"_s);
        if (event.type == EventType::sessionUpdated || (dataType && *dataType == u"session.title.updated"_s))
            applyTitle(*title);
    }

    if (event.type == EventType::secretStored) {
        if (const QString *fieldId = json::stringAt(data, u"fieldId"_s); fieldId && !fieldId->isEmpty()) {
            m_submittedSecretFieldIds.insert(*fieldId);
            m_entriesReconciled = false;
        }
    } else if (event.type == EventType::questionAnswered) {
        if (std::optional<AskAnswer> answer = askAnswerFromMeta(data)) {
            m_askAnswers[answer->first] = answer->second;
            m_entriesReconciled = false;
        }
    }

    // Taken only when they are read below: a copy of the streaming row's text would make every
    // delta copy the whole text.
    const bool following = m_followMode;
    const qsizetype countBefore = qsizetype(m_entries.size());
    std::optional<QString> lastIdBefore;
    std::optional<QString> lastTextBefore;
    if (!following && !m_entries.empty()) {
        lastIdBefore = m_entries.back().id;
        lastTextBefore = m_entries.back().text;
    }

    if (!appendStreamedText(event))
        setEntries(ConversationEventReducer::apply(event, m_entries));

    if (m_holdBusyUntilReply && hasReply(m_entries, m_holdBusyAnchorId))
        clearHold();

    if (event.type == EventType::questionAsked) {
        std::optional<QString> text = optionalStringAt(data, u"prompt"_s);
        if (!text)
            text = optionalStringAt(data, u"text"_s);
        const std::optional<ConversationV2Content> block =
            ConversationV2MetaParser::parse(data, u"clarifying_question"_s, text);
        const ClarifyingQuestionContent *question = block ? block->asClarifyingQuestion() : nullptr;
        if (question) {
            const bool known =
                std::any_of(m_entries.begin(), m_entries.end(), [&](const ConversationTranscriptEntry &e) {
                    const ClarifyingQuestionContent *other = e.v2 ? e.v2->asClarifyingQuestion() : nullptr;
                    return other && other->questionId == question->questionId;
                });
            if (!known) {
                ConversationTranscriptEntry entry;
                entry.id = optionalStringAt(data, u"itemId"_s).value_or(event.id);
                entry.type = TranscriptItemType::clarifyingQuestion;
                entry.text = question->prompt;
                entry.createdAt = event.createdAt;
                entry.v2 = *block;
                entry.isStreaming = false;
                ConversationEntries next = m_entries;
                next.push_back(std::move(entry));
                setEntries(std::move(next));
            }
        }
    }

    reconcileInteractiveState();

    if (!following && !m_followMode) {
        const std::optional<QString> lastId =
            m_entries.empty() ? std::nullopt : std::optional<QString>(m_entries.back().id);
        const std::optional<QString> lastText =
            m_entries.empty() ? std::nullopt : std::optional<QString>(m_entries.back().text);
        if (qsizetype(m_entries.size()) != countBefore || lastId != lastIdBefore || lastText != lastTextBefore)
            setHasUnseenContent(true);
    }

    if (m_loadState.kind == ConversationLoadState::Kind::empty && !m_entries.empty())
        setLoadState(ConversationLoadState::ready());
}

std::optional<ConversationChromeModel> ConversationStore::chromeUpdated(const EventEnvelope &event) const
{
    if (!m_chrome)
        return std::nullopt;
    ConversationChromeModel updated = *m_chrome;
    const JSONObject &data = event.data;
    if (const QString *lifecycleText = json::stringAt(data, u"lifecycleStatus"_s)) {
        if (std::optional<SessionStatusPresentation> awaiting = awaitingPresentation(*lifecycleText)) {
            updated.status = std::move(*awaiting);
        } else if (const auto lifecycle = fromRaw<LifecycleStatusParent>(*lifecycleText)) {
            const QString *syncText = json::stringAt(data, u"syncStatus"_s);
            const SyncStatus sync =
                (syncText ? fromRaw<SyncStatus>(*syncText) : std::nullopt).value_or(SyncStatus::ready);
            const bool childrenRunning = json::boolAt(data, u"childrenRunning"_s).value_or(false);
            updated.status =
                SessionStatusPresentation(*lifecycle, sync, childrenRunning, listSignalForLifecycle(*lifecycle));
        }
    }
    if (const QString *title = json::stringAt(data, u"title"_s); title && !title->isEmpty())
        updated.title = *title;
    if (const QString *modelID = json::stringAt(data, u"modelID"_s))
        updated.modelDisplayName = *modelID;
    return updated;
}

void ConversationStore::applyGate(const JSONObject &eventData)
{
    const QString *lifecycleText = json::stringAt(eventData, u"lifecycleStatus"_s);
    if (!lifecycleText)
        return;
    if (*lifecycleText == u"awaiting_question"_s) {
        setInteractionGate(ConversationInteractionGate::awaitingQuestion);
    } else if (*lifecycleText == u"awaiting_secret"_s) {
        setInteractionGate(ConversationInteractionGate::awaitingSecret);
    } else if (fromRaw<LifecycleStatusParent>(*lifecycleText)) {
        refreshInteractionGate();
    }
}

std::optional<ContextUsage> ConversationStore::contextUsage(const EventEnvelope &event) const
{
    const JSONObject &data = event.data;
    const std::optional<ContextUsage> &current = m_contextUsage;

    const std::optional<qint64> promptTokens = integerValue(valueAt(data, u"promptContextTokens"_s));
    if (!promptTokens)
        return std::nullopt;
    std::optional<qint64> limit = integerValue(valueAt(data, u"contextLimit"_s));
    if (!limit && current)
        limit = current->contextLimit;
    if (!limit || *limit < 1)
        return std::nullopt;

    ContextUsage usage;
    usage.promptContextTokens = *promptTokens;
    usage.contextLimit = *limit;
    usage.reservedOutputTokens =
        integerValue(valueAt(data, u"reservedOutputTokens"_s)).value_or(current ? current->reservedOutputTokens : 0);

    const JSONObject *model = json::objectAt(data, u"model"_s);
    const QString *providerID = model ? json::stringAt(*model, u"providerID"_s) : nullptr;
    const QString *modelID = model ? json::stringAt(*model, u"modelID"_s) : nullptr;
    if (providerID && modelID) {
        usage.model = ModelRef{*modelID, *providerID, optionalStringAt(*model, u"variant"_s)};
    } else if (current) {
        usage.model = current->model;
    } else {
        usage.model = ModelRef{m_chrome ? m_chrome->modelDisplayName : u"unknown"_s, u"vexlor"_s, std::nullopt};
    }

    usage.cacheTokens = integerValue(valueAt(data, u"cacheTokens"_s));
    usage.inputTokens = integerValue(valueAt(data, u"inputTokens"_s));
    usage.outputTokens = integerValue(valueAt(data, u"outputTokens"_s));
    usage.reasoningTokens = integerValue(valueAt(data, u"reasoningTokens"_s));
    usage.compactionPhase = optionalStringAt(data, u"compactionPhase"_s);
    usage.compactionReason = optionalStringAt(data, u"compactionReason"_s);
    usage.updatedAt = optionalStringAt(data, u"updatedAt"_s).value_or(event.createdAt);
    return usage;
}

void ConversationStore::applyTitle(const QString &title)
{
    if (!m_chrome || m_chrome->title == title)
        return;
    ConversationChromeModel renamed = *m_chrome;
    renamed.title = title;
    setChrome(std::move(renamed));
    setTitleAnnouncement(textTitleUpdatedPrefix + title);
}

bool ConversationStore::appendStreamedText(const EventEnvelope &event)
{
    // Only a list that is reconciled stays so when one narrative row's text grows: such a row is
    // neither a question nor a secret field, and it keeps its place.
    if (!m_entriesReconciled)
        return false;
    const std::optional<qsizetype> changed = ConversationEventReducer::appendStreamedText(event, m_entries);
    if (!changed)
        return false;
    Q_EMIT entriesChanged();
    Q_EMIT entriesChangedAt(ConversationEntriesChange{ConversationEntriesChange::Kind::changed, *changed});
    return true;
}

void ConversationStore::normalizeEntries()
{
    if (m_entriesReconciled)
        return;
    setEntries(normalizeTranscriptEntries(m_entries, m_askAnswers));
    setEntries(markSecretFieldsSubmitted(m_entries, m_submittedSecretFieldIds));
    m_entriesReconciled = true;
}

void ConversationStore::reconcileInteractiveState()
{
    normalizeEntries();

    SuggestionPills pills;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (const auto *found = it->v2 ? it->v2->asSuggestionPills() : nullptr) {
            pills = *found;
            break;
        }
    }
    setLatestSuggestionPills(std::move(pills));
    refreshInteractionGate();
}

void ConversationStore::syncCatchUpWithStatus()
{
    if (chromeIsRunning())
        startCatchUpIfNeeded();
    else
        cancelCatchUp();
}

void ConversationStore::applySession(const Session &incoming, bool expectingReply)
{
    const bool wasRunning = chromeIsRunning();
    Session session = normalizedSession(incoming);

    auto treatAsBusy = [&session]() {
        session.lifecycleStatus = LifecycleStatusParent::busy;
        session.listSignal = ListSignal::running;
    };
    const LifecycleStatusParent lifecycle = session.lifecycleStatus;
    if (expectingReply) {
        m_holdBusyUntilReply = true;
        if (!m_holdBusyAnchorId)
            m_holdBusyAnchorId = lastUserPromptId();
        if (lifecycle == LifecycleStatusParent::idle || lifecycle == LifecycleStatusParent::interrupted ||
            lifecycle == LifecycleStatusParent::paused)
            treatAsBusy();
    } else if (m_holdBusyUntilReply) {
        if (isFinal(lifecycle)) {
            clearHold();
        } else if (lifecycle == LifecycleStatusParent::idle || lifecycle == LifecycleStatusParent::paused) {
            if (hasReply(m_entries, m_holdBusyAnchorId))
                clearHold();
            else
                treatAsBusy();
        }
    }

    const std::optional<QString> previousTitle = m_chrome ? std::optional<QString>(m_chrome->title) : std::nullopt;
    const std::optional<QString> previousStatusLabel =
        m_chrome ? std::optional<QString>(m_chrome->status.accessibilityLabel) : std::nullopt;

    setChrome(ConversationChromeModel(session));
    setContextUsage(session.context);

    if (previousTitle && *previousTitle != m_chrome->title)
        setTitleAnnouncement(textTitleUpdatedPrefix + m_chrome->title);
    if (previousStatusLabel && *previousStatusLabel != m_chrome->status.accessibilityLabel)
        setStatusAnnouncement(m_chrome->status.accessibilityLabel);

    normalizeEntries();
    refreshInteractionGate();
    syncCatchUpWithStatus();

    if (wasRunning && !chromeIsRunning())
        startDetached(quietSessionFetch(m_transport, m_sessionId), lcSessions(), "session fetch after the run ended");
}

} // namespace vexlor
