#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/inbox/AgentsInboxEventIntake.h"
#include "VexlorOS/inbox/AgentsInboxRowList.h"
#include "VexlorOS/inbox/AgentsInboxRowModel.h"
#include "VexlorOS/inbox/AgentsInboxSessionActions.h"
#include "VexlorOS/inbox/AgentsInboxSessionCache.h"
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
#include <QPointer>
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
// the project list, further pages on demand, search through the control plane, and the one merge
// every session goes through on its way to the rows. It hands the rest to its parts and publishes
// their state as its own: the session cache (read markers, running counts, blank sessions), the
// rows with their day sections, the intake of live events and the user's actions. Live events
// come in through `applyEvent` (the stream host routes the coordinator's events here; the store
// never subscribes).
//
// Lives on the GUI thread; every published field is a property whose signal fires when its value
// changes (a live event's row change notifies the rows and sections it touched). Where the user
// goes next (a session, the automations, adding a project, the project's settings) and a create
// that needs a project chosen first are signals for the screens and the composition to connect.
// Asynchronous operations never throw (except `startFromComposer`) and may outlive the store:
// after every wait they check that it still exists.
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

public:
    using Clock = std::function<QDateTime()>;

    static constexpr qint64 pageSize = 50;
    // How often a composer start looks again while another creation for its project runs.
    static constexpr std::chrono::milliseconds defaultCreationPollInterval{20};

    AgentsInboxStore(AgentsInboxScope scope, std::shared_ptr<AgentsInboxTransporting> transport,
                     Clock nowProvider = &QDateTime::currentDateTimeUtc,
                     std::chrono::milliseconds creationPollInterval = defaultCreationPollInterval,
                     QObject *parent = nullptr);
    ~AgentsInboxStore() override;

    // ---- published state ----
    const AgentsInboxScope &scope() const { return m_scope; }
    const AgentsInboxRows &rows() const { return m_rows.rows(); }
    const AgentsInboxSections &sections() const { return m_rows.sections(); }
    const AgentsInboxLoadState &loadState() const { return m_loadState; }
    const QString &searchText() const { return m_searchText; }
    // Sets the text only; nothing loads until the search is submitted.
    void setSearchText(QString text);
    const AgentsInboxOptionalText &nextCursor() const { return m_nextCursor; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool isRefreshing() const { return m_isRefreshing; }
    const AgentsInboxWorkspaces &workspaces() const { return m_workspaces; }
    const AgentsInboxOptionalText &createdSessionId() const { return m_actions->createdSessionId(); }
    const AgentsInboxOptionalText &lastErrorMessage() const { return m_lastErrorMessage; }
    const QSet<QString> &creatingWorkspaceIds() const { return m_actions->creatingWorkspaceIds(); }
    const AgentsInboxOptionalText &optimisticSessionId() const { return m_actions->optimisticSessionId(); }

    // ---- unpublished state ----
    const AgentsInboxSessionCache &sessionCache() const { return m_sessions; }
    bool hasLoadedOnce() const { return m_hasLoadedOnce; }

    QString title() const { return m_scope.title(); }
    bool canStartSession() const { return !m_scope.isAllRepos() || !m_workspaces.empty(); }
    bool isProjectScope() const { return !m_scope.isAllRepos(); }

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

    // The one way a session enters the store outside a page load.
    void upsertSession(const Session &session);

    // ---- session actions (see AgentsInboxSessionActions) ----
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
    // Interrupts the session, then reloads the list.
    QCoro::Task<> interruptSession(QString sessionId);
    // Marks the row read and asks for its session to open; an optimistic row opens nothing.
    void openRow(const AgentsInboxRowModel &row);
    void markRead(const QString &sessionId);
    // Asks for the automations of the scoped project; nothing in the all-projects inbox.
    void openProjectAutomations();
    // Ask for the Add a Project flow (`openAddRepo`) and the scoped project's settings
    // (`openProjectSettings`).
    void requestAddRepo() { Q_EMIT openAddRepo(); }
    void requestProjectSettings() { Q_EMIT openProjectSettings(); }

    // ---- live events ----
    void applyEvent(const EventEnvelope &event);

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
    // The row of one session was added, changed or dropped; emitted just before the rowsChanged
    // that publishes it. A rowsChanged without it may have changed any row (a page came in).
    void sessionRowChanged(const QString &sessionId);

    // ---- requests, emitted on the GUI thread for whoever connected them ----
    void openSession(const QString &sessionId);
    void openAutomations(const QString &workspaceId);
    // Adding a project, and the scoped project's settings.
    void openAddRepo();
    void openProjectSettings();
    // A create in the all-projects inbox needs the user to choose a project first.
    void projectNeeded();

private:
    void setRows(AgentsInboxRows rows);
    void placeAllRows();
    void setLoadState(AgentsInboxLoadState state);
    void setNextCursor(AgentsInboxOptionalText cursor);
    void setIsLoadingMore(bool loading);
    void setIsRefreshing(bool refreshing);
    void setWorkspaces(AgentsInboxWorkspaces workspaces);
    void setLastErrorMessage(AgentsInboxOptionalText message);

    // The search text without surrounding white space; absent when nothing remains.
    std::optional<QString> searchQuery() const;
    // The project a create or start is for: the scope's, else the one chosen.
    std::optional<QString> projectFor(const std::optional<QString> &chosen) const;
    void applyWorkspaceList(const WorkspaceList &list);
    void mergeListedSessions(const std::vector<Session> &sessions);
    AgentsInboxRowModel makeRow(const Session &session) const;
    AgentsInboxRows makeRows(const std::vector<Session> &sessions) const;
    void refreshWorkspaceRunning();
    void updateLoadState();
    void failLoad(const std::exception_ptr &failure);

    // Drops the session's row, cache entry and awaited-listing mark, then sections and phase.
    void forgetSession(const QString &sessionId);
    void applyChange(const AgentsInboxEventIntake::Change &change);

    // A list of sessions answers as the sessions stood when it was served, which may be before
    // what the stream told while it was on its way: the session events told from a list's ask on
    // are kept until it answers and applied again over it (a status it would take back, a session
    // made or deleted meanwhile). Held by each list request from its ask to its answer.
    class ListingInFlight {
    public:
        explicit ListingInFlight(AgentsInboxStore *store);
        ~ListingInFlight();
        ListingInFlight(const ListingInFlight &) = delete;
        ListingInFlight &operator=(const ListingInFlight &) = delete;
        // Applies the events told since the ask again, over the list just taken in.
        void applyToldSinceAsked();

    private:
        QPointer<AgentsInboxStore> m_store;
        qint64 m_from;
    };
    // Applies what the actions report to the cache, the rows and the error.
    void connectActions();

    AgentsInboxScope m_scope;
    AgentsInboxLoadState m_loadState;
    QString m_searchText;
    AgentsInboxOptionalText m_nextCursor;
    bool m_isLoadingMore = false;
    bool m_isRefreshing = false;
    AgentsInboxWorkspaces m_workspaces;
    AgentsInboxOptionalText m_lastErrorMessage;

    const std::shared_ptr<AgentsInboxTransporting> m_transport;
    const Clock m_now;
    AgentsInboxSessionCache m_sessions;
    AgentsInboxRowList m_rows;
    AgentsInboxEventIntake m_events;
    // Declared after the cache it reads, so that it goes first.
    const std::unique_ptr<AgentsInboxSessionActions> m_actions;
    bool m_hasLoadedOnce = false;
    // Bumped by every load; a load or further page whose generation is no longer current when its
    // answer arrives writes nothing, so an older search finishing late cannot replace a newer one.
    qint64 m_loadGeneration = 0;
    // The session events the stream told while any list request was on its way; `m_toldDropped`
    // counts those let go when the last one answered.
    int m_listingsInFlight = 0;
    std::vector<EventEnvelope> m_toldWhileListing;
    qint64 m_toldDropped = 0;
};

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::AgentsInboxScope)
Q_DECLARE_METATYPE(vexlor::AgentsInboxLoadState)
