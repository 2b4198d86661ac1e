#include "VexlorOS/platform/ui/LiveFolderChooser.h"

#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

// Starts a choice over `parent` and returns the dialog it shows, with the running task.
struct Choice {
    std::optional<std::optional<QString>> result;
    QPointer<QFileDialog> dialog;
};

QCoro::Task<> choose(LiveFolderChooser chooser, std::shared_ptr<Choice> choice)
{
    // A named request: g++ 12 destroys a braced temporary inside a co_await expression twice.
    FolderChoiceRequest request{u"Choose the project folder"_s, u"Open"_s};
    choice->result = co_await chooser.chooseFolder(std::move(request));
}

std::shared_ptr<Choice> startChoice(QWidget *parent)
{
    auto choice = std::make_shared<Choice>();
    (void)choose(LiveFolderChooser(parent), choice);
    // The shown one: an earlier, answered dialog may still wait for its deferred deletion.
    for (QFileDialog *dialog : parent->findChildren<QFileDialog *>())
        if (dialog->isVisible())
            choice->dialog = dialog;
    return choice;
}

} // namespace

TEST(LiveFolderChooser, AnswersTheFolderOrNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QWidget window;

    auto accepted = startChoice(&window);
    ASSERT_TRUE(accepted->dialog);
    EXPECT_EQ(accepted->dialog->windowTitle(), u"Choose the project folder"_s);
    EXPECT_EQ(accepted->dialog->fileMode(), QFileDialog::Directory);
    accepted->dialog->setDirectory(folder.path());
    static_cast<QDialog *>(accepted->dialog.data())->accept(); // the dialog's own accept, as its button
    ASSERT_TRUE(test::waitUntil([&] { return accepted->result.has_value(); }));
    EXPECT_EQ(*accepted->result, std::optional<QString>(folder.path()));

    auto cancelled = startChoice(&window);
    ASSERT_TRUE(cancelled->dialog);
    cancelled->dialog->reject();
    ASSERT_TRUE(test::waitUntil([&] { return cancelled->result.has_value(); }));
    EXPECT_EQ(*cancelled->result, std::nullopt);
}

TEST(LiveFolderChooser, AWindowClosedUnderTheDialogEndsTheChoice)
{
    auto window = std::make_unique<QWidget>();
    auto choice = startChoice(window.get());
    ASSERT_TRUE(choice->dialog);
    window.reset(); // takes the dialog with it, unanswered
    ASSERT_TRUE(test::waitUntil([&] { return choice->result.has_value(); }));
    EXPECT_EQ(*choice->result, std::nullopt);
}

// Widgets need the GUI application object; this program brings its own main for it.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
