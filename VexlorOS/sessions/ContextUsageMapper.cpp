/*
 * Turns a usage report into the numbers, state and texts of a context display, keeping nothing
 * between calls. project takes its arithmetic from ContextOccupancyMath and reads the server's
 * phase word before it picks the state, because a started compaction affects both the state and
 * whether a manual one is offered. The announcement and accessibility texts are then worded from
 * the finished projection, while shouldAnnounce judges a change from the two states alone.
 */
#include "VexlorOS/sessions/ContextUsageMapper.h"

#include "VexlorOS/sessions/ContextOccupancyMath.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace vexlor::ContextUsageMapper {

using namespace Qt::StringLiterals;

namespace {

QString countOrUnknown(const std::optional<qint64> &count)
{
    return count ? formatTokens(*count) : u"unknown"_s;
}

// A missing count is worded, not left out: 1500 used without a limit reads "1500 of unknown
// tokens".
QString usedOfLimit(const ContextProjection &projection)
{
    return countOrUnknown(projection.used) + u" of "_s + countOrUnknown(projection.limit) + u" tokens"_s;
}

} // namespace

ContextProjection project(const std::optional<ContextUsage> &usage, const ContextOwnerRef &owner, bool stale,
                          const std::optional<QString> &errorMessage, const std::optional<QString> &displayName,
                          bool canCompact, const ContextThresholdPolicy &policy)
{
    ContextProjection p;
    p.owner = owner;
    p.stale = stale;
    p.errorMessage = errorMessage;
    if (!usage) {
        p.model = ModelRef{u"unknown"_s, u"unknown"_s, std::nullopt};
        p.modelDisplayName = u"Unavailable"_s;
        // Without numbers any error message, even an empty one, means the fetch failed.
        p.displayState = errorMessage ? ContextDisplayState::error : ContextDisplayState::unknown;
        // The counts stay absent and manualCompactAvailable stays false, so no compaction can be
        // started from this projection.
        return p;
    }
    namespace math = ContextOccupancyMath;
    const qint64 used = usage->promptContextTokens;
    const qint64 limit = usage->contextLimit;
    p.model = usage->model;
    p.modelDisplayName = modelLabel(usage->model, displayName);
    p.used = used;
    p.limit = limit;
    p.reserved = usage->reservedOutputTokens;
    p.effectiveBudget = math::effectiveBudget(limit, p.reserved);
    // Floored at zero: a limit of 1000 with 1200 used would leave -200, and is shown as 0 left.
    p.remainingWindow = std::max<qint64>(math::saturatingSubtract(limit, used), 0);
    p.remainingBudget = std::max<qint64>(math::saturatingSubtract(p.effectiveBudget, used), 0);
    p.occupancyRatio = math::ratio(used, limit);
    p.percentage = math::percentage(p.occupancyRatio);
    // Must be read before the state is chosen below. Of the phases, started is the one that counts
    // as compacting.
    p.compactionPhase = parseCompactionPhase(usage->compactionPhase);
    p.compactionReason = parseCompactionReason(usage->compactionReason);
    // A window without a valid ratio (no size, or a negative count) is unknown, even while the
    // server reports a compaction.
    p.displayState = math::displayState(used, limit, p.compactionPhase == ContextCompactionPhase::started, errorMessage,
                                        !p.occupancyRatio, policy);
    // Strictly above: using exactly the budget does not invade. With a limit of 1000, a budget of
    // 800 and 900 used, 100 of the window remain, 0 of the budget, and this is true.
    p.invadingReserved = used > p.effectiveBudget;
    p.updatedAt = usage->updatedAt;
    p.lifetime =
        ContextLifetimeTotals{usage->inputTokens, usage->outputTokens, usage->reasoningTokens, usage->cacheTokens};
    p.manualCompactAvailable = canCompact && p.compactionPhase != ContextCompactionPhase::started;
    return p;
}

