#include "VexlorOS/design/widgets/VexlorAlert.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"

#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <cstdlib>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

enum class Press { mouse, escape };

// An alert over a shown window, recording what happens in order.
struct AlertRun {
    QWidget host;
    QPointer<VexlorAlert> alert;
    QStringList events;

    AlertRun()
    {
        UiHarness::pin();
        host.resize(400, 300);
        host.show();
        alert = new VexlorAlert(u"Title"_s, u"Message"_s, &host);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(alert, &QDialog::accepted, [this] { events << u"accepted"_s; });
        QObject::connect(alert, &QDialog::rejected, [this] { events << u"rejected"_s; });
        QObject::connect(alert, &QDialog::finished, [this] { events << u"finished"_s; });
    }
};

} // namespace

// Handlers of the closing commonly clear the state the alert was opened for: whichever button,
// however pressed, and also when the action closes its own alert, the action runs first and the
// alert finishes once, then goes away.
TEST(VexlorAlert, AButtonsActionRunsBeforeAnythingItsClosingTriggers)
{
    struct Case {
        const char *name;
        QMessageBox::ButtonRole role;
        Press press;
        bool actionCloses;
    };
    const Case cases[] = {
        {"destructive", QMessageBox::DestructiveRole, Press::mouse, false},
        {"accept", QMessageBox::AcceptRole, Press::mouse, false},
        {"cancel", QMessageBox::RejectRole, Press::mouse, false},
        {"cancel by Escape", QMessageBox::RejectRole, Press::escape, false},
        {"destructive that closes its alert", QMessageBox::DestructiveRole, Press::mouse, true},
        {"cancel by Escape that closes its alert", QMessageBox::RejectRole, Press::escape, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AlertRun run;
        VexlorAlert *alert = run.alert;
        QAbstractButton *button = alert->addAction(u"Go"_s, c.role, [&run, alert, c] {
            run.events << u"action"_s;
            if (c.actionCloses)
                alert->close();
        });
        if (c.role != QMessageBox::RejectRole)
            alert->addCancel();
        alert->open();
        ASSERT_TRUE(UiHarness::settle([&] { return alert->isVisible(); }));

        if (c.press == Press::mouse)
            QTest::mouseClick(button, Qt::LeftButton);
        else
            QTest::keyClick(alert, Qt::Key_Escape);
        ASSERT_TRUE(UiHarness::settle([&] { return run.alert.isNull(); }));

        ASSERT_FALSE(run.events.isEmpty());
        EXPECT_EQ(run.events.first().toStdString(), "action") << run.events.join(u", "_s).toStdString();
        EXPECT_EQ(run.events.count(u"action"_s), 1);
        EXPECT_EQ(run.events.count(u"finished"_s), 1) << run.events.join(u", "_s).toStdString();
        EXPECT_EQ(run.events.last().toStdString(), "finished");
    }
}

// State bound to an alert through a sheet binding: an action that clears the state itself (and so
// closes the alert from the state's side) sees the state as it was, and the binding does not clear
// it a second time; dismissing the alert with Cancel clears it once.
TEST(VexlorAlert, AnActionThatClearsItsBoundStateSeesItAndIsNotClearedAgain)
{
    UiHarness::pin();
    QWidget host;
    host.resize(400, 300);
    host.show();
    std::optional<QString> pending;
    std::optional<QString> archived;
    int cleared = 0;
    SheetBinding *binding = nullptr;
    binding = new SheetBinding(
        &host,
        [&](QWidget *parent) -> QDialog * {
            auto *alert = new VexlorAlert(u"Archive?"_s, QString(), parent);
            alert->addAction(u"Archive"_s, QMessageBox::DestructiveRole, [&] {
                archived = pending;
                pending.reset();
                binding->sync(false);
            });
            alert->addCancel();
            return alert;
        },
        [&] {
            ++cleared;
            pending.reset();
        });

    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "confirm" : "cancel");
        archived.reset();
        cleared = 0;
        pending = u"ws_a"_s;
        binding->sync(true);
        QPointer<QMessageBox> alert = qobject_cast<QMessageBox *>(binding->dialog());
        ASSERT_TRUE(alert);
        ASSERT_TRUE(UiHarness::settle([&] { return alert->isVisible(); }));
        QAbstractButton *press = nullptr;
        for (QAbstractButton *button : alert->buttons())
            if (alert->buttonRole(button) == (confirm ? QMessageBox::DestructiveRole : QMessageBox::RejectRole))
                press = button;
        ASSERT_TRUE(press);
        QTest::mouseClick(press, Qt::LeftButton);
        ASSERT_TRUE(UiHarness::settle([&] { return alert.isNull(); }));
        EXPECT_FALSE(binding->isOpen());
        EXPECT_FALSE(pending.has_value());
        EXPECT_EQ(archived, confirm ? std::optional<QString>(u"ws_a"_s) : std::nullopt);
        EXPECT_EQ(cleared, confirm ? 0 : 1);
    }
}

