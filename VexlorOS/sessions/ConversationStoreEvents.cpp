// Live events and whole sessions: how they enter the store and reach its parts.

#include "VexlorOS/sessions/ConversationStore.h"

#include "VexlorOS/model/JSONReaders.h"

using namespace Qt::StringLiterals;

namespace vexlor {

// Order matters here: header and gate take the event first, then the transcript, and the follow
// state last, as it compares the rows before and after.
void ConversationStore::ingest(const EventEnvelope &event)
{
    // An event is applied once for the life of the store, however often it is delivered: live
    // (without its durable reference) and again in a replay (with it), or long after.
    if (!m_seenEventIds.insert(event.id))
        return;

    // The sequence never moves back: with 9 stored, a replayed event of 7 leaves 9. Events without
    // a durable reference leave it alone.
    if (event.durable)
        setLastSeq(std::max(event.durable->seq, m_lastSeq.value_or(0)));

    const JSONObject &data = event.data;
    if (event.type == EventType::sessionUpdated || event.type == EventType::sessionStatus) {
        if (m_header.applyStatusEvent(data, m_replied))
            m_catchUp.followSession();
        applyGate(data);
    } else if (event.type == EventType::contextUsage) {
        m_header.applyContextUsageEvent(event);
    }

    // A title counts on a sessionUpdated event, or on an event of another type whose data names
    // itself session.title.updated. An empty title never replaces the present one.
    if (const QString *title = json::stringAt(data, u"title"_s); title && !title->isEmpty()) {
        const QString *dataType = json::stringAt(data, u"type"_s);
        if (event.type == EventType::sessionUpdated || (dataType && *dataType == u"session.title.updated"_s))
            m_header.applyTitle(*title);
    }

    m_transcript.recordEvent(event);

    const ConversationEntries &rows = m_transcript.entries();
    // Taken before applyEvent because rows is a reference to the live entries: afterwards it shows
    // the changed rows and the old tail can no longer be read.
    const std::optional<ConversationFollowState::Tail> tailBefore = m_follow.tailBefore(rows);
    m_transcript.applyEvent(event);
    m_header.busyHold().releaseIfReplied(m_replied);
    reconcileInteractiveState();

    m_follow.noteRowsChanged(tailBefore, rows);

    if (m_loadState.kind == ConversationLoadState::Kind::empty && !rows.empty())
        setLoadState(ConversationLoadState::ready());
}

// The two waiting states set the gate straight from the event. Another known lifecycle status has
// it worked out anew, and a missing or unknown one leaves it unchanged.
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

// Takes in a whole session, as returned by interrupt, answerQuestion or submitSecrets. With
// expectingReply the last user prompt goes along as the fallback anchor.
void ConversationStore::applySession(const Session &session, bool expectingReply)
{
    // Read before the header takes the session, which may change it. Only a step from running to
    // not running sends the read mark below; a session that was already at rest sends none.
    const bool wasRunning = m_header.isRunning();
    const std::optional<QString> fallbackAnchorId =
        expectingReply ? m_transcript.lastUserPromptId() : std::optional<QString>();
    m_header.applySession(session, expectingReply, fallbackAnchorId, m_replied);

    m_transcript.normalize();
    refreshInteractionGate();
    m_catchUp.followSession();

    if (wasRunning && !m_header.isRunning())
        sendMarkRead("session fetch after the run ended");
}

} // namespace vexlor