ContextCompactionPhase parseCompactionPhase(const std::optional<QString> &text)
{
    if (!text)
        return ContextCompactionPhase::none;
    // Letter case is ignored but spaces are not trimmed, so a padded word falls through to none.
    const QString word = text->toLower();
    if (word == u"started"_s || word == u"compacting"_s || word == u"in_progress"_s)
        return ContextCompactionPhase::started;
    if (word == u"ended"_s || word == u"completed"_s || word == u"complete"_s)
        return ContextCompactionPhase::ended;
    if (word == u"preview"_s || word == u"scheduled"_s)
        return ContextCompactionPhase::preview;
    // An unfamiliar word counts as no compaction: the state then follows occupancy, and a manual
    // compaction is not barred.
    return ContextCompactionPhase::none;
}

std::optional<ContextCompactionReason> parseCompactionReason(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // The enumeration's raw names are lower case, so "MANUAL" has to be lowered to match manual.
    return fromRaw<ContextCompactionReason>(text->toLower());
}

QString modelLabel(const ModelRef &model, const std::optional<QString> &displayName)
{
    if (displayName && !displayName->isEmpty())
        return *displayName;
    const QString ids = model.providerID + u'/' + model.modelID;
    // An empty variant is treated like a missing one, which avoids a label ending in empty
    // parentheses.
    if (model.variant && !model.variant->isEmpty())
        return ids + u" ("_s + *model.variant + u')';
    return ids;
}

QString formatTokens(qint64 tokens)
{
    // The C locale is the POSIX one: plain digits and a minus sign, no grouping.
    const QString text = QLocale::c().toString(tokens);
    return text.isEmpty() ? QString::number(tokens) : text;
}

bool shouldAnnounce(ContextDisplayState from, ContextDisplayState to)
{
    // Comes first so that a repeated error or unknown state is not announced again by the next
    // test.
    if (from == to)
        return false;
    if (to == ContextDisplayState::compacting || to == ContextDisplayState::error || to == ContextDisplayState::unknown)
        return true;
    if (from == ContextDisplayState::compacting)
        return true; // the compaction is over
    // Leaving error or unknown for an occupancy state is judged here too, and stays silent unless
    // the new state ranks higher.
    return severityRank(from) < severityRank(to);
}

std::optional<QString> announcementText(ContextDisplayState state, const ContextProjection &projection)
{
    switch (state) {
    case ContextDisplayState::compacting:
        return u"Context compaction started"_s;
    case ContextDisplayState::error:
        return u"Context usage error"_s;
    case ContextDisplayState::unknown:
        // shouldAnnounce lets a change to unknown through, yet there are no words for it here: the
        // caller has to cope with an absent text.
        return std::nullopt;
    case ContextDisplayState::normal:
        if (projection.compactionPhase == ContextCompactionPhase::ended)
            return u"Context compaction finished"_s;
        return std::nullopt;
    case ContextDisplayState::warning:
    case ContextDisplayState::high:
    case ContextDisplayState::critical:
        // With 180000 used of 200000 the ratio is 0.9, which the default thresholds call high,
        // giving "Context high: 180000 of 200000 tokens".
        return u"Context "_s + toRaw(state) + u": "_s + usedOfLimit(projection);
    }
    // Reached by a value outside the enumeration. The switch has no default, so a compiler can
    // warn when a new state lacks its case.
    return std::nullopt;
}

QString accessibilityLabel(const ContextProjection &projection)
{
    // Error and unknown are worded first and without counts, since a projection made without a
    // usage has none.
    if (projection.displayState == ContextDisplayState::error)
        return u"Context window usage error for "_s + projection.modelDisplayName + u": "_s +
               projection.errorMessage.value_or(u"failed"_s) + u". Double tap to open details."_s;
    if (projection.displayState == ContextDisplayState::unknown)
        return u"Context window usage unavailable for "_s + projection.modelDisplayName +
               u". Double tap to open details."_s;
    // Joined in this order, for example "Context usage, 50 of 100 tokens, 50 percent, normal,
    // model a/b, Double tap to open details".
    QStringList parts{u"Context usage"_s, usedOfLimit(projection),
                      projection.percentage ? QString::number(*projection.percentage) + u" percent"_s
                                            : u"unknown percent"_s,
                      toRaw(projection.displayState), u"model "_s + projection.modelDisplayName};
    // Added before the closing hint, so that the hint is still spoken last.
    if (projection.stale)
        parts.append(u"stale"_s);
    parts.append(u"Double tap to open details"_s);
    return parts.join(u", "_s);
}

} // namespace vexlor::ContextUsageMapper
