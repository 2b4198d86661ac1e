// Opening a conversation longer than its window: what the first painted frame of the transcript
// shows, and that only later growth scrolls with motion.

#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/fixtures/FakeComposerTransport.h"
#include "VexlorOS/fixtures/FakeConversationTransport.h"
#include "VexlorOS/fixtures/FixtureContextUsageService.h"
#include "VexlorOS/screens/session/ConversationScreen.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include "tests/sessions/SessionsTestSupport.h"
#include "tests/support/FirstListFrame.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

std::vector<TranscriptItem> longTranscript(int count)
{
    std::vector<TranscriptItem> items;
    for (int i = 0; i < count; ++i) {
        const QString time =
            u"2026-07-12T%1:%2:00Z"_s.arg(10 + i / 60, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0'));
        items.push_back(item(u"t_%1"_s.arg(i, 4, 10, QChar(u'0')),
                             i % 2 ? TranscriptItemType::assistantNarrative : TranscriptItemType::userPrompt,
                             u"Message %1"_s.arg(i), time));
    }
    return items;
}

// A conversation screen over the stored transcript, in a window of its own, not yet shown.
std::unique_ptr<ConversationScreen> screenOver(const std::vector<TranscriptItem> &transcript)
{
    auto conversation = std::make_shared<FakeConversationTransport>(FakeConversationFixtures::session(), transcript,
                                                                    std::vector<EventEnvelope>{});
    auto composer = std::make_shared<FakeComposerTransport>(
        FakeConversationFixtures::session(), FakeComposerFixtures::catalog(), FakeComposerFixtures::defaultModel());
    auto context = std::make_shared<FixtureContextUsageService>(std::map<QString, ContextUsage>{});
    ConversationViewOptions options;
    options.composerEnvironment = ComposerViewEnvironment{};
    auto screen = std::make_unique<ConversationScreen>(u"sess_1"_s, conversation, composer, context, ScreenContext{},
                                                       std::move(options));
    screen->resize(720, 640);
    return screen;
}

// Shows the screen and returns what its transcript showed in the first frame that painted rows.
void showAndReadFirstFrame(ConversationScreen &screen, FirstListFrame &first)
{
    qApp->installEventFilter(&first);
    screen.show();
    const bool seen = UiHarness::settle([&] { return first.seen; });
    qApp->removeEventFilter(&first);
    ASSERT_TRUE(seen) << "the transcript never painted its rows";
}

} // namespace

TEST(ConversationOpening, TheFirstFrameShowsTheNewestRowsUnanimatedAndLaterRowsScrollWithMotion)
{
    UiHarness::pin();
    // Motion on, as on most desktops: an animated opening is what the first frame must not show.
    VexlorTheme::instance().setReduceMotion(false);

    const std::vector<TranscriptItem> transcript = longTranscript(400);
    std::unique_ptr<ConversationScreen> owned = screenOver(transcript);
    ConversationScreen &screen = *owned;

    FirstListFrame first([&] { return screen.view()->transcript(); });
    ASSERT_NO_FATAL_FAILURE(showAndReadFirstFrame(screen, first));

    ASSERT_EQ(screen.store()->entries().size(), transcript.size());
    EXPECT_TRUE(first.visibleKeys.contains(transcript.back().id)) << first.visibleKeys.join(u", "_s).toStdString();
    EXPECT_FALSE(first.visibleKeys.contains(transcript.front().id));
    EXPECT_EQ(first.distanceToEnd, 0);
    EXPECT_FALSE(first.animating) << "the opening scrolled with motion";
    VexlorVirtualList *list = screen.view()->transcript();
    EXPECT_FALSE(listScrollsWithMotion(list));
    EXPECT_EQ(list->distanceToEnd(), 0);

    // A row that arrives later moves the view along with motion.
    JSONObject data{{u"type"_s, u"assistant_narrative"_s}, {u"itemId"_s, u"t_late"_s}, {u"text"_s, u"Later"_s}};
    screen.store()->ingest(
        event(EventType::transcriptItem, std::move(data), u"ev_late"_s, u"2026-07-13T00:00:00Z"_s, u"sess_1"_s));
    screen.view()->flushRender();
    EXPECT_TRUE(listScrollsWithMotion(list));
    ASSERT_TRUE(UiHarness::settle([&] { return !listScrollsWithMotion(list); }));
    EXPECT_EQ(list->distanceToEnd(), 0);
    EXPECT_TRUE(list->visibleKeys().contains(u"t_late"_s));

    UiHarness::pin();
}

