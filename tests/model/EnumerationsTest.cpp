/*
 * Pins how enumeration cases map to their texts: the exact list and order for each enumeration
 * below, the round trip through raw text and JSON, the names of chosen cases, decode errors and
 * hashing. The shared checks sit in a template that the first test runs on literal lists, which
 * stand apart from the tables under test. A case that is added, removed, moved or respelled in one
 * of these enumerations therefore needs the same edit in its list here.
 */
#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/model/JSONCoding.h"

#include <gtest/gtest.h>

#include <QSet>

#include <unordered_set>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

// Checks one enumeration against its published raw values, in case order: each raw value maps to
// the case at its position and back, and near misses (other letter case, surrounding blanks) are
// no case at all.
template <class E> void checkTable(std::initializer_list<const char *> expected)
{
    // One test runs this for many enumerations, so the trace puts the enumeration's name on each
    // failure below.
    SCOPED_TRACE(std::string(EnumTraits<E>::name));
    const auto cases = allCases<E>();
    // The loop indexes cases by the position in expected, so unequal lengths must stop here. A
    // fatal check returns only from this function; the calling test still goes on to its next
    // enumeration.
    ASSERT_EQ(cases.size(), expected.size());
    size_t i = 0;
    for (const char *raw : expected) {
        const QString text = QString::fromLatin1(raw);
        EXPECT_EQ(toRaw(cases[i]), text);
        EXPECT_EQ(fromRaw<E>(text), cases[i]);
        // Takes the longer way through JSON text as well. The encoded bytes are a temporary that
        // lives until the comparison is done, so the view stays valid while it is decoded.
        EXPECT_EQ(decodeJSON<E>(QByteArrayView(encodeJSON(cases[i]))), cases[i]);
        // Upper-casing gives a near miss only because each listed text has a lower-case letter:
        // "ready" becomes "READY", while a text of digits alone would come back unchanged and
        // still match.
        EXPECT_EQ(fromRaw<E>(text.toUpper()), std::nullopt) << raw;
        EXPECT_EQ(fromRaw<E>(u" "_s + text), std::nullopt) << raw;
        EXPECT_EQ(fromRaw<E>(text + u" "_s), std::nullopt) << raw;
        ++i;
    }
}

} // namespace

TEST(Enumerations, EveryRawValueRoundTripsInCaseOrder)
{
    // Position counts as much as spelling: the first text must belong to the first case that
    // allCases returns. Swapping session.created and session.updated here would fail at both
    // positions.
    checkTable<EventType>({"server.connected",
                           "session.created",
                           "session.updated",
                           "session.deleted",
                           "session.status",
                           "session.sync",
                           "prompt.admitted",
                           "assistant.text.start",
                           "assistant.text.delta",
                           "assistant.text.end",
                           "assistant.reasoning.start",
                           "assistant.reasoning.delta",
                           "assistant.reasoning.end",
                           "tool.called",
                           "tool.progress",
                           "tool.succeeded",
                           "tool.failed",
                           "model.switched",
                           "compaction.started",
                           "compaction.ended",
                           "context.usage",
                           "transcript.item",
                           "todo.updated",
                           "subagent.started",
                           "subagent.status",
                           "subagent.sync",
                           "subagent.generation",
                           "subagent.completed",
                           "subagent.failed",
                           "subagent.cancelled",
                           "subagent.timed_out",
                           "subagent.card",
                           "subagent.parent_summary",
                           "automation.run.fired",
                           "automation.run.launching",
                           "automation.run.skipped",
                           "automation.run.failed",
                           "automation.run.succeeded",
                           "automation.run.cancelled",
                           "automation.run.session_linked",
                           "workspace.updated",
                           "github.connection.updated",
                           "question.asked",
                           "question.answered",
                           "question.cancelled",
                           "secret.requested",
                           "secret.stored",
                           "session.title.updated",
                           "suggestion.pills",
                           "plan.updated",
                           "indexing.progress"});
    checkTable<ErrorCode>({"invalid_request", "invalid_cursor", "not_found", "conflict", "unauthorized_deployment",
                           "unauthorized_model", "github_authorization_required", "github_authorization_failed",
                           "github_authorization_state_invalid", "github_installation_revoked",
                           "github_org_approval_pending", "github_org_approval_denied", "github_write_denied",
                           "forbidden", "model_unavailable", "variant_unavailable", "service_unavailable",
                           "rate_limited", "quota_exceeded"});
    checkTable<TranscriptItemType>({"user_prompt", "assistant_narrative", "thought_label", "progress_label",
                                    "activity_summary", "outcome_summary", "subagent_card", "subagent_parent_summary",
                                    "model_switch_marker", "todo_projection", "compaction_notice", "status_notice",
                                    "system_notice", "clarifying_question", "secret_field", "suggestion_pills",
                                    "plan_projection", "indexing_progress"});
    // This list and the next overlap without being the same: setting_up, retrying, failed and
    // completed are in both, idle and busy only here, queued and running only in the next.
    checkTable<LifecycleStatusParent>({"setting_up", "idle", "busy", "retrying", "interrupted", "failed", "completed",
                                       "paused", "awaiting_question", "awaiting_secret"});
    checkTable<LifecycleStatusChild>({"setting_up", "queued", "running", "retrying", "saving", "syncing", "paused_sync",
                                      "paused_conflict", "completed", "failed", "cancelled", "timed_out"});
    // Shares syncing, paused_sync and paused_conflict with the list above, and ready, unavailable
    // and write_denied with WorkspaceAvailability below. Each enumeration still has its own table,
    // so a new text in one doesn't extend the others.
    checkTable<SyncStatus>(
        {"ready", "setup", "syncing", "paused_sync", "paused_conflict", "write_denied", "unavailable"});
    checkTable<AutomationRunStatus>({"pending", "launching", "running", "succeeded", "failed", "skipped", "cancelled"});
    checkTable<WorkspaceAvailability>({"ready", "degraded", "unavailable", "removed", "write_denied", "repo_pending"});
    checkTable<AutomationSkipReason>({"overlap", "missed", "disabled"});
    checkTable<ListSignal>({"running", "unread", "needs_decision", "old", "danger"});
    // Written with hyphens, while SubagentMode on the next line uses an underscore. Bringing the
    // two to one spelling would break one of them.
    checkTable<SubagentCapabilityMode>({"read-only", "read-write", "execute", "all"});
    checkTable<SubagentMode>({"read_only", "writing"});
    checkTable<SessionRuntime>({"cloud", "local"});
}

