// The keyboard focus on a control that goes while the user waits, live against a control plane on
// this machine, with the window active and with another window in front: a compaction that fails
// takes "Compact context" away (the Context screen has no control left: the focus goes to its
// way back, the toolbar's Back), and a subagent that ends while "Cancel subagent" has the focus
// shows "Retry subagent" in its place, which takes it. Behind another window the window keeps that
// focus and gives it back once active, never its first control.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/screens/session/ContextDetailsView.h"
#include "VexlorOS/sessions/ContextStore.h"
#include "VexlorOS/shell/RootShellView.h"
#include "VexlorOS/shell/WindowToolbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

// Named, not anonymous: this file shares a unity batch with roads of the same helper names.
namespace control_gone_focus_road {

const QString projectId = u"ws_shop"_s;
const QString sessionId = u"ses_refactor"_s;
const QString title = u"Split the checkout module"_s;
const QString said = u"The module is split in three."_s;
const QString subagentId = u"sub_tests"_s;

// Whether the subagent the control plane reports has ended; read on the server's threads.
std::atomic<bool> subagentEnded{false};

template <class T> ScriptedResponse encoded(const T &value)
{
    return ScriptedResponse::json(200, encodeJSON(value).toStdString());
}

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Shop"_s));
    controlPlane.putSession(session(sessionId, projectId, title));
    controlPlane.setTranscript(sessionId, {item(u"n1"_s, TranscriptItemType::assistantNarrative, said, timestamp(10))});
    subagentEnded = false;
    controlPlane.route("subagent.get", [](const ControlPlaneRequest &) {
        Subagent subagent;
        subagent.id = subagentId;
        subagent.parentSessionId = sessionId;
        subagent.workspaceId = projectId;
        subagent.title = u"Run the tests"_s;
        subagent.mode = SubagentMode::readOnly;
        subagent.lifecycleStatus = subagentEnded ? LifecycleStatusChild::failed : LifecycleStatusChild::running;
        subagent.createdAt = subagent.updatedAt = timestamp(20);
        return encoded(subagent);
    });
    controlPlane.route("subagent.transcript.get", [](const ControlPlaneRequest &) {
        return encoded(TranscriptPage{
            CursorPage{}, {item(u"s1"_s, TranscriptItemType::userPrompt, u"Run the checkout tests"_s, timestamp(20))}});
    });
}

std::string describe(const QWidget *widget)
{
    if (!widget)
        return "nothing";
    const QString name =
        widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
    return QString(name + u" \""_s + widget->accessibleName() + u"\""_s).toStdString();
}

class ControlGoneFocus : public LiveAppTest, public ::testing::WithParamInterface<bool> {
protected:
    ControlGoneFocus() : LiveAppTest(&seed) {}

    bool behind() const { return GetParam(); }

    void openConversation()
    {
        QApplication::setActiveWindow(app->window());
        ASSERT_TRUE(app->openSessionFromSidebar(title));
        ASSERT_TRUE(eventually([&] { return app->shows(said); }));
    }

    // The shown widget of the window with this object name; null while there is none.
    QWidget *shown(const QString &id) const
    {
        for (QWidget *widget : app->window()->findChildren<QWidget *>(id))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }

    // With another window in front, from now on, when the case asks for it.
    void maybePutAnotherWindowInFront()
    {
        if (!behind())
            return;
        other = std::make_unique<QWidget>();
        other->resize(200, 120);
        other->show();
        QApplication::setActiveWindow(other.get());
        ASSERT_TRUE(eventually([&] { return other->isActiveWindow(); }));
    }

    // Where the window's focus is once it is active (again).
    QWidget *focusOnceActive()
    {
        if (other) {
            other->hide();
            QApplication::setActiveWindow(app->window());
            EXPECT_TRUE(eventually([&] { return app->window()->isActiveWindow() && QApplication::focusWidget(); }));
        }
        UiHarness::flush();
        return QApplication::focusWidget();
    }

    std::unique_ptr<QWidget> other;
};

TEST_P(ControlGoneFocus, AFailedCompactionLeavesTheFocusOnTheWayBackFromContext)
{
    openConversation();
    QWidget *ring = nullptr;
    ASSERT_TRUE(eventually([&] {
        ring = app->shell()->toolbar()->contextRing();
        return ring && ring->isVisible();
    }));
    QTest::mouseClick(ring, Qt::LeftButton, {}, ring->rect().center());
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-CONTEXT"_s; }));
    QWidget *compact = nullptr;
    ASSERT_TRUE(eventually([&] { return (compact = shown(u"context-manual-compact"_s)) != nullptr; }))
        << "no Compact context";
    compact->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(eventually([&] { return compact->hasFocus(); }));

    // The compaction is refused, once the test has put the other window in front.
    const auto gate = std::make_shared<Latch>();
    controlPlane.failNext("session.compact", LoopbackControlPlane::Fault{.status = 500, .gate = gate});
    QTest::keyClick(compact, Qt::Key_Space);
    ASSERT_TRUE(eventually([&] { return controlPlane.count("session.compact") == 1; }));
    maybePutAnotherWindowInFront();
    gate->open();
    ASSERT_TRUE(eventually([&] { return !shown(u"context-manual-compact"_s) && app->shows(u"Context error"_s); }))
        << "the failure did not show";
    UiHarness::flush();

    QWidget *back = app->shell()->toolbar()->backButton();
    EXPECT_EQ(app->window()->focusWidget(), back)
        << "the window's focus is on " << describe(app->window()->focusWidget());
    QWidget *focus = focusOnceActive();
    EXPECT_EQ(focus, back) << "the focus is on " << describe(focus);
    EXPECT_TRUE(focus && focus->isVisible());
}

TEST_P(ControlGoneFocus, ASubagentEndingUnderCancelHandsTheFocusToRetry)
{
    openConversation();
    app->environment()->navigation()->push(AppRoute::Subagent{sessionId, subagentId});
    ASSERT_TRUE(eventually([&] { return app->shell()->topScreenID() == u"S-SUBAGENT"_s; }));
    QWidget *cancel = nullptr;
    ASSERT_TRUE(eventually([&] { return (cancel = shown(u"subagent-cancel"_s)) != nullptr; })) << "no Cancel subagent";
    EXPECT_EQ(cancel->accessibleName(), u"Cancel subagent"_s);
    cancel->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(eventually([&] { return cancel->hasFocus(); }));

    maybePutAnotherWindowInFront();
    // The subagent fails; the screen's next look at it (it looks again while the subagent runs)
    // shows Retry in Cancel's place.
    subagentEnded = true;
    QWidget *retry = nullptr;
    ASSERT_TRUE(eventually([&] { return !shown(u"subagent-cancel"_s) && (retry = shown(u"subagent-retry"_s)); }))
        << "Retry never showed";
    UiHarness::flush();

    EXPECT_EQ(app->window()->focusWidget(), retry)
        << "the window's focus is on " << describe(app->window()->focusWidget());
    QWidget *focus = focusOnceActive();
    EXPECT_EQ(focus, retry) << "the focus is on " << describe(focus);
    EXPECT_EQ(focus ? focus->accessibleName() : QString(), u"Retry subagent"_s);
}

INSTANTIATE_TEST_SUITE_P(WindowActiveOrBehind, ControlGoneFocus, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("AnotherWindowInFront") : std::string("WindowActive");
                         });

} // namespace control_gone_focus_road
