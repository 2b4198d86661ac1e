// The composed app against a control plane on this machine: a conversation whose stored answer runs
// to hundreds of kilobytes (its page is decoded away from the window) opens whole, its last row
// after it; and a long answer streamed in many deltas shows whole, once, as it streams and after
// its end.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace long_answer_test {

namespace {

const QString projectId = u"ws_changelog"_s;
const QString sessionId = u"ses_changelog"_s;
const QString title = u"Write the changelog"_s;
const QString storedEnd = u"That is every change of the release."_s;
const QString lastRow = u"Changelog written."_s;
const QString liveEnd = u"That is every change since."_s;
const QString loggedSessionId = u"ses_logged"_s;
const QString loggedTitle = u"Read the long log"_s;
const QString loggedEnd = u"That is the whole log."_s;

// Lines of a changelog, about `size` characters, ending in `end`.
QString changelog(qsizetype size, const QString &end)
{
    QString text;
    for (int line = 0; text.size() < size; ++line)
        text += u"- Change %1: the reconnect path keeps its draft while the row grows.\n"_s.arg(line);
    return text + end;
}

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Release"_s));
    controlPlane.putSession(session(sessionId, projectId, title));
    controlPlane.setTranscript(
        sessionId,
        {item(u"tr_0"_s, TranscriptItemType::userPrompt, u"Write it all down."_s, timestamp(0)),
         item(u"tr_1"_s, TranscriptItemType::assistantNarrative, changelog(400'000, storedEnd), timestamp(1)),
         item(u"tr_2"_s, TranscriptItemType::assistantNarrative, lastRow, timestamp(2))});
    // A session whose answer only its log holds, one of its deltas 300,000 characters at once.
    controlPlane.putSession(session(loggedSessionId, projectId, loggedTitle));
    controlPlane.setTranscript(loggedSessionId,
                               {item(u"lg_0"_s, TranscriptItemType::userPrompt, u"Read it back."_s, timestamp(0))});
    const JSONObject answer{{u"itemId"_s, JSONValue(u"logged_answer"_s)}};
    controlPlane.logEvent(EventType::assistantTextStart, loggedSessionId, answer);
    for (const QString &piece : {changelog(300'000, {}), loggedEnd}) {
        JSONObject delta = answer;
        delta[u"text"_s] = JSONValue(piece);
        controlPlane.logEvent(EventType::assistantTextDelta, loggedSessionId, std::move(delta));
    }
    controlPlane.logEvent(EventType::assistantTextEnd, loggedSessionId, answer);
}

// How many shown message views end with `end`.
int viewsEnding(QWidget *window, const QString &end)
{
    int count = 0;
    for (const VexlorTextView *view : window->findChildren<VexlorTextView *>()) {
        if (view->isVisible() && QStringView(view->styledText().text).trimmed().endsWith(end))
            ++count;
    }
    return count;
}

class LongAnswer : public LiveAppTest {
protected:
    LongAnswer() : LiveAppTest(&seed) {}
};

} // namespace

TEST_F(LongAnswer, AStoredAnswerOfHundredsOfKilobytesOpensWholeAndOneStreamedInShowsOnce)
{
    ASSERT_TRUE(app->openSessionFromSidebar(title));
    ASSERT_TRUE(eventually([&] { return app->shows(lastRow); })) << "the row after the long answer never showed";
    EXPECT_EQ(app->countShown(lastRow), 1);
    // Opened at its end: the long answer's end is in view, all of its text in its row.
    ASSERT_TRUE(eventually([&] { return viewsEnding(app->window(), storedEnd) == 1; }));

    ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(sessionId) == 1; }));
    const QString itemId = u"live_changelog"_s;
    // Long enough that the answer outgrows its buffers into ones made ahead while the rows hold it.
    // One delta in the middle carries 300,000 characters at once: it is cleaned away from the
    // window while the deltas after it wait their turn.
    const QString streamed = changelog(600'000, liveEnd);
    controlPlane.emitEvent(EventType::assistantTextStart, sessionId, JSONObject{{u"itemId"_s, JSONValue(itemId)}});
    const qsizetype longFrom = 200'000;
    const qsizetype longLength = 300'000;
    for (qsizetype at = 0; at < streamed.size();) {
        qsizetype length = 16 * 1024;
        if (at == longFrom)
            length = longLength;
        else if (at < longFrom)
            length = std::min(length, longFrom - at);
        controlPlane.emitEvent(
            EventType::assistantTextDelta, sessionId,
            JSONObject{{u"itemId"_s, JSONValue(itemId)}, {u"text"_s, JSONValue(streamed.mid(at, length))}});
        at += length;
    }
    ASSERT_TRUE(eventually([&] { return viewsEnding(app->window(), liveEnd) == 1; }))
        << "the streamed answer never showed whole";
    controlPlane.emitEvent(EventType::assistantTextEnd, sessionId, JSONObject{{u"itemId"_s, JSONValue(itemId)}});
    // Its finished rendering replaces the streaming one: still whole, still once.
    ASSERT_TRUE(eventually([&] {
        const ConversationScreen *screen = app->conversation(sessionId);
        if (!screen)
            return false;
        const ConversationEntries &entries = screen->store()->entries();
        return std::any_of(entries.begin(), entries.end(), [&](const ConversationTranscriptEntry &entry) {
            return entry.id == itemId && !entry.isStreaming;
        });
    })) << "the streamed answer never ended";
    EXPECT_TRUE(eventually([&] { return viewsEnding(app->window(), liveEnd) == 1; }));
    UiHarness::flush();
    EXPECT_EQ(viewsEnding(app->window(), liveEnd), 1);
}

// Opening a conversation whose log, after its page, holds an answer with one very long delta: the
// answer is made away from the window and shows whole, once.
TEST_F(LongAnswer, AnAnswerOnlyTheLogHoldsWithAVeryLongDeltaOpensWholeOnce)
{
    ASSERT_TRUE(app->openSessionFromSidebar(loggedTitle));
    const auto wholeAnswers = [&] {
        int count = 0;
        for (const VexlorTextView *view : app->window()->findChildren<VexlorTextView *>()) {
            const QStringView shown = QStringView(view->styledText().text).trimmed();
            if (view->isVisible() && shown.endsWith(loggedEnd) && shown.size() > 300'000)
                ++count;
        }
        return count;
    };
    ASSERT_TRUE(eventually([&] { return wholeAnswers() == 1; })) << "the logged answer never showed whole";
    UiHarness::flush();
    EXPECT_EQ(wholeAnswers(), 1);
    EXPECT_EQ(viewsEnding(app->window(), loggedEnd), 1);
}

} // namespace long_answer_test
