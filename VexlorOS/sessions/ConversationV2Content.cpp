/*
 * Turns parsed block values into what a row shows or sends: a pill's reply, step and item
 * completion, an indexing engine's label, key and progress. Status and state are plain strings
 * compared exactly, so an unknown word falls through to a default instead of failing. The pills of
 * IndexingProgressContent draw on isNoteworthy and statusKey of each engine.
 */
#include "VexlorOS/sessions/ConversationV2Content.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {

QString SuggestionPillContent::submitText() const
{
    // A blank action falls back to the label as written: action "  " with label "Go" sends "Go".
    const QString trimmed = (action ? *action : label).trimmed();
    return trimmed.isEmpty() ? label : trimmed;
}

bool PlanStepContent::isFinished() const
{
    return status == u"completed"_s || status == u"cancelled"_s;
}

bool TodoItemContent::isDone() const
{
    return status == u"completed"_s || status == u"done"_s;
}

QString IndexingPillContent::displayText() const
{
    return name + u" · "_s + status;
}

QString IndexingEngineContent::statusLabel() const
{
    if (state == u"running"_s)
        return u"Indexing"_s;
    if (state == u"available"_s)
        return u"Ready"_s;
    if (state == u"degraded"_s)
        return u"Degraded"_s;
    if (state == u"unavailable"_s)
        return u"Unavailable"_s;
    return u"Idle"_s;
}

QString IndexingEngineContent::statusKey() const
{
    // A state outside the known ones is keyed like its label, "idle"; "available" gives "ready".
    if (isNoteworthy())
        return state;
    return statusLabel().toLower();
}

double IndexingEngineContent::fraction() const
{
    const auto clamp = [](double value) { return value <= 0 ? 0.0 : std::min(value, 1.0); };
    // An explicit percent wins over the counts: 150 is clamped to 1.0.
    if (percent)
        return clamp(*percent / 100.0);
    // A total below 1 is skipped, which avoids dividing by zero; 30 of 120 gives 0.25.
    if (processed && total && *total >= 1)
        return clamp(double(*processed) / double(*total));
    if (state == u"available"_s || state == u"idle"_s)
        return 1.0;
    // Running without usable numbers shows a fixed share, neither empty nor full.
    if (state == u"running"_s)
        return 0.35;
    return 0.0;
}

bool IndexingEngineContent::isNoteworthy() const
{
    return state == u"running"_s || state == u"degraded"_s || state == u"unavailable"_s;
}

bool IndexingProgressContent::isNoteworthy() const
{
    return (mnemra && mnemra->isNoteworthy()) || (trabex && trabex->isNoteworthy());
}

std::vector<IndexingPillContent> IndexingProgressContent::pills() const
{
    std::vector<IndexingPillContent> out;
    if (mnemra && mnemra->isNoteworthy())
        out.push_back({u"mnemra"_s, u"Mnemra"_s, mnemra->statusKey()});
    if (trabex && trabex->isNoteworthy())
        out.push_back({u"trabex"_s, u"Trabex"_s, trabex->statusKey()});
    return out;
}

std::optional<QString> blockingMessage(ConversationInteractionGate gate)
{
    switch (gate) {
    case ConversationInteractionGate::open:
        return std::nullopt;
    case ConversationInteractionGate::awaitingQuestion:
        return u"Answer the question above to continue."_s;
    case ConversationInteractionGate::awaitingSecret:
        return u"Enter the requested secret above to continue."_s;
    }
    return std::nullopt;
}

} // namespace vexlor
