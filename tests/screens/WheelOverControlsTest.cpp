// A wheel turned over a form's controls while the user scrolls the page: a picker, spin box, slider
// or switch changes only when the user chooses, so a wheel over one that has no keyboard focus
// changes no value, leaves nothing to save and scrolls the page instead.

#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/fixtures/FakeSettingsService.h"
#include "VexlorOS/fixtures/RecordingSystemBrowserHandoff.h"
#include "VexlorOS/inbox/AutomationsStore.h"
#include "VexlorOS/platform/UserDefaults.h"
#include "VexlorOS/platform/theme/ApplicationActivity.h"
#include "VexlorOS/projects/NotifPrefsStore.h"
#include "VexlorOS/projects/SettingsStore.h"
#include "VexlorOS/screens/AutomationEditorView.h"
#include "VexlorOS/screens/SettingsView.h"
#include "VexlorOS/screens/ThemeModeSetting.h"
#include "tests/inbox/AutomationTestZone.h"
#include "tests/support/ScriptedAutomationsService.h"
#include "tests/support/UiHarness.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace vexlor::test {
namespace {

// A screen of the table, made small enough that its page scrolls.
struct Screen {
    std::unique_ptr<QWidget> view;
    // Whether what the user would save, and what the screen has written, are as they were made.
    std::function<bool()> unchanged;
    std::vector<std::shared_ptr<void>> keep;
};

struct Case {
    const char *name;
    std::function<Screen()> make;
};

// Every control under `root` whose value a wheel could step or flip: pickers, spin boxes, sliders
// (the page's own scroll bars aside) and switches.
QList<QWidget *> valueControls(QWidget *root)
{
    QList<QWidget *> found;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        const bool slider = qobject_cast<QAbstractSlider *>(widget) && !qobject_cast<QScrollBar *>(widget);
        if (widget->isVisible() && (qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSpinBox *>(widget) ||
                                    slider || qobject_cast<VexlorToggle *>(widget)))
            found.append(widget);
    }
    return found;
}

QString valueOf(QWidget *control)
{
    if (auto *picker = qobject_cast<QComboBox *>(control))
        return QString::number(picker->currentIndex());
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(control))
        return spin->text();
    if (auto *slider = qobject_cast<QAbstractSlider *>(control))
        return QString::number(slider->value());
    return qobject_cast<QAbstractButton *>(control)->isChecked() ? u"on"_s : u"off"_s;
}

Screen automationEditor(std::optional<QString> automationId)
{
    auto zone = std::make_shared<ScopedSystemZone>("UTC");
    std::shared_ptr<ScriptedAutomationsService> service = ScriptedAutomationsService::overFixtures();
    auto store = std::make_shared<AutomationsStore>(u"ws_demo"_s, service);
    auto view = std::make_unique<AutomationEditorView>(
        store.get(), automationId, [] {}, [](const QString &) {});
    view->resize(520, 420);
    view->show();
    UiHarness::settle([&] { return service->count(u"workspaceNames"_s) >= 1 && !store->catalog().empty(); });
    if (automationId)
        UiHarness::settle([&] { return store->draft().id == automationId; });
    UiHarness::flush();
    AutomationsStore *s = store.get();
    auto unchanged = [s, opened = store->draft()] { return s->draft() == opened; };
    return {std::move(view), unchanged, {zone, service, store}};
}

Screen settings()
{
    auto dir = std::make_shared<QTemporaryDir>();
    auto defaults = std::make_shared<UserDefaults>(dir->filePath(u"defaults.ini"_s));
    auto service = std::make_shared<FakeSettingsService>();
    auto store = std::make_shared<SettingsStore>(service, std::make_shared<InMemoryCredentialStore>(),
                                                 std::make_shared<RecordingSystemBrowserHandoff>());
    auto notifPrefs = std::make_shared<NotifPrefsStore>(service);
    auto theme = std::make_shared<ThemeModeSetting>(defaults);
    auto activity = std::make_shared<ApplicationActivity>(false);
    auto view = std::make_unique<SettingsView>(
        store.get(), notifPrefs.get(), theme.get(), [] {}, [](const QUrl &) {}, activity.get());
    view->resize(520, 360);
    view->show();
    UiHarness::settle([&] {
        return notifPrefs->phase() != SettingsLoadPhase::loading &&
               service->calls.contains(u"notificationPreferences"_s);
    });
    UiHarness::flush();
    FakeSettingsService *fake = service.get();
    ThemeModeSetting *mode = theme.get();
    auto unchanged = [fake, mode, calls = service->calls, raw = theme->raw()] {
        return fake->calls == calls && mode->raw() == raw;
    };
    return {std::move(view), unchanged, {dir, defaults, service, store, notifPrefs, theme, activity}};
}

TEST(WheelOverControls, AWheelOverAnUnfocusedControlChangesNothingAndScrollsThePage)
{
    UiHarness::pin();
    const Case cases[] = {
        {"new automation", [] { return automationEditor(std::nullopt); }},
        {"existing automation", [] { return automationEditor(u"auto_morning"_s); }},
        {"settings", [] { return settings(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen = c.make();
        auto *page = screen.view->findChild<QScrollArea *>();
        ASSERT_TRUE(page);
        const QList<QWidget *> controls = valueControls(screen.view.get());
        ASSERT_FALSE(controls.isEmpty());
        for (QWidget *control : controls) {
            SCOPED_TRACE(control->accessibleName().toStdString());
            page->ensureWidgetVisible(control);
            UiHarness::flush();
            const QString value = valueOf(control);
            QScrollBar *bar = page->verticalScrollBar();
            const int scrolled = bar->value();
            // Towards the end of the page where it can go on, else back towards its start.
            const int notches = scrolled < bar->maximum() ? -1 : 1;
            UiHarness::wheel(control, notches);
            EXPECT_EQ(valueOf(control), value);
            EXPECT_FALSE(control->hasFocus()) << "the wheel gave it the focus";
            EXPECT_NE(bar->value(), scrolled) << "the page did not scroll";
            EXPECT_TRUE(screen.unchanged()) << "a value to save changed";
        }
    }
}

} // namespace
} // namespace vexlor::test
