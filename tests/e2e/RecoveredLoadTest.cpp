// The composed app against a control plane on this machine whose session reads fail for a while
// behind a proxy (503 with an HTML page): the conversation offers Retry, and once the reads are
// answered again and the user retries, the composer shows what is true of the session too: its
// failure is gone and its model menu names the session's model.

#include "tests/e2e/LiveAppRig.h"

#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/screens/session/ComposerView.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace recovered_load_test {

namespace {

const QString projectId = u"ws_notes"_s;
const QString sessionId = u"ses_notes"_s;
const QString title = u"Sort the release notes"_s;
const QString narrativeText = u"The notes are sorted by date."_s;
const QString unavailable = u"Service temporarily unavailable (503)"_s;

void seed(LoopbackControlPlane &controlPlane)
{
    using namespace ControlPlaneData;
    controlPlane.putWorkspace(workspace(projectId, u"Notes"_s));
    controlPlane.putSession(session(sessionId, projectId, title));
    controlPlane.setTranscript(sessionId,
                               {item(u"n1"_s, TranscriptItemType::userPrompt, u"Sort the notes"_s, timestamp(61)),
                                item(u"n2"_s, TranscriptItemType::assistantNarrative, narrativeText, timestamp(62))});
}

class RecoveredLoad : public LiveAppTest {
protected:
    RecoveredLoad() : LiveAppTest(&seed) {}

    // The shown "Couldn’t load conversation" state.
    VexlorEmptyState *loadFailure() const
    {
        for (VexlorEmptyState *state : app->window()->findChildren<VexlorEmptyState *>())
            if (state->isVisible() && state->titleLabel()->text() == u"Couldn\u2019t load conversation"_s)
                return state;
        return nullptr;
    }
    // What the composer's status line says, when it is shown.
    QString composerStatus() const
    {
        ComposerView *composer = app->composer();
        return composer && composer->statusLine()->isVisible() ? composer->statusLine()->text() : QString();
    }
    QString modelMenuName() const
    {
        ComposerView *composer = app->composer();
        auto *button = composer ? composer->findChild<QWidget *>(u"composer.model"_s) : nullptr;
        return button ? button->accessibleName() : QString();
    }
};

TEST_F(RecoveredLoad, RetryAfterAFailedOpeningClearsTheComposersFailureAndNamesItsModel)
{
    controlPlane.failNext("session.get", {.status = 503, .times = 1000, .htmlBody = true});
    ASSERT_TRUE(app->openSessionFromSidebar(title));
    ASSERT_TRUE(eventually([&] { return loadFailure() && composerStatus() == unavailable; }))
        << "status line: " << composerStatus().toStdString();
    EXPECT_EQ(modelMenuName(), u"Model, Model"_s) << "no session read: no model known";

    controlPlane.clearFaults("session.get");
    VexlorPrimaryButton *retry = loadFailure()->primaryButton();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->title(), u"Retry"_s);
    QTest::mouseClick(retry, Qt::LeftButton);

    ASSERT_TRUE(eventually([&] { return app->shows(narrativeText); }));
    // The session's model, by its id: the catalog here lists no model the menu offers.
    EXPECT_TRUE(eventually([&] { return composerStatus().isEmpty() && modelMenuName() == u"Model, model-a"_s; }))
        << "status line: " << composerStatus().toStdString() << "; model menu: " << modelMenuName().toStdString();
}

} // namespace

} // namespace recovered_load_test
