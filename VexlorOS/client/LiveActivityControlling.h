#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace vexlor {

// The seam through which running sessions would be kept up to date in the system's live-activity
// presentations. Used on the GUI thread; none of the operations fails. This platform has no such
// presentations, so the only implementation does nothing.
class LiveActivityControlling {
public:
    virtual ~LiveActivityControlling() = default;

    // Each time the window's root view appears.
    virtual QCoro::Task<> restoreActivities() = 0;
    // First thing in every activation, before the event stream reconnects.
    virtual QCoro::Task<> refreshActivities() = 0;
    // Nothing calls this one.
    virtual QCoro::Task<> unusedOperation() = 0;
    // After each session lifecycle event with an active lifecycle. `phase` is "busy",
    // "setting_up" or "retrying".
    virtual QCoro::Task<> updateSessionActivity(QString sessionId, std::optional<QString> projectId, QString title,
                                                QString projectName, QString phase, QString statusText) = 0;
};

} // namespace vexlor
