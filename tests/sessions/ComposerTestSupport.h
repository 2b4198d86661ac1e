/*
 * Builds sessions, statuses and errors for the composer tests and wraps FakeComposerTransport so
 * that requests can be watched and steered. An override records its call, passes through enter(),
 * which logs, waits and throws as scripted, and only then forwards to the fake. A scripted failure
 * therefore shows in the counters and the log but never reaches the fake. Holds and failures are
 * found by operation name, so a name that no override uses has no effect. Hand the transport's log
 * to recordHooks to get requests and store signals in one sequence.
 */
#pragma once

// A composer transport for the store tests: the in-memory fake underneath, with a log of every
// call in order (shared with the store's hooks), failures injected per operation, and calls that
// can be held until the test releases them, so a test can act while a request is on its way.

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "tests/sessions/SessionsTestSupport.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QSet>

#include <deque>
#include <map>
#include <memory>

namespace vexlor::test {

// The timestamps are fixed, so two sessions built from the same arguments compare equal.
inline Session composerSession(const QString &id = QStringLiteral("s1"),
                               LifecycleStatusParent lifecycle = LifecycleStatusParent::idle,
                               ListSignal signal = ListSignal::old, const QString &modelID = QStringLiteral("m2"))
{
    Session session;
    session.id = id;
    session.createdAt = QStringLiteral("2026-07-12T09:00:00Z");
    session.updatedAt = QStringLiteral("2026-07-12T10:00:00Z");
    session.lifecycleStatus = lifecycle;
    session.listSignal = signal;
    session.syncStatus = SyncStatus::ready;
    session.model = ModelRef{modelID, QStringLiteral("vexlor"), std::nullopt};
    session.workspaceId = QStringLiteral("w1");
    return session;
}

// On a bound store this turns delivery to steer and, with an empty draft, the primary action to
// stop.
inline SessionStatusPresentation runningStatus()
{
    return SessionStatusPresentation(VexlorStatusKind::running, QStringLiteral("Running"), std::nullopt, true, false);
}

// The counterpart of runningStatus(), with its two flags the other way round.
inline SessionStatusPresentation terminalStatus()
{
    return SessionStatusPresentation(VexlorStatusKind::danger, QStringLiteral("Failed"), std::nullopt, false, true);
}

// Takes the status first, so that a test can give it alone; the VexlorAPIError constructor wants
// code, message, status.
inline VexlorAPIError apiError(qint64 status, const QString &message = QStringLiteral("Server error"),
                               const QString &code = QStringLiteral("internal"))
{
    return VexlorAPIError(code, message, status);
}

// There is no lock around the log, the queues or the waiting list, so calls, failNext() and
// release() belong on one thread.
class ScriptedComposerTransport final : public ComposerTransporting {
public:
    // The arguments of one admitPrompt call. Optionals are kept as passed, so an absent attachment
    // list stays distinct from an empty one.
    struct Admission {
        QString sessionId;
        QString text;
        ComposerDeliveryMode delivery = ComposerDeliveryMode::queue;
        std::optional<std::vector<QString>> attachmentIds;
        std::optional<QString> messageId;
        QString key;
        std::optional<QString> editFromMessageId;
        std::optional<QString> editFromItemId;
    };
    // The arguments of one uploadAttachment call, recorded even when the call then fails.
    struct Upload {
        QString sessionId;
        QByteArray data;
        QString fileName;
        QString mimeType;
        QString key;
    };

    // Without a second argument each transport gets a log of its own, as the default is evaluated
    // anew at each construction. Pass a log to share it with other recorders.
    explicit ScriptedComposerTransport(
        Session session, std::shared_ptr<std::vector<QString>> log = std::make_shared<std::vector<QString>>())
        : fake(std::make_shared<FakeComposerTransport>(std::move(session), FakeComposerFixtures::catalog(),
                                                       FakeComposerFixtures::defaultModel())),
          log(std::move(log))
    {
    }

    // Open to tests, which change its catalog, default model or offline state while the store is
    // using it.
    std::shared_ptr<FakeComposerTransport> fake;
    std::shared_ptr<std::vector<QString>> log;
    std::vector<Admission> admissions;
    std::vector<Upload> uploads;
    std::vector<QString> interruptKeys;
    std::vector<std::pair<ModelRef, QString>> switches;
    int getCalls = 0;
    int listCalls = 0;
    std::vector<std::optional<CancelToken>> listTokens; // the token of each listModels call
    int defaultCalls = 0;

    // The next call of `operation` ("get", "admit", "interrupt", "list", "default", "switch",
    // "upload") throws `error`.
    template <class Error> void failNext(const QString &operation, Error error)
    {
        // Failures queue up per operation: two failNext calls fail the next two requests in turn.
        // The error keeps its type, so a handler that catches by type still matches.
        m_failures[operation].push_back(std::make_exception_ptr(std::move(error)));
    }
    // Needed for errors that are already exception pointers; the template would wrap such a
    // pointer in another one and throw the pointer itself.
    void failNext(const QString &operation, std::exception_ptr error) { m_failures[operation].push_back(error); }
    // The next call of `operation` succeeds; queued before a failNext, it fails the call after.
    void passNext(const QString &operation) { m_failures[operation].push_back(nullptr); }
    // Calls of `operation` wait until `release()`.
    void holdCalls(const QString &operation) { m_held.insert(operation); }
    // Calls already waiting are not let go by this; they stay until release().
    void stopHolding(const QString &operation) { m_held.remove(operation); }
    // Counts waiting calls of all operations together.
    size_t heldCount() const { return m_waiting.size(); }
    void release()
    {
        // The list is emptied before any promise finishes, since a resumed call may lead to a new
        // held one. That one joins the fresh list and waits for the next release().
        auto waiting = std::move(m_waiting);
        m_waiting.clear();
        for (auto &promise : waiting)
            promise->finish();
    }

