// A create whose answer is lost: the control plane stores the new project (or automation), then
// the connection closes before the app hears of it. The user sees the failure and asks again with
// the same form: the app repeats its own request under its own key, and the control plane holds
// one. A form changed meanwhile is a request of its own.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/app/FeatureCompositionRoot.h"
#include "VexlorOS/navigation/AppNavigationController.h"
#include "VexlorOS/navigation/AppRoute.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/projects/WorkspacesFeature.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace retried_create_test {

namespace {

const QString projectId = u"ws_shop"_s;

void seed(LoopbackControlPlane &controlPlane)
{
    controlPlane.putWorkspace(ControlPlaneData::workspace(projectId, u"Shop"_s));
}

// The answer is made (and the key remembered) before it breaks off, as on a real service.
LoopbackControlPlane::Fault lostAnswer()
{
    LoopbackControlPlane::Fault fault;
    fault.cutOffAnswer = true;
    return fault;
}

class RetriedCreate : public LiveAppTest {
protected:
    RetriedCreate() : LiveAppTest(&seed) {}

    // The shown widget of type T whose object name or accessible name is `name`.
    template <class T = QWidget> T *shown(const QString &name) const
    {
        for (T *widget : app->window()->findChildren<T *>())
            if (widget->isVisible() && (widget->objectName() == name || widget->accessibleName() == name))
                return widget;
        return nullptr;
    }

    bool click(const QString &name)
    {
        QWidget *widget = nullptr;
        if (!eventually([&] { return (widget = shown(name)) && widget->isEnabled(); }))
            return false;
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        return true;
    }

    // Replaces the text of a line field as the user types it.
    bool type(const QString &name, const QString &text)
    {
        QLineEdit *field = nullptr;
        if (!eventually([&] { return (field = shown<QLineEdit>(name)) != nullptr; }))
            return false;
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        return field->text() == text;
    }

    std::vector<std::string> keysOf(const std::string &operationId) const
    {
        std::vector<std::string> keys;
        for (const ControlPlaneRequest &request : controlPlane.requests(operationId))
            keys.push_back(request.idempotencyKey());
        return keys;
    }

    size_t projectsNamed(const QString &name) const
    {
        const std::vector<Workspace> all = controlPlane.workspaces();
        return size_t(std::count_if(all.begin(), all.end(), [&](const Workspace &w) { return w.displayName == name; }));
    }

    size_t automationsNamed(const QString &name) const
    {
        const std::vector<Automation> all = controlPlane.automations();
        return size_t(std::count_if(all.begin(), all.end(), [&](const Automation &a) { return a.name == name; }));
    }
};

} // namespace

TEST_F(RetriedCreate, AProjectCreatedAgainAfterALostAnswerIsOneProject)
{
    ASSERT_TRUE(eventually([&] { return app->shows(u"Shop"_s); })) << "the projects never showed";
    app->environment()->navigation()->push(AppRoute(AppRoute::AddRepo{}));
    ASSERT_TRUE(click(u"addRepo.choose.local"_s));
    // The next two creates are stored, their answers lost: the app says it could not reach the
    // control plane, and the form stays.
    LoopbackControlPlane::Fault lost = lostAnswer();
    lost.times = 2;
    controlPlane.failNext("workspace.create", lost);
    // After a failed create the flow asks again where the GitHub connection stands (this control
    // plane lists no installations, which leaves it disconnected); the next create waits for that.
    AddRepoStore *store = app->environment()->composition()->workspaces().addRepoStore();
    const auto createdAndFailed = [&](size_t creates) {
        return eventually([&] {
            QWidget *create = shown(u"addRepo.createBlank"_s);
            return controlPlane.count("workspace.create") == creates &&
                   controlPlane.count("github.installations.list") == creates + 1 &&
                   store->flowState() == AddRepoFlowState::disconnected && store->error() && create &&
                   create->isEnabled();
        });
    };

    ASSERT_TRUE(type(u"addRepo.blankName"_s, u"Proj one"_s));
    ASSERT_TRUE(click(u"addRepo.createBlank"_s));
    ASSERT_TRUE(createdAndFailed(1));
    ASSERT_EQ(projectsNamed(u"Proj one"_s), 1u) << "the control plane stored the request";

    // A form changed after the lost answer is a request of its own.
    ASSERT_TRUE(type(u"addRepo.blankName"_s, u"Proj closed"_s));
    ASSERT_TRUE(click(u"addRepo.createBlank"_s));
    ASSERT_TRUE(createdAndFailed(2));
    ASSERT_EQ(projectsNamed(u"Proj closed"_s), 1u);

    // Create again, the form unchanged: the same request under the same key, one project.
    ASSERT_TRUE(click(u"addRepo.createBlank"_s));
    ASSERT_TRUE(eventually([&] { return app->shows(u"Proj closed is ready."_s); }))
        << "the retried create did not finish";
    const std::vector<std::string> keys = keysOf("workspace.create");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_FALSE(keys[0].empty());
    EXPECT_NE(keys[1], keys[0]) << "a changed form went out under the key of the one before";
    EXPECT_EQ(keys[2], keys[1]) << "the retry went out under a new key";
    EXPECT_EQ(projectsNamed(u"Proj closed"_s), 1u);
    EXPECT_EQ(projectsNamed(u"Proj one"_s), 1u);
    EXPECT_EQ(controlPlane.workspaces().size(), 3u);
}

TEST_F(RetriedCreate, AnAutomationSavedAgainAfterALostAnswerIsOneAutomation)
{
    ASSERT_TRUE(eventually([&] { return app->shows(u"Shop"_s); })) << "the projects never showed";
    app->environment()->navigation()->push(AppRoute(AppRoute::AutomationEdit{std::nullopt, projectId}));

    controlPlane.failNext("automation.create", lostAnswer());
    ASSERT_TRUE(type(u"Name"_s, u"Auto closed"_s));
    QPlainTextEdit *prompt = nullptr;
    ASSERT_TRUE(eventually([&] { return (prompt = shown<QPlainTextEdit>(u"Prompt"_s)) != nullptr; }));
    prompt->setFocus();
    QTest::keyClicks(prompt, u"Summarize the changes."_s);
    ASSERT_TRUE(click(u"Save automation"_s));
    ASSERT_TRUE(eventually([&] {
        return controlPlane.count("automation.create") == 1 && shown(u"automationEdit.error"_s);
    })) << "the lost answer was not shown as a failed save";
    ASSERT_EQ(automationsNamed(u"Auto closed"_s), 1u) << "the control plane stored the first request";

    // Save again, the draft unchanged: one automation.
    ASSERT_TRUE(click(u"Save automation"_s));
    ASSERT_TRUE(eventually([&] {
        return controlPlane.count("automation.create") == 2 && !shown(u"automationEdit.error"_s);
    })) << "the retried save did not go through";
    const std::vector<std::string> keys = keysOf("automation.create");
    EXPECT_FALSE(keys[0].empty());
    EXPECT_EQ(keys[0], keys[1]) << "the retry went out under a new key";
    EXPECT_EQ(automationsNamed(u"Auto closed"_s), 1u);
    EXPECT_EQ(controlPlane.automations().size(), 1u);
}

} // namespace retried_create_test
