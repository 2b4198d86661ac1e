/*
 * Drives the project-creation form with simulated keys and clicks, then checks what the user sees,
 * what the service is asked and what the store keeps. The store's calls pass through a recording
 * service to a fake one, and a finished creation comes back through the view's callback into
 * `finished`. The work is asynchronous, so the tests settle on a condition or flush before they
 * look.
 */
#include "VexlorOS/screens/CreateWorkspaceView.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/projects/WorkspacesStore.h"
#include "tests/screens/ProjectScreensTestSupport.h"
#include "tests/screens/RecordingWorkspacesService.h"
#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vexlor::test::RecordingWorkspacesService;
using vexlor::test::UiHarness;

namespace vexlor {
namespace {

struct CreateFixture : ::testing::Test {
    void SetUp() override
    {
        UiHarness::pin();
        test::runTask(store->load(true));
        view = std::make_unique<CreateWorkspaceView>(
            store.get(), [this](const std::optional<WorkspaceRowModel> &row) { finished << row; });
        view->resize(520, 600);
        view->show();
        UiHarness::flush();
    }
    template <class T = QWidget> T *find(const QString &id) { return UiHarness::find<T>(view.get(), id); }
    QLineEdit *field() { return find<QLineEdit>(u"createWorkspace.name"_s); }
    VexlorPrimaryButton *submit() { return find<VexlorPrimaryButton>(u"createWorkspace.submit"_s); }
    // Null while no error is shown; the tests rely on that to tell the two states apart.
    QWidget *banner() { return view->findChild<QWidget *>(u"createWorkspace.error"_s); }
    QStringList bannerTexts() { return banner() ? test::visibleLabelTexts(banner()) : QStringList{}; }

