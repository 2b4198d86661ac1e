// The composed app against a control plane on this machine: a conversation longer than its window
// opens at its newest rows, in the first frame that shows it and without a scroll through the
// rest, and the rows that come live after that follow with motion.

#include "tests/e2e/LiveAppRig.h"
#include "tests/support/FirstListFrame.h"

#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/screens/session/ConversationView.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace long_conversation_test {

namespace {

const QString projectId = u"ws_long"_s;
const QString sessionId = u"ses_long"_s;
const QString title = u"Port the parser"_s;
// More rows than the window shows, and fewer than the page the conversation asks for.
constexpr int storedRows = 160;

QString rowText(int index)
{
    return u"Step %1 of the port is done."_s.arg(index);
}

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Parser"_s));
    controlPlane.putSession(session(sessionId, projectId, title));
    std::vector<TranscriptItem> items;
    for (int i = 0; i < storedRows; ++i)
        items.push_back(item(u"tr_%1"_s.arg(i, 3, 10, QChar(u'0')),
                             i % 2 ? TranscriptItemType::assistantNarrative : TranscriptItemType::userPrompt,
                             rowText(i), timestamp(i)));
    controlPlane.setTranscript(sessionId, std::move(items));
}

VexlorVirtualList *transcriptOf(QWidget *window)
{
    auto *conversation = window->findChild<ConversationView *>();
    return conversation ? conversation->transcript() : nullptr;
}

class LongConversation : public LiveAppTest {
protected:
    LongConversation() : LiveAppTest(&seed) {}
    void SetUp() override
    {
        UiHarness::pin();
        // Motion on, as on most desktops: only then would an opening scroll show.
        VexlorTheme::instance().setReduceMotion(false);
        LiveAppTest::SetUp();
    }
    void TearDown() override
    {
        LiveAppTest::TearDown();
        UiHarness::pin();
    }
};

} // namespace

TEST_F(LongConversation, OpensAtItsNewestRowsAndFollowsWhatComesLive)
{
    FirstListFrame first([window = app->window()] { return transcriptOf(window); });
    qApp->installEventFilter(&first);
    ASSERT_TRUE(app->openSessionFromSidebar(title));
    ASSERT_TRUE(eventually([&] { return first.seen; })) << "the transcript was never painted";
    qApp->removeEventFilter(&first);

    EXPECT_TRUE(first.visibleKeys.contains(u"tr_159"_s)) << first.visibleKeys.join(u", "_s).toStdString();
    EXPECT_FALSE(first.visibleKeys.contains(u"tr_000"_s));
    EXPECT_EQ(first.distanceToEnd, 0);
    EXPECT_FALSE(first.animating) << "the opening scrolled with motion";
    ASSERT_TRUE(app->shows(rowText(storedRows - 1)));

    // The conversation asked for one page, as large as the control plane may give.
    const std::vector<ControlPlaneRequest> pages = controlPlane.requests("session.transcript.get");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages.front().query.at("limit"), "200");
    EXPECT_FALSE(pages.front().query.contains("cursor"));

    // A row the agent writes now comes into view at the end.
    ASSERT_TRUE(eventually([&] { return controlPlane.openStreamsFor(sessionId) == 1; }));
    VexlorVirtualList *list = transcriptOf(app->window());
    ASSERT_TRUE(list);
    controlPlane.emitEvent(
        EventType::assistantTextDelta, sessionId,
        JSONObject{{u"itemId"_s, JSONValue(u"n_live"_s)}, {u"text"_s, JSONValue(u"The last test passes."_s)}});
    ASSERT_TRUE(eventually([&] { return list->visibleKeys().contains(u"n_live"_s) && !listScrollsWithMotion(list); }));
    EXPECT_EQ(list->distanceToEnd(), 0);
    EXPECT_TRUE(app->shows(u"The last test passes."_s));

    // The agent goes to work and has written more rows since: the round that catches up merges a
    // page of the newest rows among the rows shown, each once, and the end stays in view. (A page
    // without a cursor holds the newest rows here; the loopback's own route gives the oldest.)
    constexpr int written = 4;
    {
        using namespace ControlPlaneData;
        std::vector<TranscriptItem> items;
        for (int i = 0; i < storedRows + written; ++i)
            items.push_back(item(u"tr_%1"_s.arg(i, 3, 10, QChar(u'0')),
                                 i % 2 ? TranscriptItemType::assistantNarrative : TranscriptItemType::userPrompt,
                                 rowText(i), i < storedRows ? timestamp(i) : u"2099-01-01T00:00:0%1Z"_s.arg(i)));
        controlPlane.route("session.transcript.get", [items](const ControlPlaneRequest &) {
            TranscriptPage page;
            page.data.assign(items.end() - 20, items.end());
            return ScriptedResponse::json(200, encodeJSON(page).toStdString());
        });
        Session running = session(sessionId, projectId, title, LifecycleStatusParent::busy);
        running.listSignal = ListSignal::running;
        controlPlane.putSession(running);
    }
    controlPlane.emitEvent(
        EventType::sessionStatus, sessionId,
        JSONObject{{u"lifecycleStatus"_s, JSONValue(u"busy"_s)}, {u"listSignal"_s, JSONValue(u"running"_s)}});
    const QString newest = u"tr_%1"_s.arg(storedRows + written - 1, 3, 10, QChar(u'0'));
    ASSERT_TRUE(eventually([&] { return list->visibleKeys().contains(newest) && !listScrollsWithMotion(list); }))
        << list->visibleKeys().join(u", "_s).toStdString();
    EXPECT_EQ(list->distanceToEnd(), 0);
    QStringList keys;
    for (const RowSpec &row : list->rows())
        keys << row.key;
    for (const QString &key : {u"tr_159"_s, u"tr_160"_s, newest, u"n_live"_s})
        EXPECT_EQ(keys.count(key), 1) << key.toStdString() << " in " << keys.join(u", "_s).toStdString();
    EXPECT_EQ(keys.filter(u"#"_s), QStringList()) << "a row shown twice";
    QStringList stored = keys.filter(u"tr_"_s);
    EXPECT_EQ(stored.size(), storedRows + written);
    EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end())) << stored.join(u", "_s).toStdString();
}

} // namespace long_conversation_test
