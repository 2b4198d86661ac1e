#pragma once

#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace vexlor {

class ContextDetailsView;
class ContextRingView;
class ContextStore;
class ContextUsageServing;

// Builds the context screens for places that have only ids: each call makes a fresh store (in the
// placeholder state, default thresholds) owned by the returned view.
class ContextFeatureProviding {
public:
    virtual ~ContextFeatureProviding() = default;
    virtual ContextRingView *makeContextRing(const QString &sessionId, const std::optional<QString> &subagentId,
                                             QWidget *parent = nullptr) const = 0;
    virtual ContextDetailsView *makeContextDetails(const QString &sessionId, const std::optional<QString> &subagentId,
                                                   QWidget *parent = nullptr) const = 0;
};

class ContextFeature final : public ContextFeatureProviding {
public:
    explicit ContextFeature(std::shared_ptr<ContextUsageServing> service) : m_service(std::move(service)) {}

    // A 28-point ring (3-point line, 44-point hit area) that refreshes each time it is shown.
    ContextRingView *makeContextRing(const QString &sessionId, const std::optional<QString> &subagentId,
                                     QWidget *parent = nullptr) const override;
    // The details screen, refreshing its store once each time it is shown.
    ContextDetailsView *makeContextDetails(const QString &sessionId, const std::optional<QString> &subagentId,
                                           QWidget *parent = nullptr) const override;
    ContextStore *makeStore(const QString &sessionId, const std::optional<QString> &subagentId) const;

private:
    std::shared_ptr<ContextUsageServing> m_service;
};

} // namespace vexlor
