#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/client/ContextUsageServing.h"
#include "VexlorOS/sessions/ContextProjection.h"
#endif

#include "VexlorOS/platform/async/CancelToken.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace vexlor {

// The failures a context service may report. The store does not look at them: every failure
// becomes one of its two fixed texts.
class ContextStoreError : public std::exception {
public:
    enum class Kind { unavailable, compactFailed };

    explicit ContextStoreError(Kind kind) : m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }
    const char *what() const noexcept override;
    bool operator==(const ContextStoreError &other) const noexcept { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

size_t qHash(const ContextStoreError &error, size_t seed = 0) noexcept;

// The state behind every view of one context window (the toolbar ring, the details sheet, a
// subagent card): one projection for one owner, kept current from the service, from usage that
// the conversation already has, and after a manual compaction. Lives on the GUI thread. Each
// rebuild compares the new display state with the last one shown and publishes what should be
// announced.
class ContextStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(vexlor::ContextProjection projection READ projection NOTIFY projectionChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The last announcement, a null text when there is none.
    Q_PROPERTY(QString lastAnnouncement READ lastAnnouncementText NOTIFY lastAnnouncementChanged)
    Q_PROPERTY(bool showDetails READ showDetails WRITE setShowDetails NOTIFY showDetailsChanged)

public:
    static inline const QString textUsageUnavailable = QStringLiteral("Context usage unavailable");
    static inline const QString textCompactionFailed = QStringLiteral("Compaction failed");

    // A store for the session `sessionId`, or for its subagent `subagentId`. Without an initial
    // projection the store starts with the empty one (state unknown).
    ContextStore(QString sessionId, std::optional<QString> subagentId, std::optional<QString> title,
                 std::shared_ptr<ContextUsageServing> service, std::optional<ContextProjection> initial = std::nullopt,
                 ContextThresholdPolicy policy = ContextThresholdBands::defaultPolicy, QObject *parent = nullptr);

    const ContextProjection &projection() const { return m_projection; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &lastAnnouncement() const { return m_lastAnnouncement; }
    QString lastAnnouncementText() const { return m_lastAnnouncement.value_or(QString()); }
    bool showDetails() const { return m_showDetails; }
    void setShowDetails(bool shown);

    const QString &sessionId() const { return m_sessionId; }
    const std::optional<QString> &subagentId() const { return m_subagentId; }
    const ContextOwnerRef &owner() const { return m_owner; }
    const ContextThresholdPolicy &policy() const { return m_policy; }
    ContextDisplayState previousState() const { return m_previousState; }

    // Fetches the usage and shows it; a failure shows the error projection. Never throws.
    // Overlapping refreshes each fetch, and the last to finish is shown: one asked for after
    // something changed must not take an answer sent before it. Only a view that appears
    // (`Fetch::joinOnItsWay`) takes the answer of a fetch with the same `stale` already on its way.
    enum class Fetch { anew, joinOnItsWay };
    QCoro::Task<> refresh(bool stale, Fetch fetch = Fetch::anew);
    // Rebuilds the projection from a usage somebody else already has.
    void apply(const std::optional<ContextUsage> &usage, bool stale, const std::optional<QString> &errorMessage);
    // Starts a manual compaction when the projection allows one, then fetches again. Never throws.
    QCoro::Task<> compactNow();

    void openDetails() { setShowDetails(true); }
    void closeDetails() { setShowDetails(false); }

Q_SIGNALS:
    void projectionChanged();
    void isLoadingChanged();
    void lastAnnouncementChanged();
    void showDetailsChanged();

private:
    void setLoading(bool loading);

    QString m_sessionId;
    std::optional<QString> m_subagentId;
    ContextOwnerRef m_owner;
    std::shared_ptr<ContextUsageServing> m_service;
    ContextThresholdPolicy m_policy;
    ContextProjection m_projection;
    ContextDisplayState m_previousState;
    bool m_isLoading = false;
    std::optional<QString> m_lastAnnouncement;
    bool m_showDetails = false;
    // The fetch on its way (opened when it ends) and the `stale` it was asked with.
    std::optional<std::pair<CancelToken, bool>> m_fetchInFlight;
};

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::ContextProjection)