TEST(ConversationOpening, AQuestionStillOpenFarUpIsWhereTheFirstFrameStands)
{
    UiHarness::pin();
    std::vector<TranscriptItem> transcript = longTranscript(400);
    transcript[20] =
        item(u"t_q_open"_s, TranscriptItemType::systemNotice, u"Which density target?"_s, transcript[20].createdAt,
             obj(R"({"questionId":"q1","prompt":"Which density target?","multiSelect":false,
                                  "options":[{"id":"compact","label":"Compact"}]})"));
    std::unique_ptr<ConversationScreen> owned = screenOver(transcript);
    ConversationScreen &screen = *owned;

    FirstListFrame first([&] { return screen.view()->transcript(); });
    ASSERT_NO_FATAL_FAILURE(showAndReadFirstFrame(screen, first));

    // The question waits for the user: the view stands at it, not at the newest rows.
    EXPECT_TRUE(first.visibleKeys.contains(u"t_q_open"_s)) << first.visibleKeys.join(u", "_s).toStdString();
    EXPECT_FALSE(first.visibleKeys.contains(transcript.back().id));
    EXPECT_GT(first.distanceToEnd, 0);
    UiHarness::pin();
}

// A stored answer many screens long before a short last row: the conversation opens with its last
// row on screen, stays there once the layout has settled (the scroll bar the long answer brings
// must not push it away) and when the window is made narrower, which makes the answer taller.
TEST(ConversationOpening, ALongAnswerBeforeAShortLastRowOpensAtTheLastRow)
{
    UiHarness::pin();
    const QString letters = u"thestreamkeepsdraftstatewhileitsrowgrows"_s;
    struct Case {
        const char *name;
        QString answer;
    };
    const std::vector<Case> cases = {
        {"words", QString(letters.left(9) + u' ').repeated(4000)},
        {"unbroken", letters.repeated(1000)},
        {"short lines", QString(letters + u'\n').repeated(1000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TranscriptItem> transcript = longTranscript(6);
        transcript.push_back(
            item(u"t_long"_s, TranscriptItemType::assistantNarrative, c.answer, u"2026-07-12T11:00:00Z"_s));
        transcript.push_back(item(u"t_last"_s, TranscriptItemType::userPrompt, u"Thanks"_s, u"2026-07-12T11:01:00Z"_s));
        std::unique_ptr<ConversationScreen> screen = screenOver(transcript);

        FirstListFrame first([&] { return screen->view()->transcript(); });
        ASSERT_NO_FATAL_FAILURE(showAndReadFirstFrame(*screen, first));
        EXPECT_TRUE(first.visibleKeys.contains(u"t_last"_s)) << first.visibleKeys.join(u", "_s).toStdString();
        EXPECT_EQ(first.distanceToEnd, 0);

        // Once every posted layout request and resize has been handled, the end is still in view.
        VexlorVirtualList *list = screen->view()->transcript();
        UiHarness::flush();
        ASSERT_TRUE(UiHarness::settle([&] { return !listScrollsWithMotion(list); }));
        UiHarness::flush();
        EXPECT_TRUE(list->visibleKeys().contains(u"t_last"_s)) << list->visibleKeys().join(u", "_s).toStdString();
        EXPECT_EQ(list->distanceToEnd(), 0);

        // A narrower window makes the long answer taller again: the end stays in view.
        screen->resize(560, 640);
        UiHarness::flush();
        ASSERT_TRUE(UiHarness::settle([&] { return !listScrollsWithMotion(list); }));
        EXPECT_TRUE(list->visibleKeys().contains(u"t_last"_s))
            << "narrowed: " << list->visibleKeys().join(u", "_s).toStdString();
        EXPECT_EQ(list->distanceToEnd(), 0) << "narrowed";
    }
    UiHarness::pin();
}
