// The user's actions on the inbox: create (with its optimistic row), start from a composer,
// archive, interrupt, open and mark read. A project never has two creations in flight, and holds
// at most one blank session per runtime: a blank one is reused before a new one is made, and the
// surplus ones are archived.

#include "VexlorOS/inbox/AgentsInboxStore.h"

#include "VexlorOS/platform/async/CancelledError.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/sessions/ConversationStore.h"
#include "VexlorOS/sessions/StartComposerError.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Upper case and without braces; it ends both the id of an optimistic row and the default
// idempotency key, making each of them unique.
QString freshUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString runtimeWord(SessionRuntime runtime)
{
    return runtime == SessionRuntime::local ? u"local"_s : u"cloud"_s;
}

} // namespace

// ---- blank sessions ----

bool AgentsInboxStore::isBlank(const Session &session, const QString &workspaceId, SessionRuntime runtime) const
{
    // Cheapest tests first: another project's session, a placeholder row that exists only here, or
    // a session already seen to hold a transcript item is not blank.
    if (session.workspaceId != workspaceId || session.id.startsWith(optimisticIdPrefix) ||
        m_sessionsWithItems.contains(session.id))
        return false;
    // A missing title, one of white space only and the default title all count as untitled.
    const QString title = session.title ? session.title->trimmed() : QString();
    if (!title.isEmpty() && title != AgentsInboxRowModel::textNewSession)
        return false;
    using L = LifecycleStatusParent;
    if (session.lifecycleStatus != L::idle && session.lifecycleStatus != L::interrupted &&
        session.lifecycleStatus != L::paused)
        return false;
    // A session without a runtime counts as cloud, so it can be reused for a cloud start but not
    // for a local one.
    return session.runtime.value_or(SessionRuntime::cloud) == runtime;
}

// Judges from the cache alone, so a result is only a candidate until its transcript has been
// checked. The sessions are returned as copies, which lets callers loop over them across waits
// while the cache changes.
std::vector<Session> AgentsInboxStore::blankSessions(const QString &workspaceId, SessionRuntime runtime) const
{
    std::vector<Session> blank;
    for (const Session &session : m_sessionCache)
        if (isBlank(session, workspaceId, runtime))
            blank.push_back(session);
    // Gives the candidates an order that does not depend on how the cache iterates; the id decides
    // between equal update times.
    std::sort(blank.begin(), blank.end(),
              [](const Session &a, const Session &b) { return inboxBefore(a.updatedAt, a.id, b.updatedAt, b.id); });
    return blank;
}

// Asks for a single item, which is enough to tell empty from used. A failed request answers false,
// so a session whose transcript could not be read is neither reused nor archived.
QCoro::Task<bool> AgentsInboxStore::holdsNoTranscriptItem(QString sessionId)
{
    QPointer<AgentsInboxStore> self(this);
    // This copy keeps the transport alive through the wait even if the store is destroyed
    // meanwhile.
    const std::shared_ptr<AgentsInboxTransporting> transport = m_transport;
    std::optional<TranscriptPage> page;
    try {
        page = co_await transport->transcriptPage(sessionId, 1);
    } catch (...) {
    }
    if (!self || !page)
        co_return false;
    if (!page->data.empty()) {
        // Remembered so that isBlank rules the session out from now on without another request.
        m_sessionsWithItems.insert(sessionId);
        co_return false;
    }
    co_return true;
}

// Checks the candidates one at a time and stops at the first confirmed one. With candidates A, B
// and C, where A has an item and B has none, it makes two requests, returns B and never asks about
// C.
QCoro::Task<std::optional<Session>> AgentsInboxStore::firstConfirmedBlank(QString workspaceId, SessionRuntime runtime)
{
    QPointer<AgentsInboxStore> self(this);
    for (const Session &candidate : blankSessions(workspaceId, runtime)) {
        const bool empty = co_await holdsNoTranscriptItem(candidate.id);
        if (!self)
            co_return std::nullopt;
        if (!empty)
            continue;
        // The session may have changed (or gone) while its transcript was fetched.
        const auto cached = m_sessionCache.constFind(candidate.id);
        // The cached session is returned, not the candidate, which was copied before the wait and
        // may be out of date.
        if (cached != m_sessionCache.cend() && isBlank(*cached, workspaceId, runtime))
            co_return *cached;
    }
    co_return std::nullopt;
}

