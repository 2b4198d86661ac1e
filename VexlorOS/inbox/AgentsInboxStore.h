#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/inbox/AgentsInboxRowModel.h"
#include "VexlorOS/inbox/AgentsInboxTransporting.h"
#include "VexlorOS/inbox/AgentsInboxTypes.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/platform/async/CancelToken.h"
#endif

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

using AgentsInboxOptionalText = std::optional<QString>;

// The session list behind an inbox screen, the sidebar and the start pane: the first page with
// the project list, further pages on demand, search through the control plane, a cache of every
// session seen, read markers kept on this computer, day sections, and the user's actions (create,
// start from a composer, archive, interrupt, open). Live events come in through `applyEvent`
// (the stream host routes the coordinator's events here; the store never subscribes).
//
// Lives on the GUI thread; every published field is a property whose signal fires on every
// assignment. Asynchronous operations never throw (except `startFromComposer`) and may outlive
// the store: after every wait they check that it still exists.
class AgentsInboxStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(vexlor::AgentsInboxScope scope READ scope NOTIFY scopeChanged)
    Q_PROPERTY(vexlor::AgentsInboxRows rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(vexlor::AgentsInboxSections sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(vexlor::AgentsInboxLoadState loadState READ loadState NOTIFY loadStateChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(vexlor::AgentsInboxOptionalText nextCursor READ nextCursor NOTIFY nextCursorChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY isLoadingMoreChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(vexlor::AgentsInboxWorkspaces workspaces READ workspaces NOTIFY workspacesChanged)
    Q_PROPERTY(vexlor::AgentsInboxOptionalText createdSessionId READ createdSessionId NOTIFY createdSessionIdChanged)
    Q_PROPERTY(vexlor::AgentsInboxOptionalText lastErrorMessage READ lastErrorMessage NOTIFY lastErrorMessageChanged)
    Q_PROPERTY(QSet<QString> creatingWorkspaceIds READ creatingWorkspaceIds NOTIFY creatingWorkspaceIdsChanged)
    Q_PROPERTY(
        vexlor::AgentsInboxOptionalText optimisticSessionId READ optimisticSessionId NOTIFY optimisticSessionIdChanged)
    Q_PROPERTY(bool isSearchPresented READ isSearchPresented WRITE setIsSearchPresented NOTIFY isSearchPresentedChanged)
    Q_PROPERTY(bool isWorkspacePickerPresented READ isWorkspacePickerPresented WRITE setIsWorkspacePickerPresented
                   NOTIFY isWorkspacePickerPresentedChanged)

public:
    using Clock = std::function<QDateTime()>;

    static constexpr qint64 pageSize = 50;
    // The de-duplication set of live events is cut to `seenEventsKept` ids when it passes
    // `seenEventsLimit`.
    static constexpr qsizetype seenEventsLimit = 2000;
    static constexpr qsizetype seenEventsKept = 1000;
    // How often a composer start looks again while another creation for its project runs.
    static constexpr std::chrono::milliseconds defaultCreationPollInterval{20};

    static inline const QString optimisticIdPrefix = QStringLiteral("local-new-");

    AgentsInboxStore(AgentsInboxScope scope, std::shared_ptr<AgentsInboxTransporting> transport,
                     Clock nowProvider = &QDateTime::currentDateTimeUtc,
                     std::chrono::milliseconds creationPollInterval = defaultCreationPollInterval,
                     QObject *parent = nullptr);
    ~AgentsInboxStore() override;

    // ---- published state ----
    const AgentsInboxScope &scope() const { return m_scope; }
    const AgentsInboxRows &rows() const { return m_rows; }
    const AgentsInboxSections &sections() const { return m_sections; }
    const AgentsInboxLoadState &loadState() const { return m_loadState; }
    const QString &searchText() const { return m_searchText; }
    // Sets the text only; nothing loads until the search is submitted.
    void setSearchText(QString text);
    const AgentsInboxOptionalText &nextCursor() const { return m_nextCursor; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool isRefreshing() const { return m_isRefreshing; }
    const AgentsInboxWorkspaces &workspaces() const { return m_workspaces; }
    const AgentsInboxOptionalText &createdSessionId() const { return m_createdSessionId; }
    const AgentsInboxOptionalText &lastErrorMessage() const { return m_lastErrorMessage; }
    const QSet<QString> &creatingWorkspaceIds() const { return m_creatingWorkspaceIds; }
    const AgentsInboxOptionalText &optimisticSessionId() const { return m_optimisticSessionId; }
    bool isSearchPresented() const { return m_isSearchPresented; }
    void setIsSearchPresented(bool presented);
    bool isWorkspacePickerPresented() const { return m_isWorkspacePickerPresented; }
    void setIsWorkspacePickerPresented(bool presented);

    // ---- hooks the screens install; called synchronously on the GUI thread ----
    std::function<void(const QString &sessionId)> onOpenSession;
    std::function<void(const QString &workspaceId)> onOpenAutomations;
    std::function<void()> onOpenAddRepo;
    std::function<void()> onOpenProjectSettings;

    // ---- unpublished state ----
    const QHash<QString, QString> &workspaceNames() const { return m_workspaceNames; }
    const QHash<QString, Session> &sessionCache() const { return m_sessionCache; }
    bool hasLoadedOnce() const { return m_hasLoadedOnce; }
    const QSet<QString> &seenEventIds() const { return m_seenEventIds; }
    const QSet<QString> &awaitingListIds() const { return m_awaitingListIds; }

    QString title() const { return m_scope.title(); }
    bool canStartSession() const { return !m_scope.isAllRepos() || !m_workspaces.empty(); }
    bool isProjectScope() const { return !m_scope.isAllRepos(); }
    // The search text without surrounding white space; absent when nothing remains.
    std::optional<QString> searchQuery() const;

    // ---- loading ----
    QCoro::Task<> onAppear();
    // The first page (with the project list when none is listed, or on initial and refreshAll).
    // A load that finishes after a newer one has started writes nothing.
    QCoro::Task<> load(AgentsInboxLoadTrigger trigger);
    QCoro::Task<> refresh();
    QCoro::Task<> refreshAll();
    QCoro::Task<> submitSearch();
    QCoro::Task<> clearSearch();
    // The next page, merged into the rows; a rejected cursor restarts from the first page.
    QCoro::Task<> loadMore();

    // ---- the session merge ----
    // The one way a session enters the store outside a page load.
    void upsertSession(const Session &session);
    // `session` with the read marker of its cached copy when that marker is the newer one.
    Session carryOverReadState(const Session &session) const;
    static ListSignal deriveListSignal(LifecycleStatusParent lifecycle, SyncStatus sync,
                                       const std::optional<QString> &lastReadAt, const QString &updatedAt);
    void refreshWorkspaceRunning();
    // Every row placed in its day section again, at the current clock.
    void rebuildSections();
    void updateLoadState();
    // `current` with each of `incoming` replacing the row of its id or added, in inbox order.
    static AgentsInboxRows mergeRows(AgentsInboxRows current, AgentsInboxRows incoming);
    // The inbox order: `updatedAt` descending, then `id` descending, both compared as text.
    static bool inboxBefore(const QString &updatedA, const QString &idA, const QString &updatedB, const QString &idB);

    // ---- session actions ----
    QCoro::Task<> createSession(std::optional<QString> workspaceId = std::nullopt);
    // The session a composer sends its first prompt to: a blank one of the project reused, or a
    // new one. Throws StartComposerError without a project, and any transport failure unchanged.
    QCoro::Task<Session> startFromComposer(std::optional<QString> workspaceId = std::nullopt,
                                           std::optional<SessionRuntime> runtime = std::nullopt,
                                           std::optional<QString> idempotencyKey = std::nullopt,
                                           CancelToken token = CancelToken());
    QCoro::Task<> archiveSession(QString sessionId);
    // Keeps the newest blank session of each runtime of the project and archives the others.
    QCoro::Task<> archiveBlankSessions(QString workspaceId);
    QCoro::Task<> interruptSession(QString sessionId);
    void openRow(const AgentsInboxRowModel &row);
    void markRead(const QString &sessionId);
    void openAutomations();
    // The cached sessions of the project and runtime that look blank (no title, resting), newest
    // first. Before one is reused or archived its transcript is checked for an item.
    std::vector<Session> blankSessions(const QString &workspaceId, SessionRuntime runtime) const;

    // ---- live events ----
    void applyEvent(const EventEnvelope &event);
    std::optional<Session> sessionFromEvent(const EventEnvelope &event) const;

Q_SIGNALS:
    void scopeChanged();
    void rowsChanged();
    void sectionsChanged();
    void loadStateChanged();
    void searchTextChanged();
    void nextCursorChanged();
    void isLoadingMoreChanged();
    void isRefreshingChanged();
    void workspacesChanged();
    void createdSessionIdChanged();
    void lastErrorMessageChanged();
    void creatingWorkspaceIdsChanged();
    void optimisticSessionIdChanged();
    void isSearchPresentedChanged();
    void isWorkspacePickerPresentedChanged();

private:
    void setRows(AgentsInboxRows rows);
    void setSections(AgentsInboxSections sections);
    void setLoadState(AgentsInboxLoadState state);
    void setNextCursor(AgentsInboxOptionalText cursor);
    void setIsLoadingMore(bool loading);
    void setIsRefreshing(bool refreshing);
    void setWorkspaces(AgentsInboxWorkspaces workspaces);
    void setCreatedSessionId(AgentsInboxOptionalText id);
    void setLastErrorMessage(AgentsInboxOptionalText message);
    void markCreating(const QString &workspaceId);
    void unmarkCreating(const QString &workspaceId);
    void setOptimisticSessionId(AgentsInboxOptionalText id);

    // Every change of the session cache goes through these two, which keep the per-project counts.
    void cacheSession(const Session &session);
    void uncacheSession(const QString &sessionId);
    void countSession(const Session &session, int step);
    void applyWorkspaceList(const WorkspaceList &list);
    void resolveWorkspaceNames(const std::vector<Session> &sessions);
    void mergeListedSessions(const std::vector<Session> &sessions);
    AgentsInboxRowModel makeRow(const Session &session) const;
    // Moves `row`, just changed or added, to its place in the sections without placing the other
    // rows again; false when their day sections may have changed since they were placed.
    bool placeInSections(const AgentsInboxRowModel &row);
    // Reading a timestamp is a large part of the cost of placing a row, and a live event changes
    // one row: the timestamps read stay, and are dropped only when rows they no longer belong to
    // pile up.
    const std::optional<QDateTime> &readTimestamp(const QString &text);
    void dropStaleTimestamps();
    AgentsInboxRows makeRows(const std::vector<Session> &sessions) const;
    void failLoad(const std::exception_ptr &failure);
    // Drops the session's row, cache entry and awaited-listing mark, then sections and phase.
    void forgetSession(const QString &sessionId);
    void removeOptimisticSession(const QString &sessionId);
    Session makeOptimisticSession(const QString &workspaceId) const;
    bool isBlank(const Session &session, const QString &workspaceId, SessionRuntime runtime) const;

    QCoro::Task<Session> performCreate(QString workspaceId, std::optional<SessionRuntime> runtime,
                                       std::optional<QString> idempotencyKey, bool alreadyMarked, CancelToken token);
    // True when the session's transcript has no item. A session found to hold one is remembered
    // and never again taken for blank; a failed check confirms nothing.
    QCoro::Task<bool> holdsNoTranscriptItem(QString sessionId);
    // The newest blank session of the project and runtime whose transcript is confirmed empty.
    QCoro::Task<std::optional<Session>> firstConfirmedBlank(QString workspaceId, SessionRuntime runtime);
    QCoro::Task<> archiveOtherBlankSessions(QString workspaceId, std::optional<QString> keepId, SessionRuntime runtime);

    AgentsInboxScope m_scope;
    AgentsInboxRows m_rows;
    AgentsInboxSections m_sections;
    AgentsInboxLoadState m_loadState;
    QString m_searchText;
    AgentsInboxOptionalText m_nextCursor;
    bool m_isLoadingMore = false;
    bool m_isRefreshing = false;
    AgentsInboxWorkspaces m_workspaces;
    AgentsInboxOptionalText m_createdSessionId;
    AgentsInboxOptionalText m_lastErrorMessage;
    QSet<QString> m_creatingWorkspaceIds;
    AgentsInboxOptionalText m_optimisticSessionId;
    bool m_isSearchPresented = false;
    bool m_isWorkspacePickerPresented = false;

    const std::shared_ptr<AgentsInboxTransporting> m_transport;
    const Clock m_now;
    const std::chrono::milliseconds m_creationPollInterval;
    QHash<QString, QString> m_workspaceNames;
    QHash<QString, Session> m_sessionCache;
    // Of each project with cached sessions: how many, and how many of them run.
    struct ProjectCount {
        int sessions = 0;
        int running = 0;
    };
    QHash<QString, ProjectCount> m_projectCounts;
    bool m_hasLoadedOnce = false;
    QSet<QString> m_seenEventIds;
    QSet<QString> m_awaitingListIds;
    // Sessions whose transcript was seen to hold an item: never blank, whatever their title says.
    QSet<QString> m_sessionsWithItems;
    // Timestamps of rows as read for their day sections, by their text.
    QHash<QString, std::optional<QDateTime>> m_readTimestamps;
    // The rows are in inbox order (a page may come in another order).
    bool m_rowsInOrder = false;
    // The sections were built from rows in inbox order, and every row stays in its day section
    // while the clock is in [m_sectionsFrom, m_sectionsUntil) in the time zone m_sectionsZone: a
    // change of one row then moves only that row.
    bool m_sectionsPlaceable = false;
    QDateTime m_sectionsFrom;
    QDateTime m_sectionsUntil;
    QByteArray m_sectionsZone;
    // Bumped by every load; a load or further page whose generation is no longer current when its
    // answer arrives writes nothing, so an older search finishing late cannot replace a newer one.
    qint64 m_loadGeneration = 0;
};

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::AgentsInboxScope)
Q_DECLARE_METATYPE(vexlor::AgentsInboxLoadState)
