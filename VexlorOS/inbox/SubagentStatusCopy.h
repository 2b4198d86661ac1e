#pragma once

#include "VexlorOS/inbox/SubagentCardModel.h"

#include <QString>

namespace vexlor {

// The words the screens use about subagents.
namespace SubagentStatusCopy {

QString statusLabel(LifecycleStatusChild status);
QString modeLabel(SubagentMode mode);
// "Subagent <title> running".
QString runningAnnouncement(const QString &title);
// "<count> Working", the subagent chip of a conversation.
QString workingLabel(qint64 count);
// The spoken summary of a card: title, status, mode and a non-empty teaser, comma-separated.
QString accessibilityLabel(const SubagentCardModel &card);

} // namespace SubagentStatusCopy

} // namespace vexlor
