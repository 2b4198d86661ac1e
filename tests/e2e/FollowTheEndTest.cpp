// The composed app against a control plane on this machine: a conversation that follows its end
// stays at its end through a long streamed answer whose markdown reads very differently as it
// grows ("*a " fifty thousand times, then "**b" as often), its rendering coming in and its lines
// laid out long after its last delta, and the short answer after it shows in view.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorTextLayout.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/screens/session/ConversationView.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace follow_the_end_test {

namespace {

const QString projectId = u"ws_stars"_s;
const QString sessionId = u"ses_stars"_s;
const QString title = u"Print the stars"_s;
const QString shortAnswer = u"That was every star."_s;

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Stars"_s));
    controlPlane.putSession(session(sessionId, projectId, title));
    controlPlane.setTranscript(sessionId,
                               {item(u"st_0"_s, TranscriptItemType::userPrompt, u"Print them all."_s, timestamp(0))});
}

void streamAnswer(LoopbackControlPlane &controlPlane, const QString &itemId, const QString &text, qsizetype piece)
{
    const JSONObject id{{u"itemId"_s, JSONValue(itemId)}};
    controlPlane.emitEvent(EventType::assistantTextStart, sessionId, id);
    for (qsizetype at = 0; at < text.size(); at += piece) {
        JSONObject delta = id;
        delta[u"text"_s] = JSONValue(text.mid(at, piece));
        controlPlane.emitEvent(EventType::assistantTextDelta, sessionId, std::move(delta));
    }
    controlPlane.emitEvent(EventType::assistantTextEnd, sessionId, id);
}

class FollowTheEnd : public LiveAppTest {
protected:
    FollowTheEnd() : LiveAppTest(&seed) {}

    ConversationView *view() const
    {
        const ConversationScreen *screen = app->conversation(sessionId);
        return screen ? screen->view() : nullptr;
    }
    // The shown message view whose text ends with `end`.
    VexlorTextView *message(const QString &end) const
    {
        for (VexlorTextView *text : app->window()->findChildren<VexlorTextView *>())
            if (text->isVisible() && QStringView(text->styledText().text).trimmed().endsWith(end))
                return text;
        return nullptr;
    }
};

} // namespace

TEST_F(FollowTheEnd, ALongAnswerWhoseMarkdownChangesAsItGrowsKeepsTheNextRowInView)
{
    ASSERT_TRUE(app->openSessionFromSidebar(title));
    ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(sessionId) == 1 && view(); }));
    ASSERT_TRUE(view()->store()->followMode());

    streamAnswer(controlPlane, u"stars"_s, u"*a "_s.repeated(50'000) + u"**b"_s.repeated(50'000), 4096);
    ASSERT_TRUE(eventually([&] {
        const ConversationEntries &entries = view()->store()->entries();
        return std::any_of(entries.begin(), entries.end(), [](const ConversationTranscriptEntry &entry) {
            return entry.id == u"stars"_s && !entry.isStreaming;
        });
    })) << "the long answer never ended";
    streamAnswer(controlPlane, u"after_stars"_s, shortAnswer, 4096);

    // Everything the long answer brings comes: its rendering, and its lines laid out to the last.
    ASSERT_TRUE(eventually([&] { return message(shortAnswer) != nullptr; })) << "the short answer never showed";
    ASSERT_TRUE(eventually(
        [&] {
            const VexlorTextView *stars = message(u"b"_s);
            return stars && stars->styledText().text.size() > 100'000 && stars->textLayout().isComplete() &&
                   !VexlorText::hasStepsLeft();
        },
        std::chrono::seconds(120)))
        << "the long answer was never laid out whole";
    UiHarness::flush();

    EXPECT_TRUE(view()->store()->followMode()) << "nobody scrolled: the conversation still follows";
    VexlorVirtualList *list = view()->transcript();
    EXPECT_EQ(list->distanceToEnd(), 0) << "the view left the end";
    const VexlorTextView *next = message(shortAnswer);
    ASSERT_NE(next, nullptr);
    const QRect shown(next->mapTo(list->viewport(), QPoint(0, 0)), next->size());
    EXPECT_TRUE(list->viewport()->rect().contains(shown))
        << "the short answer is out of view: " << shown.y() << " in a view " << list->viewport()->height() << " high";
}

} // namespace follow_the_end_test
