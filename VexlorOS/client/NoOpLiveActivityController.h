#pragma once

#include "VexlorOS/client/LiveActivityControlling.h"

namespace vexlor {

// The live-activity controller of this platform: every operation returns at once and changes
// nothing.
class NoOpLiveActivityController final : public LiveActivityControlling {
public:
    QCoro::Task<> restoreActivities() override;
    QCoro::Task<> refreshActivities() override;
    QCoro::Task<> unusedOperation() override;
    QCoro::Task<> updateSessionActivity(QString sessionId, std::optional<QString> projectId, QString title,
                                        QString projectName, QString phase, QString statusText) override;
};

} // namespace vexlor
