#include "VexlorOS/inbox/AgentsInboxRowModel.h"

#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/model/RelativeTime.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace vexlor {

AgentsInboxRowModel::AgentsInboxRowModel(const Session &session, const QString &workspaceDisplayName,
                                         bool includesWorkspace, const QDateTime &now)
    : id(session.id), workspaceId(session.workspaceId), workspaceDisplayName(workspaceDisplayName), status(session),
      updatedAt(session.updatedAt)
{
    // The row shows its title on one line.
    title = boundedTrimmedText(session.title.value_or(QString()));
    if (title.isEmpty())
        title = textNewSession;
    relativeTime = RelativeTime::label(session.updatedAt, now);
    if (!session.model.modelID.isEmpty() && session.model != unknownModel())
        modelDisplayName = session.model.modelID;
    automationOrigin = session.automationId.has_value();
    const bool childrenRunning = session.childrenRunning.value_or(false);
    if (childrenRunning)
        subagentTeaser = textSubagentsRunning;
    const bool local = session.runtime == SessionRuntime::local;

    QStringList line;
    // The caption reads on one line: a long project name is cut, the status after it still shows.
    if (includesWorkspace)
        line << boundedText(workspaceDisplayName, TextLines::one);
    line << status.label;
    if (local)
        line << u"This Computer"_s;
    if (automationOrigin)
        line << u"Automation"_s;
    if (childrenRunning)
        line << textSubagentsRunning;
    secondaryLine = line.join(u" \u00B7 "_s);

    QStringList spoken{title};
    if (includesWorkspace)
        spoken << workspaceDisplayName;
    spoken << status.accessibilityLabel << relativeTime;
    if (modelDisplayName)
        spoken << *modelDisplayName;
    if (local)
        spoken << u"Runs on this computer"_s;
    if (automationOrigin)
        spoken << u"Automation"_s;
    if (childrenRunning)
        spoken << textSubagentsRunning;
    // After a long title the project, the status, the time and the model are still read.
    accessibilitySummary = spokenSummary(spoken);
}

} // namespace vexlor
