#pragma once

#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/sessions/SessionStatusPresentation.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vexlor {

// One session as an inbox row: every word the row shows, worked out once from the session.
struct AgentsInboxRowModel {
    QString id;
    QString title; // never empty
    QString workspaceId;
    QString workspaceDisplayName;
    SessionStatusPresentation status;
    QString updatedAt; // as received; orders the rows and picks their day
    QString relativeTime;
    std::optional<QString> modelDisplayName;
    bool automationOrigin = false;
    std::optional<QString> subagentTeaser;
    QString secondaryLine;
    QString accessibilitySummary;

    static inline const QString textNewSession = QStringLiteral("New session");
    static inline const QString textSubagentsRunning = QStringLiteral("Subagents running");

    // The model a session made from a live event carries until the list is loaded again: it
    // stands for a model not yet known, so a row neither shows nor reads it.
    static ModelRef unknownModel()
    {
        return ModelRef{QStringLiteral("unknown"), QStringLiteral("vexlor"), std::nullopt};
    }

    AgentsInboxRowModel() = default;
    // `includesWorkspace` names the project in the caption and the summary (the all-projects
    // inbox); `now` is the moment the age text is measured from, in the local calendar.
    AgentsInboxRowModel(const Session &session, const QString &workspaceDisplayName, bool includesWorkspace,
                        const QDateTime &now);

    bool operator==(const AgentsInboxRowModel &) const = default;
};

} // namespace vexlor
