#pragma once

// A control plane for the transcript properties, answering at once: a log that grows, pages built
// from what it made, and replay pages of a few events.

#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"
#include "VexlorOS/sessions/ConversationTransport.h"

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vexlor::fuzz {

using namespace Qt::StringLiterals;
using Entries = std::vector<ConversationTranscriptEntry>;

// A time on the first day of 2099, in tenths of a second.
QString timeAt(int tenth);
// What the log's first `count` events make from nothing.
Entries madeBy(const std::vector<EventEnvelope> &log, size_t count);
// The page the control plane would serve for these rows.
std::vector<TranscriptItem> pageOf(const Entries &rows);

// Answers a store at once (nothing suspends): the session at rest, the page of the log's first
// `paged` events as stored items, and replay pages of `pageSize` events that say when more follow.
class LogTransport final : public ConversationTransporting {
public:
    std::vector<EventEnvelope> log;
    size_t paged = 0;
    qint64 pageSize = 4;
    bool unkeyed = false;
    // The page to serve in place of the log's, when set.
    std::optional<std::vector<TranscriptItem>> storedPage;
    // Called once when the next replay page is asked for, after one that had more: a live event
    // may come in between.
    std::function<void()> betweenPages;
    // Called once as the first load asks for the session: live events may come in while it loads.
    std::function<void()> duringFirstLoad;

    QCoro::Task<Session> getSession(QString sessionId, std::optional<CancelToken> = std::nullopt) override
    {
        if (duringFirstLoad)
            std::exchange(duringFirstLoad, {})();
        Session session;
        session.id = sessionId;
        session.title = u"Fuzz"_s;
        session.lifecycleStatus = LifecycleStatusParent::idle;
        session.listSignal = ListSignal::old;
        co_return session;
    }
    QCoro::Task<TranscriptPage> transcriptPage(QString, std::optional<QString>, std::optional<qint64>,
                                               std::optional<CancelToken> = std::nullopt) override
    {
        TranscriptPage page;
        if (storedPage) {
            page.data = *storedPage;
            co_return page;
        }
        page.data = pageOf(madeBy(log, paged));
        // The control plane stores a narrative under an id of its own.
        for (TranscriptItem &item : page.data)
            if (item.id.startsWith(u"assistant-"_s))
                item.id = u"stored-"_s + item.id;
        co_return page;
    }
    QCoro::Task<EventReplayPage> replayEvents(QString, std::optional<qint64> afterSeq,
                                              std::optional<CancelToken> = std::nullopt) override
    {
        if (std::exchange(m_more, false) && betweenPages)
            std::exchange(betweenPages, {})();
        EventReplayPage page;
        for (const EventEnvelope &event : log) {
            if (afterSeq && event.durable->seq <= *afterSeq)
                continue;
            if (qint64(page.data.size()) == pageSize) {
                page.cursor.next = u"more"_s;
                m_more = true;
                break;
            }
            page.data.push_back(event);
        }
        co_return page;
    }
    QCoro::Task<Session> interrupt(QString, QString) override { throw std::logic_error("not asked"); }
    QCoro::Task<> deleteSession(QString, QString) override { throw std::logic_error("not asked"); }
    QCoro::Task<Session> answerQuestion(QString, QuestionAnswerRequest, QString) override
    {
        throw std::logic_error("not asked");
    }
    QCoro::Task<SessionSecretsSubmitResponse> submitSecrets(QString, SessionSecretsSubmitRequest, QString) override
    {
        throw std::logic_error("not asked");
    }
    QCoro::Task<QByteArray> attachmentData(QString, QString) override { throw std::logic_error("not asked"); }
    QCoro::Task<Capabilities> capabilities() override { co_return Capabilities{}; }

private:
    bool m_more = false;
};

} // namespace vexlor::fuzz