// The table check compares positions and texts but never names a case, so two enumerators with
// their names swapped would pass it. These lines tie chosen names to their texts and to both ends
// of the event list.
TEST(Enumerations, CaseNamesFollowTheirRawValues)
{
    EXPECT_EQ(allCases<EventType>().front(), EventType::serverConnected);
    EXPECT_EQ(allCases<EventType>().back(), EventType::indexingProgress);
    EXPECT_EQ(toRaw(ErrorCode::githubAuthorizationStateInvalid), u"github_authorization_state_invalid"_s);
    EXPECT_EQ(toRaw(SubagentCapabilityMode::readOnly), u"read-only"_s);
    EXPECT_EQ(toRaw(SubagentMode::readOnly), u"read_only"_s);
}

TEST(Enumerations, SimilarTextsBelongOnlyToTheirOwnTable)
{
    EXPECT_EQ(fromRaw<SubagentCapabilityMode>(u"read-only"_s), SubagentCapabilityMode::readOnly);
    // One character decides: the hyphen that the other enumeration needs makes this text no case
    // here.
    EXPECT_EQ(fromRaw<SubagentMode>(u"read-only"_s), std::nullopt);
    EXPECT_EQ(fromRaw<SubagentMode>(u"read_only"_s), SubagentMode::readOnly);
    EXPECT_EQ(fromRaw<SubagentCapabilityMode>(u"read_only"_s), std::nullopt);
    EXPECT_EQ(fromRaw<ErrorCode>(u"service_unavailable"_s), ErrorCode::serviceUnavailable);
    // The text ends in "conflict", which is an error code by itself, so a lookup that matched only
    // part of a text would fail here.
    EXPECT_EQ(fromRaw<ErrorCode>(u"idempotency_conflict"_s), std::nullopt);
}

TEST(Enumerations, DecodingRejectsUnknownTextAndOtherKinds)
{
    // Caught by hand because the message matters too. FAIL is reached only if decoding returns,
    // and the reason must name both the enumeration and the refused text, here "Ready" with its
    // capital R.
    try {
        decodeJSON<SyncStatus>(QByteArrayView("\"Ready\""));
        FAIL() << "expected a decode error";
    } catch (const DecodeError &error) {
        EXPECT_TRUE(error.reason().contains(u"SyncStatus"_s)) << error.what();
        EXPECT_TRUE(error.reason().contains(u"Ready"_s)) << error.what();
    }
    EXPECT_THROW(decodeJSON<SyncStatus>(QByteArrayView("3")), DecodeError);
    // Outside an optional there is no absent state to fall back on, so null is an error just as a
    // number is.
    EXPECT_THROW(decodeJSON<SyncStatus>(QByteArrayView("null")), DecodeError);
}

TEST(Enumerations, CasesHashAsTheirRawText)
{
    // Both sides use the seed 7, as different seeds would normally give different hashes. A hash
    // taken from the position of the case would not pass.
    EXPECT_EQ(qHash(ListSignal::danger, size_t(7)), qHash(QByteArrayView("danger"), 7));
    // QSet relies on qHash together with equality, so the case given twice must end up as one
    // element.
    QSet<LifecycleStatusChild> set{LifecycleStatusChild::running, LifecycleStatusChild::running};
    EXPECT_EQ(set.size(), 1);
    // std::unordered_set uses std::hash by default and not qHash, so it is tried separately; two
    // different cases must stay two elements.
    std::unordered_set<LifecycleStatusChild> stdSet{LifecycleStatusChild::failed, LifecycleStatusChild::timedOut};
    EXPECT_EQ(stdSet.size(), 2u);
}