QCoro::Task<> AgentsInboxStore::archiveOtherBlankSessions(QString workspaceId, std::optional<QString> keepId,
                                                          SessionRuntime runtime)
{
    QPointer<AgentsInboxStore> self(this);
    for (const Session &candidate : blankSessions(workspaceId, runtime)) {
        // With no id to keep this comparison is false for every candidate, so none is skipped.
        if (candidate.id == keepId)
            continue;
        const bool empty = co_await holdsNoTranscriptItem(candidate.id);
        if (!self)
            co_return;
        const auto cached = m_sessionCache.constFind(candidate.id);
        // Checked again after the wait: a session that gained a title, began running or left the
        // cache meanwhile must not be deleted.
        if (!empty || cached == m_sessionCache.cend() || !isBlank(*cached, workspaceId, runtime))
            continue;
        co_await archiveSession(candidate.id);
        if (!self)
            co_return;
    }
}

QCoro::Task<> AgentsInboxStore::archiveBlankSessions(QString workspaceId)
{
    QPointer<AgentsInboxStore> self(this);
    // Named locals only: g++ 12 mishandles a braced list and a conditional temporary inside a
    // coroutine's co_await (the kept id read as freed memory).
    const std::array<SessionRuntime, 2> runtimes{SessionRuntime::cloud, SessionRuntime::local};
    // The runtimes are handled separately, so a project can keep one blank cloud session and one
    // blank local session.
    for (const SessionRuntime runtime : runtimes) {
        const std::optional<Session> keep = co_await firstConfirmedBlank(workspaceId, runtime);
        if (!self)
            co_return;
        std::optional<QString> keepId;
        if (keep)
            keepId = keep->id;
        co_await archiveOtherBlankSessions(workspaceId, keepId, runtime);
        if (!self)
            co_return;
    }
}

// ---- create ----

Session AgentsInboxStore::makeOptimisticSession(const QString &workspaceId) const
{
    // One stamp serves all three times, so the placeholder counts as read up to its last update.
    const QString stamp = m_now().toUTC().toString(Qt::ISODate);
    Session session;
    // The prefix is what keeps the placeholder from being reused, archived as blank or opened.
    session.id = optimisticIdPrefix + freshUuid();
    session.workspaceId = workspaceId;
    session.createdAt = stamp;
    session.updatedAt = stamp;
    session.lastReadAt = stamp;
    session.lifecycleStatus = LifecycleStatusParent::idle;
    session.listSignal = ListSignal::old;
    session.syncStatus = SyncStatus::ready;
    session.model = ModelRef{QString(), u"vexlor"_s, std::nullopt};
    return session;
}

void AgentsInboxStore::removeOptimisticSession(const QString &sessionId)
{
    // The prefix test keeps a real session from being dropped through this path.
    if (sessionId.startsWith(optimisticIdPrefix))
        forgetSession(sessionId);
}