    // Each member is built from the one before it and destroyed in reverse order, so the view goes
    // before the store whose raw pointer it was given.
    std::shared_ptr<FakeWorkspacesService> fake = std::make_shared<FakeWorkspacesService>();
    std::shared_ptr<RecordingWorkspacesService> service = std::make_shared<RecordingWorkspacesService>(fake);
    std::unique_ptr<WorkspacesStore> store = std::make_unique<WorkspacesStore>(service);
    std::unique_ptr<CreateWorkspaceView> view;
    QList<std::optional<WorkspaceRowModel>> finished;
};

TEST_F(CreateFixture, ABlankNameAsksForOneAndSendsNothing)
{
    EXPECT_EQ(view->windowTitle(), u"Create project"_s);
    EXPECT_EQ(field()->placeholderText(), u"Project name"_s);
    EXPECT_EQ(field()->accessibleName(), u"Project name"_s);
    EXPECT_EQ(banner(), nullptr);
    // The empty name sends no key at all, so the first pass submits an untouched field; the second
    // checks that spaces alone count as blank.
    for (const QString &name : {u""_s, u"   "_s}) {
        field()->clear();
        QTest::keyClicks(field(), name);
        QTest::mouseClick(submit(), Qt::LeftButton);
        UiHarness::settle([&] { return banner() != nullptr; });
        EXPECT_TRUE(bannerTexts().contains(u"Something went wrong"_s)) << bannerTexts().join(u'|').toStdString();
        EXPECT_TRUE(bannerTexts().contains(u"Enter a project name."_s));
    }
    // Return in the field submits nothing either.
    QTest::keyClick(field(), Qt::Key_Return);
    // Nothing is expected to happen, so there is no condition to settle on; pending events are run
    // before the call log and `finished` are checked.
    UiHarness::flush();
    EXPECT_TRUE(service->callsTo(u"createWorkspace"_s).isEmpty());
    EXPECT_TRUE(finished.isEmpty());
    UiHarness::shoot(view.get(), u"createProject-blank"_s);
}

// The explanation wraps onto as many lines as the width needs; no line is cut off.
TEST_F(CreateFixture, WrappedTextKeepsEveryLine)
{
    for (int width : {520, 300}) {
        SCOPED_TRACE(width);
        view->resize(width, 600);
        UiHarness::flush();
        for (auto *label : view->findChildren<VexlorLabel *>()) {
            if (!label->isVisibleTo(view.get()))
                continue;
            // The needed height is asked for the width the label really got: one that needs 60
            // pixels at that width but has only 40 would lose its last line.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            EXPECT_GE(label->y(), 0) << label->text().toStdString();
        }
    }
    UiHarness::shoot(view.get(), u"createProject-narrow"_s);
}

TEST_F(CreateFixture, CreatesUnderTheTrimmedNameOnceAndHandsTheRowOver)
{
    // Set before the click, so that the request stays in flight and the busy title and disabled
    // button can be checked until the gate opens.
    service->gate = std::make_shared<test::TestGate>();
    service->gated = QStringList{u"createWorkspace"_s};
    QTest::keyClicks(field(), u"  Demo  "_s);
    QTest::keyClick(field(), Qt::Key_Return);
    UiHarness::flush();
    EXPECT_TRUE(service->callsTo(u"createWorkspace"_s).isEmpty());
    QTest::mouseClick(submit(), Qt::LeftButton);
    UiHarness::settle([&] { return store->isCreating(); });
    UiHarness::flush();
    EXPECT_EQ(submit()->title(), u"Creating…"_s);
    EXPECT_FALSE(submit()->isEnabled());
    // Qt delivers no mouse clicks to a disabled widget; the single logged call further down
    // confirms that this one added nothing.
    QTest::mouseClick(submit(), Qt::LeftButton);
    UiHarness::shoot(view.get(), u"createProject-creating"_s);

    service->gate->open();
    UiHarness::settle([&] { return !finished.isEmpty(); });
    UiHarness::flush();
    // Comparing the whole list checks the count and the name together: "  Demo  " was sent once,
    // as "Demo".
    EXPECT_EQ(service->callsTo(u"createWorkspace"_s), QStringList{u"createWorkspace:Demo"_s});
    ASSERT_EQ(finished.size(), 1);
    ASSERT_TRUE(finished.first().has_value());
    EXPECT_EQ(finished.first()->displayName, u"Demo"_s);
    EXPECT_EQ(store->rows().front().id, finished.first()->id);
    EXPECT_EQ(field()->text(), QString());
    EXPECT_EQ(submit()->title(), u"Create project"_s);
    EXPECT_TRUE(submit()->isEnabled());
}

TEST_F(CreateFixture, AFailureKeepsTheNameAndShowsTheMappedError)
{
    // Set on the innermost fake, so the failure travels up through the recorder and the store to
    // the view.
    fake->createError = std::make_exception_ptr(NetworkError(QNetworkReply::ConnectionRefusedError, u"refused"_s));
    QTest::keyClicks(field(), u"Demo"_s);
    QTest::mouseClick(submit(), Qt::LeftButton);
    UiHarness::settle([&] { return banner() != nullptr; });
    UiHarness::flush();
    EXPECT_TRUE(bannerTexts().contains(u"Can't reach control plane"_s)) << bannerTexts().join(u'|').toStdString();
    EXPECT_EQ(field()->text(), u"Demo"_s);
    EXPECT_TRUE(submit()->isEnabled());
    EXPECT_TRUE(finished.isEmpty());
    UiHarness::shoot(view.get(), u"createProject-failed"_s);

    // A second visit shows the draft and the error the store kept; a new try clears the error first.
    view = std::make_unique<CreateWorkspaceView>(
        store.get(), [this](const std::optional<WorkspaceRowModel> &row) { finished << row; });
    view->show();
    UiHarness::flush();
    // Nothing was typed into this new view, so the name and the banner can only come from the
    // store.
    EXPECT_EQ(field()->text(), u"Demo"_s);
    EXPECT_NE(banner(), nullptr);
    fake->createError = nullptr;
    QTest::mouseClick(submit(), Qt::LeftButton);
    UiHarness::settle([&] { return finished.size() == 1; });
    UiHarness::flush();
    EXPECT_EQ(banner(), nullptr);
}

} // namespace

// A name a reader sets through the field's editable text is the store's, as a typed one is.
TEST_F(CreateFixture, ANameSetThroughAReaderIsTheStores)
{
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(field());
    ASSERT_TRUE(element && element->editableTextInterface());
    // The range from 0 to the text's length covers the whole text, which is empty here, so this
    // amounts to an insertion. No key event is involved; the view has to pick up the change from
    // the field itself.
    element->editableTextInterface()->replaceText(0, int(field()->text().size()), u"Demo"_s);
    UiHarness::flush();
    EXPECT_EQ(store->createDisplayName(), u"Demo"_s);
}

} // namespace vexlor