    QCoro::Task<Session> getSession(QString sessionId) override
    {
        // Counted before enter(), so calls that are held or fail are included.
        ++getCalls;
        co_await enter(QStringLiteral("get"));
        co_return co_await fake->getSession(sessionId);
    }
    QCoro::Task<PromptAdmitReceipt> admitPrompt(QString sessionId, QString text, ComposerDeliveryMode delivery,
                                                std::optional<std::vector<QString>> attachmentIds,
                                                std::optional<QString> messageId, QString key,
                                                std::optional<QString> editFromMessageId,
                                                std::optional<QString> editFromItemId) override
    {
        // Parameters are taken by value and live in the coroutine's frame, so they are still valid
        // for the fake after a hold.
        admissions.push_back(
            {sessionId, text, delivery, attachmentIds, messageId, key, editFromMessageId, editFromItemId});
        co_await enter(QStringLiteral("admit"));
        co_return co_await fake->admitPrompt(sessionId, text, delivery, attachmentIds, messageId, key,
                                             editFromMessageId, editFromItemId);
    }
    QCoro::Task<Session> interrupt(QString sessionId, QString key) override
    {
        interruptKeys.push_back(key);
        co_await enter(QStringLiteral("interrupt"));
        co_return co_await fake->interrupt(sessionId, key);
    }
    QCoro::Task<std::vector<CatalogEntry>> listModels(std::optional<CancelToken> token = std::nullopt) override
    {
        ++listCalls;
        // Only recorded: neither enter() nor the fake sees the token, so a cancelled call still
        // answers.
        listTokens.push_back(token);
        co_await enter(QStringLiteral("list"));
        co_return co_await fake->listModels();
    }
    QCoro::Task<DefaultModel> defaultModel(std::optional<CancelToken> = std::nullopt) override
    {
        ++defaultCalls;
        co_await enter(QStringLiteral("default"));
        co_return co_await fake->defaultModel();
    }
    QCoro::Task<Session> switchModel(QString sessionId, ModelRef model, QString key) override
    {
        // Keeps the model and key but not the session id.
        switches.emplace_back(model, key);
        co_await enter(QStringLiteral("switch"));
        co_return co_await fake->switchModel(sessionId, model, key);
    }
    QCoro::Task<AttachmentUploadResponse> uploadAttachment(QString sessionId, QByteArray data, QString fileName,
                                                           QString mimeType, QString key) override
    {
        uploads.push_back({sessionId, data, fileName, mimeType, key});
        co_await enter(QStringLiteral("upload"));
        co_return co_await fake->uploadAttachment(sessionId, data, fileName, mimeType, key);
    }

private:
    // Logs the call, waits while the operation is held, then throws an injected failure.
    QCoro::Task<> enter(const QString &operation)
    {
        // Comes before the wait, so the log shows the order in which calls were made, not the
        // order in which they finished.
        log->push_back(operation);
        if (m_held.contains(operation)) {
            // Shared because a QPromise cannot be copied, and both this frame and the waiting list
            // hold on to it.
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            m_waiting.push_back(promise);
            QFuture<void> future = promise->future();
            co_await future;
        }
        // Looked up only after the wait, so a failure queued while the call was held still applies
        // to it.
        auto &queue = m_failures[operation];
        if (!queue.empty()) {
            auto failure = queue.front();
            queue.pop_front();
            // A null entry comes from passNext(). With passNext then failNext the queue is null,
            // error: the first call takes the null and goes on, the second throws.
            if (failure)
                std::rethrow_exception(failure);
        }
    }

    std::map<QString, std::deque<std::exception_ptr>> m_failures;
    QSet<QString> m_held;
    std::vector<std::shared_ptr<QPromise<void>>> m_waiting;
};

// Connects to the announcements of `store`, appending to `log`: "admitStarted", "echo:<key>",
// "retract:<key>", "updated:<lifecycle>", "started:<id>", "localSetup".
inline void recordHooks(ComposerStore &store, const std::shared_ptr<std::vector<QString>> &log)
{
    // Each lambda holds its own share of the log, so the log stays alive as long as the store's
    // connections do.
    QObject::connect(&store, &ComposerStore::admitStarted, [log] { log->push_back(QStringLiteral("admitStarted")); });
    QObject::connect(&store, &ComposerStore::promptAdmitted,
                     [log](const QString &, const QString &key) { log->push_back(QStringLiteral("echo:") + key); });
    QObject::connect(&store, &ComposerStore::promptAdmitFailed,
                     [log](const QString &key) { log->push_back(QStringLiteral("retract:") + key); });
    QObject::connect(&store, &ComposerStore::sessionUpdated, [log](const Session &session) {
        log->push_back(QStringLiteral("updated:") + toRaw(session.lifecycleStatus));
    });
    QObject::connect(&store, &ComposerStore::sessionStarted,
                     [log](const Session &session) { log->push_back(QStringLiteral("started:") + session.id); });
    QObject::connect(&store, &ComposerStore::needsLocalSetup, [log] { log->push_back(QStringLiteral("localSetup")); });
}

} // namespace vexlor::test