QCoro::Task<> AgentsInboxStore::createSession(std::optional<QString> workspaceId)
{
    QPointer<AgentsInboxStore> self(this);
    setLastErrorMessage(std::nullopt);
    setCreatedSessionId(std::nullopt);
    // The scope's project wins; the argument counts only in the all-projects inbox.
    const std::optional<QString> project = m_scope.isAllRepos() ? workspaceId : m_scope.workspaceId();
    if (!project) {
        setIsWorkspacePickerPresented(true);
        co_return;
    }
    if (m_creatingWorkspaceIds.contains(*project))
        co_return;

    // The project is marked while its blank sessions are checked, so a second create arriving
    // during that check gives up as it would during the request.
    markCreating(*project);
    const std::optional<Session> reused = co_await firstConfirmedBlank(*project, SessionRuntime::cloud);
    if (!self)
        co_return;
    if (reused) {
        // Reuse needs no create request, so the mark is released before the surplus sessions are
        // archived.
        unmarkCreating(*project);
        co_await archiveOtherBlankSessions(*project, reused->id, SessionRuntime::cloud);
        if (!self)
            co_return;
        setCreatedSessionId(reused->id);
        if (onOpenSession)
            onOpenSession(reused->id);
        co_return;
    }

    const Session optimistic = makeOptimisticSession(*project);
    setOptimisticSessionId(optimistic.id);
    upsertSession(optimistic);

    std::optional<Session> created;
    std::exception_ptr failure;
    try {
        // Passing true matters: this call already holds the project's mark, and otherwise
        // performCreate would wait for a mark that only this call removes.
        created = co_await performCreate(*project, SessionRuntime::cloud, std::nullopt, true, CancelToken());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Goes on success and on failure alike. On success performCreate has already put the real
    // session in the list.
    removeOptimisticSession(optimistic.id);
    if (created) {
        setCreatedSessionId(created->id);
        setOptimisticSessionId(std::nullopt);
        unmarkCreating(*project);
        if (onOpenSession)
            onOpenSession(created->id);
    } else {
        // A create for another project may have published its own placeholder during the wait;
        // that id is left alone.
        if (m_optimisticSessionId == optimistic.id)
            setOptimisticSessionId(std::nullopt);
        unmarkCreating(*project);
        setLastErrorMessage(ConversationStore::failureMessage(failure));
    }
}

QCoro::Task<Session> AgentsInboxStore::startFromComposer(std::optional<QString> workspaceId,
                                                         std::optional<SessionRuntime> runtime,
                                                         std::optional<QString> idempotencyKey, CancelToken token)
{
    const std::optional<QString> project = m_scope.isAllRepos() ? workspaceId : m_scope.workspaceId();
    if (!project)
        throw StartComposerError::needsWorkspace();
    // A composer start shows no placeholder row and passes false, so it waits for a running
    // creation of the project instead of giving up.
    co_return co_await performCreate(*project, runtime, std::move(idempotencyKey), false, std::move(token));
}

// Reuses a confirmed blank session or else requests a new one, archiving the surplus either way.
// The caller receives the session or an exception; no error message is published for a failed
// create request.
QCoro::Task<Session> AgentsInboxStore::performCreate(QString workspaceId, std::optional<SessionRuntime> runtimeChoice,
                                                     std::optional<QString> idempotencyKey, bool alreadyMarked,
                                                     CancelToken token)
{
    QPointer<AgentsInboxStore> self(this);
    const std::shared_ptr<AgentsInboxTransporting> transport = m_transport;
    const SessionRuntime runtime = runtimeChoice.value_or(SessionRuntime::cloud);
    // Turns a vanished store into a cancellation. It is used only before the request is sent,
    // while there is no new session to hand back.
    const auto gone = [&] {
        if (!self)
            throw CancelledError();
    };

    std::optional<Session> reused = co_await firstConfirmedBlank(workspaceId, runtime);
    gone();
    if (reused) {
        co_await archiveOtherBlankSessions(workspaceId, reused->id, runtime);
        // The result is a local copy, so it stays valid even if the store went away during the
        // archiving.
        co_return *reused;
    }

    bool inserted = false;
    if (!alreadyMarked) {
        bool slept = false;
        while (m_creatingWorkspaceIds.contains(workspaceId)) {
            // The token is passed only to this wait; the create request is not given it.
            co_await sleepFor(m_creationPollInterval, token);
            gone();
            slept = true;
        }
        // The creation waited for may have left a blank session, so the check is repeated. Without
        // a wait the first answer still holds, as nothing has suspended since.
        if (slept) {
            reused = co_await firstConfirmedBlank(workspaceId, runtime);
            gone();
            if (reused) {
                co_await archiveOtherBlankSessions(workspaceId, reused->id, runtime);
                co_return *reused;
            }
        }
        markCreating(workspaceId);
        // Records that this call set the mark and must remove it; with alreadyMarked that stays
        // with the caller.
        inserted = true;
    }

    // A caller's key is sent unchanged. The default is new for each call: project p1 with a local
    // runtime gives inbox-create-p1-local- followed by a fresh UUID.
    const QString key =
        idempotencyKey.value_or(u"inbox-create-"_s + workspaceId + u'-' + runtimeWord(runtime) + u'-' + freshUuid());
    // Cloud is sent as no runtime at all, matching isBlank, which reads a missing runtime as
    // cloud.
    const std::optional<SessionRuntime> sent =
        runtime == SessionRuntime::local ? std::optional<SessionRuntime>(runtime) : std::nullopt;
    std::optional<Session> created;
    std::exception_ptr failure;
    try {
        created = co_await transport->createSession(workspaceId, std::nullopt, sent, key);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!created) {
        // If the mark stayed, later creates for this project would give up at once and composer
        // starts would keep polling.
        if (self && inserted)
            unmarkCreating(workspaceId);
        std::rethrow_exception(failure);
    }
    // The session exists now: the caller gets it even when the store went away meanwhile.
    if (!self)
        co_return *created;
    m_awaitingListIds.insert(created->id);
    upsertSession(*created);
    // Done before the mark is released, so a start waiting on this project resumes after the
    // clean-up and can reuse the new session if it is still blank.
    co_await archiveOtherBlankSessions(workspaceId, created->id, runtime);
    if (self && inserted)
        unmarkCreating(workspaceId);
    co_return *created;
}

// ---- archive, interrupt, open ----

QCoro::Task<> AgentsInboxStore::archiveSession(QString sessionId)
{
    QPointer<AgentsInboxStore> self(this);
    const std::shared_ptr<AgentsInboxTransporting> transport = m_transport;
    std::exception_ptr failure;
    try {
        // The key depends on the session alone, so repeating an archive sends the same key.
        co_await transport->deleteSession(sessionId, u"inbox-archive-"_s + sessionId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The row stays in the list when the delete fails; it is dropped only after the request
    // succeeds.
    if (failure) {
        setLastErrorMessage(ConversationStore::failureMessage(failure));
        co_return;
    }
    forgetSession(sessionId);
    setLastErrorMessage(std::nullopt);
}

QCoro::Task<> AgentsInboxStore::interruptSession(QString sessionId)
{
    QPointer<AgentsInboxStore> self(this);
    const std::shared_ptr<AgentsInboxTransporting> transport = m_transport;
    std::exception_ptr failure;
    try {
        (void)co_await transport->interruptSession(sessionId, u"inbox-interrupt-"_s + sessionId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setLastErrorMessage(ConversationStore::failureMessage(failure));
        co_return;
    }
    // The interrupt's own answer is discarded; the new status reaches the rows through this
    // reload.
    co_await load(AgentsInboxLoadTrigger::afterInterrupt);
}

void AgentsInboxStore::openRow(const AgentsInboxRowModel &row)
{
    if (row.id.startsWith(optimisticIdPrefix))
        return;
    markRead(row.id);
    if (onOpenSession)
        onOpenSession(row.id);
}

void AgentsInboxStore::markRead(const QString &sessionId)
{
    const auto cached = m_sessionCache.constFind(sessionId);
    // An unknown session, or one whose signal is anything but unread, is left untouched, so
    // repeated calls cause no further row updates.
    if (cached == m_sessionCache.cend() || cached->listSignal != ListSignal::unread)
        return;
    Session read = *cached;
    // Uses the session's own update time, not the clock: one updated at 10:05 and opened at 10:07
    // is read up to 10:05. The signal is then derived again, since the lifecycle and sync status
    // also feed into it.
    read.lastReadAt = read.updatedAt;
    read.listSignal = deriveListSignal(read.lifecycleStatus, read.syncStatus, read.lastReadAt, read.updatedAt);
    upsertSession(read);
}

void AgentsInboxStore::openAutomations()
{
    // The all-projects scope has no project, so nothing is requested there, nor when no callback
    // is set.
    if (const std::optional<QString> project = m_scope.workspaceId(); project && onOpenAutomations)
        onOpenAutomations(*project);
}

} // namespace vexlor
