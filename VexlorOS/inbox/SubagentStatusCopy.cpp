/*
 * Turns subagent states, modes, titles and counts into the English words shown on screen or spoken
 * by assistive technologies. The functions are free and stateless, and the spoken summary of a
 * card is put together from the same status and mode labels.
 */
#include "VexlorOS/inbox/SubagentStatusCopy.h"

#include "VexlorOS/model/AccessibleText.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor::SubagentStatusCopy {

QString statusLabel(LifecycleStatusChild status)
{
    using S = LifecycleStatusChild;
    // There is no default case, so a value outside the listed ones falls through to the empty
    // string after the switch.
    switch (status) {
    case S::settingUp:
        return u"Setting up"_s;
    case S::queued:
        return u"Queued"_s;
    case S::running:
        return u"Running"_s;
    case S::retrying:
        return u"Retrying"_s;
    case S::saving:
        return u"Saving"_s;
    case S::syncing:
        return u"Syncing"_s;
    // Both paused states share one label, so the text alone can't tell a sync pause from a
    // conflict.
    case S::pausedSync:
    case S::pausedConflict:
        return u"Needs attention"_s;
    case S::completed:
        return u"Completed"_s;
    case S::failed:
        return u"Failed"_s;
    case S::cancelled:
        return u"Cancelled"_s;
    case S::timedOut:
        return u"Timed out"_s;
    }
    return {};
}

QString modeLabel(SubagentMode mode)
{
    return mode == SubagentMode::writing ? u"Writing"_s : u"Read-only"_s;
}

QString runningAnnouncement(const QString &title)
{
    return u"Subagent "_s + boundedText(title) + u" running"_s;
}

QString workingLabel(qint64 count)
{
    return QString::number(count) + u" Working"_s;
}

QString accessibilityLabel(const SubagentCardModel &card)
{
    // Only as much of a long title as the bound reads is copied: the cut of the summary's first
    // part looks no further.
    const QStringView title = QStringView(card.title).first(std::min(card.title.size(), boundedWholeLength));
    QStringList parts = {u"Subagent "_s + title, statusLabel(card.status), modeLabel(card.mode)};
    // An absent teaser and an empty one are both left out, so the summary gets no blank part.
    if (card.teaser && !card.teaser->isEmpty())
        parts.append(*card.teaser);
    return spokenSummary(parts);
}

} // namespace vexlor::SubagentStatusCopy