// A confirmation of a destructive action opens with Cancel as its default, holding the focus: the
// keys a user may press to get rid of it (Return, Enter, Escape) never run the action, whichever
// order the buttons were added in. Only the destructive button itself runs it: clicked, or pressed
// with Space or Return once the user has moved the focus onto it.
TEST(VexlorAlert, OnlyTheDestructiveButtonItselfRunsItsAction)
{
    enum class Reach { stay, tabToDestructive, click };
    struct Case {
        const char *name;
        Reach reach;
        Qt::Key key;
        bool runs;
    };
    const Case cases[] = {
        {"Return at open", Reach::stay, Qt::Key_Return, false},
        {"Enter at open", Reach::stay, Qt::Key_Enter, false},
        {"Escape at open", Reach::stay, Qt::Key_Escape, false},
        {"Space at open", Reach::stay, Qt::Key_Space, false},
        {"Escape on the destructive button", Reach::tabToDestructive, Qt::Key_Escape, false},
        {"Return on the destructive button", Reach::tabToDestructive, Qt::Key_Return, true},
        {"Space on the destructive button", Reach::tabToDestructive, Qt::Key_Space, true},
        {"a click on the destructive button", Reach::click, Qt::Key_unknown, true},
    };
    for (const bool cancelFirst : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (cancelFirst ? ", Cancel added first" : ", Cancel added last"));
            AlertRun run;
            VexlorAlert *alert = run.alert;
            if (cancelFirst)
                alert->addCancel();
            QAbstractButton *destructive = alert->addAction(u"Archive project"_s, QMessageBox::DestructiveRole,
                                                            [&run] { run.events << u"action"_s; });
            if (!cancelFirst)
                alert->addCancel();
            alert->open();
            QApplication::setActiveWindow(alert);
            ASSERT_TRUE(UiHarness::settle([&] { return alert->isVisible() && alert->focusWidget(); }));
            EXPECT_NE(alert->focusWidget(), destructive) << "the destructive button has the focus at open";

            if (c.reach == Reach::tabToDestructive) {
                for (int presses = 0; presses < 4 && alert->focusWidget() != destructive; ++presses)
                    QTest::keyClick(alert->focusWidget(), Qt::Key_Tab);
                ASSERT_EQ(alert->focusWidget(), destructive);
            }
            if (c.reach == Reach::click)
                QTest::mouseClick(destructive, Qt::LeftButton);
            else
                QTest::keyClick(alert->focusWidget(), c.key);
            ASSERT_TRUE(UiHarness::settle([&] { return run.alert.isNull(); })) << "the alert stayed open";
            EXPECT_EQ(run.events.count(u"action"_s), c.runs ? 1 : 0) << run.events.join(u", "_s).toStdString();
        }
    }
}

// An action that archives or deletes reads as one at a glance: its title is drawn in the danger
// colour in both schemes, and Cancel beside it keeps the ordinary text colour. Checked on the
// drawn pixels of each button.
TEST(VexlorAlert, TheDestructiveActionIsDrawnInTheDangerColour)
{
    const auto inkNear = [](QWidget *button, const QColor &colour) {
        const QImage image = button->grab().toImage();
        int near = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                near += std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                            std::abs(pixel.blue() - colour.blue()) <=
                        24;
            }
        return near;
    };
    for (const VexlorTheme::ThemeMode mode : {VexlorTheme::ThemeMode::light, VexlorTheme::ThemeMode::dark}) {
        SCOPED_TRACE(mode == VexlorTheme::ThemeMode::light ? "light" : "dark");
        AlertRun run;
        QAbstractButton *destructive = run.alert->addAction(u"Delete automation"_s, QMessageBox::DestructiveRole);
        QAbstractButton *cancel = run.alert->addCancel();
        // Switched while the alert exists: its buttons follow the scheme like everything else.
        VexlorTheme::instance().setThemeMode(mode);
        run.alert->open();
        ASSERT_TRUE(UiHarness::settle([&] { return run.alert->isVisible(); }));
        const QColor danger = VexlorTheme::instance().color(VexlorColorTokens::danger);
        EXPECT_GE(inkNear(destructive, danger), 12) << "no text in the danger colour";
        EXPECT_EQ(inkNear(cancel, danger), 0) << "Cancel drawn like the destructive action";
        run.alert->reject();
        UiHarness::pin();
    }
}
