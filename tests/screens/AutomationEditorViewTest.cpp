/*
 * Drives the automation editor as a user would, with real clicks, keys and accessibility calls,
 * and checks what it shows against what reaches the store and a scripted service. The fixture
 * wires one service, one store and one view together: input in the view changes the store's draft,
 * saving sends the draft to the service, and the store's state comes back as labels, error cards
 * and announcements. Tests fix the system time zone and script the service first, then call make,
 * which shows the view and so starts its loading. Work that finishes later is awaited with settle
 * on a visible condition, and flush lets the view catch up before it is read. The last test stands
 * apart from the fixture and checks how sheets fit over a small window.
 */
#include "VexlorOS/screens/AutomationEditorView.h"
#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSearchField.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/fixtures/AutomationFixtures.h"
#include "VexlorOS/inbox/AutomationScheduleSummary.h"
#include "VexlorOS/inbox/AutomationTimeZones.h"
#include "VexlorOS/inbox/AutomationsStore.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/screens/AutomationEditorLogic.h"
#include "VexlorOS/screens/AutomationRunHistoryView.h"
#include "VexlorOS/screens/AutomationTimeZoneSheet.h"
#include "VexlorOS/screens/AutomationsScreensFeature.h"
#include "VexlorOS/screens/ProjectScreensKit.h"
#include "tests/inbox/AutomationTestZone.h"
#include "tests/screens/AutomationScreensTestSupport.h"
#include "tests/support/FocusIndication.h"
#include "tests/support/UiHarness.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace vexlor::test {
namespace {

// What a screen reader can reach from `root`, as the accessibility bridge walks it: each element's
// children by index, skipping what is invisible; each reached element gives its name and its
// description (the bridge carries no text value for a button or a static text).
QStringList reachableTexts(QWidget *root)
{
    QStringList texts;
    // Held in a std::function because the lambda calls itself for the children, which a plain auto
    // lambda cannot do by name.
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *element) {
        // Returning here also cuts off everything below the element: a visible child of an
        // invisible parent is not reached.
        if (!element || !element->isValid() || element->state().invisible)
            return;
        // An element with neither text adds nothing to the list, but its children are still
        // walked, so unnamed containers do not hide what they hold.
        for (const QAccessible::Text t : {QAccessible::Name, QAccessible::Description})
            if (const QString text = element->text(t); !text.isEmpty())
                texts.append(text);
        for (int i = 0; i < element->childCount(); ++i)
            walk(element->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(root));
    return texts;
}

// The colour at `point` of `picture`, a grab of a widget.
QColor pixelAt(const QImage &picture, const QPoint &point)
{
    // Points are given in the widget's logical pixels while the grabbed image holds device pixels.
    // At a ratio of 2, point (5, 3) reads image pixel (10, 6); without the factor a high-density
    // grab would be read in the wrong place.
    return picture.pixelColor(point * picture.devicePixelRatio());
}

// Nothing is built in SetUp beyond pinning the harness. Each test calls make itself, because the
// system zone and the service's answers have to be in place before the view is shown.
class AutomationEditorViewTest : public ::testing::Test {
protected:
    void SetUp() override { UiHarness::pin(); }

    // No automationId opens the editor on a new draft, an id opens that automation. The filter is
    // the project the store works in; passing nullopt gives an editor without a project. The store
    // is replaced before the view, so a test that calls make twice must reset the view first.
    void make(std::optional<QString> automationId, std::optional<QString> filter = u"ws_demo"_s)
    {
        store = std::make_unique<AutomationsStore>(std::move(filter), service);
        // The view gets the store as a plain pointer and does not own it here. The two callbacks
        // record what the editor reports to its surroundings: a finished save and a session to
        // open.
        view = std::make_unique<AutomationEditorView>(
            store.get(), std::move(automationId), [this] { ++saved; },
            [this](const QString &id) { sessions.append(id); });
        view->resize(720, 1100);
        view->show();
        // The request for workspace names serves as the sign that showing the view has started its
        // loading. A failed ASSERT leaves make alone, not the calling test, which would carry on.
        ASSERT_TRUE(UiHarness::settle([&] { return service->count(u"workspaceNames"_s) >= 1; }));
        UiHarness::flush();
    }
    // Edits a copy and hands the whole draft back, so the change arrives from the store's side.
    // The view has to follow it, which is the opposite direction from typeInto.
    void setDraft(const std::function<void(AutomationEditorDraft &)> &change)
    {
        AutomationEditorDraft draft = store->draft();
        change(draft);
        store->setDraft(draft);
        UiHarness::flush();
    }
    QString scheduleValue() const { return vexlorAccessibleValue(view->scheduleField()); }
    void chooseFromScheduleMenu(const QString &title)
    {
        QTest::mouseClick(view->scheduleField(), Qt::LeftButton);
        QAction *action = popupAction(title);
        // A missing entry would otherwise be a null dereference on the next step.
        ASSERT_TRUE(action) << title.toStdString();
        action->trigger();
        // Triggering an action from code does not dismiss the menu it sits in, as a click on it
        // would. An open popup would swallow the next mouse click meant for the view.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        UiHarness::flush();
    }
    void typeInto(QWidget *field, const QString &text)
    {
        // Select all, delete, then type, so the new text replaces the old one through real key
        // events. The view sees every text in between as well, starting with the empty one.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
        UiHarness::flush();
    }
    // Looked up afresh on each call, and null while no error is shown, so tests can wait for it to
    // appear.
    VexlorInlineError *errorCard() const { return view->findChild<VexlorInlineError *>(u"automationEdit.error"_s); }
    AutomationTimeZoneSheet *openSheet()
    {
        // Opens the sheet the way a user does and returns what the view then holds. The result is
        // null if no sheet came up, so callers assert it before use.
        QTest::mouseClick(view->timeZoneField(), Qt::LeftButton);
        return qobject_cast<AutomationTimeZoneSheet *>(view->timeZoneSheet());
    }

    // Shared between the test and the store, which lets a test script answers and count calls
    // while the store is using it.
    std::shared_ptr<ScriptedAutomationsService> service = ScriptedAutomationsService::overFixtures();
    std::unique_ptr<AutomationsStore> store;
    // Declared after the store so that it is destroyed before it; the view still holds a plain
    // pointer to the store.
    std::unique_ptr<AutomationEditorView> view;
    int saved = 0;
    QStringList sessions;
};

TEST_F(AutomationEditorViewTest, NewAutomationStartsFromTheDefaultDraft)
{
    // Set before make because the new draft takes its time zone from the system. The "(Local)" in
    // the label below depends on it.
    ScopedSystemZone zone("America/New_York");
    make(std::nullopt);
    EXPECT_EQ(view->objectName(), u"S-AUTOMATION-EDIT"_s);
    EXPECT_EQ(view->windowTitle(), u"New automation"_s);
    EXPECT_EQ(scheduleValue(), u"Weekdays 9 AM"_s);
    EXPECT_EQ(vexlorAccessibleValue(view->timeZoneField()), u"Eastern (Local)"_s);
    EXPECT_EQ(view->modelPicker()->currentText(), u"Use default"_s);
    EXPECT_TRUE(view->enabledToggle()->isChecked());
    // The default schedule matches a preset, so the field for a free cron expression stays hidden.
    EXPECT_FALSE(view->cronContainer()->isVisible());
    // An automation that was not saved yet has no runs and cannot be run, so both parts are absent
    // rather than disabled. The lookup by name checks the same from the outside.
    EXPECT_FALSE(view->runHistory());
    EXPECT_FALSE(view->runNowButton());
    EXPECT_FALSE(findByName(view.get(), u"Run now"_s));
    EXPECT_EQ(view->summaryLabel()->text(), u"Every weekday at 9:00 AM (Eastern)"_s);
    // The spoken name puts a fixed lead before the visible text, so a reader hears what the
    // sentence is about.
    EXPECT_EQ(view->summaryLabel()->accessibleName(), u"Schedule summary Every weekday at 9:00 AM (Eastern)"_s);
    EXPECT_EQ(view->saveButton()->accessibleName(), u"Save automation"_s);
    UiHarness::shoot(view.get(), u"automation-editor-new"_s);
}

TEST_F(AutomationEditorViewTest, InvalidDraftsShowTheStoreMessageAndDoNotSave)
{
    ScopedSystemZone zone("America/New_York");
    struct Case {
        std::optional<QString> project;
        QString name, prompt, cron, timeZone, message;
    };
    // Each case is refused with one message. The second has a blank name and an empty prompt and
    // reports the name, which fixes the order of the checks. Names and prompts of nothing but
    // white space count as empty, and a weekday written as MON is not accepted.
    const std::vector<Case> cases{
        {std::nullopt, u"A"_s, u"P"_s, u"0 9 * * *"_s, u"UTC"_s, u"Open Automations from a project to create one."_s},
        {u"ws_demo"_s, u"  "_s, u""_s, u"0 9 * * *"_s, u"UTC"_s, u"Name is required"_s},
        {u"ws_demo"_s, u"A"_s, u"\n "_s, u"0 9 * * *"_s, u"UTC"_s, u"Prompt is required"_s},
        {u"ws_demo"_s, u"A"_s, u"P"_s, u"0 9 * * MON"_s, u"UTC"_s, u"Invalid cron expression"_s},
        {u"ws_demo"_s, u"A"_s, u"P"_s, u"0 9 * * *"_s, u"Mars/Olympus"_s, u"Invalid time zone"_s},
    };
    for (const Case &c : cases) {
        // A fresh service per case keeps the count of create calls from carrying over into the
        // next round.
        service = ScriptedAutomationsService::overFixtures();
        make(std::nullopt, c.project);
        // Starts listening after make, so that what the opening may announce stays out of the
        // comparison below.
        HeardAnnouncements heard;
        setDraft([&](AutomationEditorDraft &d) {
            d.name = c.name;
            d.prompt = c.prompt;
            d.cron = c.cron;
            d.timeZone = c.timeZone;
        });
        QTest::mouseClick(view->saveButton(), Qt::LeftButton);
        // Waits for the card and for the end of saving, since the button's state checked below
        // depends on the latter.
        ASSERT_TRUE(UiHarness::settle([&] { return errorCard() != nullptr && !store->isSaving(); }));
        EXPECT_EQ(errorCard()->accessibleName(), u"Couldn't save"_s);
        EXPECT_EQ(vexlorAccessibleValue(errorCard()), c.message);
        EXPECT_TRUE(errorCard()->isVisible());
        EXPECT_EQ(saved, 0);
        // The refusal comes before any request: the service is not asked to create anything.
        EXPECT_EQ(service->count(u"create"_s), 0);
        // The user's entries stay.
        EXPECT_EQ(store->draft().name, c.name);
        EXPECT_TRUE(view->saveButton()->isEnabled());
        // The refusal is spoken as well as shown.
        UiHarness::flush();
        // Exactly one announcement, carrying the reason and not the card's title.
        EXPECT_EQ(heard.take(), QStringList{c.message});
        if (c.message == u"Name is required"_s)
            UiHarness::shoot(view.get(), u"automation-editor-error"_s);
        // The order matters: the next make assigns the store first, which would destroy the old
        // store under a view still pointing to it.
        view.reset();
        store.reset();
    }
}

TEST_F(AutomationEditorViewTest, ValidNewDraftSavesOnceAndSaveWaitsMeanwhile)
{
    ScopedSystemZone zone("America/New_York");
    // Holds the create request until the gate opens, which keeps the store in its saving state
    // long enough to look at the button.
    service->held.insert(u"create"_s);
    make(std::nullopt);
    HeardAnnouncements heard;
    typeInto(view->nameField(), u"Weekly digest"_s);
    typeInto(view->promptField(), u"Summarize the week."_s);
    EXPECT_EQ(store->draft().name, u"Weekly digest"_s);
    EXPECT_EQ(store->draft().prompt, u"Summarize the week."_s);
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    // Without the held request this moment could pass before it was observed.
    ASSERT_TRUE(UiHarness::settle([&] { return store->isSaving(); }));
    UiHarness::flush();
    EXPECT_FALSE(view->saveButton()->isEnabled());
    service->gate->open();
    // Waits for the callback as well as the store, since the button is checked right after.
    ASSERT_TRUE(UiHarness::settle([&] { return saved == 1 && !store->isSaving(); }));
    UiHarness::flush();
    EXPECT_TRUE(view->saveButton()->isEnabled());
    // After saving, the draft carries the id the service gave, so it now stands for an existing
    // automation.
    EXPECT_EQ(store->draft().id, u"auto_4"_s);
    ASSERT_TRUE(service->fixture->items.contains(u"auto_4"_s));
    EXPECT_EQ(service->fixture->items.at(u"auto_4"_s).name, u"Weekly digest"_s);
    // One click leads to one request, even with the wait in between.
    EXPECT_EQ(service->count(u"create"_s), 1);
    EXPECT_FALSE(errorCard());
    EXPECT_EQ(heard.take(), QStringList{u"Automation created"_s});
}

TEST_F(AutomationEditorViewTest, SystemZoneOutsideTheListStillSaves)
{
    // The identifier is taken from the system as it is and must survive unchanged all the way to
    // the service. Only the label shortens it, to "UTC (Local)".
    ScopedSystemZone zone("Etc/UTC");
    make(std::nullopt);
    EXPECT_EQ(store->draft().timeZone, u"Etc/UTC"_s);
    EXPECT_EQ(vexlorAccessibleValue(view->timeZoneField()), u"UTC (Local)"_s);
    typeInto(view->nameField(), u"N"_s);
    typeInto(view->promptField(), u"P"_s);
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return saved == 1; }));
    EXPECT_EQ(service->fixture->items.at(u"auto_4"_s).timeZone, u"Etc/UTC"_s);
}

TEST_F(AutomationEditorViewTest, ModelPickerWritesOnlyWhatTheUserPicks)
{
    ScopedSystemZone zone("UTC");
    make(std::nullopt);
    QComboBox *picker = view->modelPicker();
    const std::vector<CatalogEntry> &catalog = AutomationFixtures::catalog();
    // "Use default" comes first, followed by the two catalog entries, so picker index i stands for
    // catalog[i - 1].
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(1), catalog[0].displayName);
    EXPECT_EQ(picker->accessibleName(), u"Model selection"_s);
    // Read as a combo box named by what it chooses, its entry its value (Qt's own would name it by
    // its entry).
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(picker);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), QAccessible::ComboBox);
    EXPECT_EQ(element->text(QAccessible::Name), u"Model selection"_s);
    EXPECT_EQ(element->text(QAccessible::Value), u"Use default"_s);

    picker->setFocus();
    // On a closed combo box the arrow key moves the choice by one, from index 0 to 1, and counts
    // as a pick by the user. The draft then names the first catalog entry, with no variant.
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(store->draft().model,
              AutomationModelPolicy::explicitModel(ModelRef{catalog[0].modelID, catalog[0].providerID, std::nullopt}));
    EXPECT_EQ(element->text(QAccessible::Name), u"Model selection"_s);
    EXPECT_EQ(element->text(QAccessible::Value), catalog[0].displayName);
    // Going back to index 0 writes the inheriting policy, not an explicit model that happens to be
    // the default.
    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_EQ(store->draft().model, AutomationModelPolicy::inheritDefault());
    EXPECT_EQ(picker->currentText(), u"Use default"_s);

    // A chosen model with a variant shows its entry.
    setDraft([&](AutomationEditorDraft &d) {
        d.model = AutomationModelPolicy::explicitModel(ModelRef{catalog[1].modelID, catalog[1].providerID, u"x"_s});
    });
    // Index 2 is catalog[1]: the entry is matched by model and provider, and the variant "x" does
    // not stand in the way.
    EXPECT_EQ(picker->currentIndex(), 2);

    // A model the catalog does not offer selects nothing and survives a catalog reload.
    const AutomationModelPolicy missing =
        AutomationModelPolicy::explicitModel(ModelRef{u"retired-model"_s, u"vexlor"_s, std::nullopt});
    setDraft([&](AutomationEditorDraft &d) { d.model = missing; });
    // With no current entry the picker shows nothing chosen, while the draft keeps the model.
    // Falling back to index 0 here would show a choice nobody made.
    EXPECT_EQ(picker->currentIndex(), -1);
    service->fixture->catalog.pop_back();
    // The test is not a coroutine and cannot await the load, so the task is kept in a local and
    // its end is observed through the store.
    QCoro::Task<> reload = store->load();
    (void)reload;
    // The size shows that the shorter catalog has arrived, the loading flag that the load is over.
    ASSERT_TRUE(UiHarness::settle([&] { return store->catalog().size() == 1 && !store->isLoading(); }));
    UiHarness::flush();
    // Refilling the picker changes its entries and current index. Neither may count as a pick, or
    // the draft's model would be overwritten by the reload.
    EXPECT_EQ(picker->count(), 2);
    EXPECT_EQ(store->draft().model, missing);
    EXPECT_EQ(picker->currentIndex(), -1);

    // An empty catalog leaves only "Use default".
    service->fixture->catalog.clear();
    QCoro::Task<> again = store->load();
    (void)again;
    ASSERT_TRUE(UiHarness::settle([&] { return store->catalog().empty() && !store->isLoading(); }));
    UiHarness::flush();
    // Even with one entry left, that entry is not selected on the user's behalf; the draft still
    // holds the missing model.
    EXPECT_EQ(picker->count(), 1);
    EXPECT_EQ(store->draft().model, missing);
}

TEST_F(AutomationEditorViewTest, SchedulePresetsAndTheCronField)
{
    ScopedSystemZone zone("UTC");
    make(std::nullopt);
    struct Case {
        QString cron;
        QString shown;
    };
    // A preset is recognised by its exact text. "0 9 * * *" is Daily 9 AM, but the same fields
    // with a leading space or a double space show as Custom, as does a valid schedule that has no
    // preset.
    const std::vector<Case> cases{
        {u"0 9 * * *"_s, u"Daily 9 AM"_s}, {u"*/15 * * * *"_s, u"Every 15 min"_s}, {u"0 9 * * 1"_s, u"Mondays 9 AM"_s},
        {u"30 8 * * 1-5"_s, u"Custom…"_s}, {u" 0 9 * * *"_s, u"Custom…"_s},        {u"0  9 * * *"_s, u"Custom…"_s},
    };
    for (const Case &c : cases) {
        setDraft([&](AutomationEditorDraft &d) { d.cron = c.cron; });
        EXPECT_EQ(scheduleValue(), c.shown) << c.cron.toStdString();
        const bool custom = c.shown == u"Custom…"_s;
        EXPECT_EQ(view->cronContainer()->isVisible(), custom) << c.cron.toStdString();
        // The field's text is compared only where the field is shown, that is for the custom
        // cases.
        if (custom) {
            EXPECT_EQ(view->cronField()->text(), c.cron);
        }
    }
    // The menu marks the preset shown.
    setDraft([&](AutomationEditorDraft &d) { d.cron = u"0 9 * * *"_s; });
    QTest::mouseClick(view->scheduleField(), Qt::LeftButton);
    QAction *daily = popupAction(u"Daily 9 AM"_s);
    ASSERT_TRUE(daily);
    // The mark is the action's icon, so an entry without one is an entry not chosen.
    EXPECT_FALSE(daily->icon().isNull()) << "the check mark";
    EXPECT_TRUE(popupAction(u"Hourly"_s)->icon().isNull());
    QApplication::activePopupWidget()->close();

    // Custom reached by matching follows the text: a preset's cron switches back.
    setDraft([&](AutomationEditorDraft &d) { d.cron = u"0 9 * * 2"_s; });
    // The draft's "0 9 * * 2" matches no preset, which is why the cron field is there to type
    // into. The texts on the way match none either; the last character completes "0 12 * * *", the
    // picker turns to Daily noon and the field goes away.
    typeInto(view->cronField(), u"0 12 * * *"_s);
    EXPECT_EQ(scheduleValue(), u"Daily noon"_s);
    EXPECT_FALSE(view->cronContainer()->isVisible());
    EXPECT_EQ(view->summaryLabel()->text(), u"Every day at 12:00 PM (UTC)"_s);

    // Custom chosen from the menu stays, keeps the text, and takes the focus.
    chooseFromScheduleMenu(u"Custom…"_s);
    // This flag separates a custom schedule the user asked for from one reached by not matching.
    // Without it the unchanged "0 12 * * *" would at once show as Daily noon again.
    EXPECT_TRUE(view->forceCustomSchedule());
    EXPECT_EQ(store->draft().cron, u"0 12 * * *"_s);
    EXPECT_TRUE(view->cronContainer()->isVisible());
    EXPECT_EQ(view->focusedField(), AutomationEditorView::EditorField::cron);
    typeInto(view->cronField(), u"0 9 * * *"_s);
    // The text equals the Daily 9 AM preset, yet the forced choice wins, so the field does not
    // vanish while the user is typing in it.
    EXPECT_EQ(scheduleValue(), u"Custom…"_s);
    EXPECT_TRUE(view->cronContainer()->isVisible());
    UiHarness::shoot(view.get(), u"automation-editor-custom"_s);

    // A preset writes its cron and clears the focus.
    chooseFromScheduleMenu(u"Hourly"_s);
    EXPECT_EQ(store->draft().cron, u"0 * * * *"_s);
    // Choosing a preset ends the forced state, so matching by text decides again from here on.
    EXPECT_FALSE(view->forceCustomSchedule());
    EXPECT_EQ(view->focusedField(), std::nullopt);
    EXPECT_FALSE(view->cronContainer()->isVisible());
    EXPECT_EQ(view->summaryLabel()->accessibleName(), u"Schedule summary Every hour (UTC)"_s);
}

TEST_F(AutomationEditorViewTest, TimeZoneSheetListsSearchesAndPicks)
{
    // A zone from the common list, which lets the test see it moved to the front and marked as
    // local.
    ScopedSystemZone zone("Asia/Tokyo");
    make(std::nullopt);
    AutomationTimeZoneSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(view->showTzPicker());
    EXPECT_EQ(sheet->windowTitle(), u"Time zone"_s);
    ASSERT_FALSE(sheet->commonZones().isEmpty());
    // The local zone leads the common ones, wherever it would stand otherwise.
    EXPECT_EQ(sheet->commonZones().first(), u"Asia/Tokyo"_s);
    EXPECT_EQ(sheet->commonZones().size(), 15);
    UiHarness::flush();
    QWidget *first = findByName(sheet, u"Tokyo (Local)"_s);
    ASSERT_TRUE(first);
    EXPECT_EQ(vexlorAccessibleValue(first), u"Asia/Tokyo"_s);
    // Only the rows in view (and one viewport around) are widgets.
    EXPECT_LT(sheet->list()->realisedRows().size(), qsizetype(sheet->list()->rows().size()) / 4);
    // One way out: "Cancel", no Close mark beside it.
    const QStringList shown = test::visibleTexts(sheet);
    EXPECT_EQ(shown.count(u"Cancel"_s), 1) << shown.join(u", "_s).toStdString();
    EXPECT_FALSE(shown.contains(u"Close"_s)) << shown.join(u", "_s).toStdString();
    UiHarness::shoot(sheet, u"automation-timezone-sheet"_s);

    struct Case {
        QString query;
        QString finds;
    };
    // The three queries match different things: the city with a space where the identifier has an
    // underscore, a name that is not in the identifier at all, and the word in the label of the
    // system's own zone.
    for (const Case &c : {Case{u"new york"_s, u"America/New_York"_s}, Case{u"eastern"_s, u"America/New_York"_s},
                          Case{u"local"_s, u"Asia/Tokyo"_s}}) {
        sheet->searchField()->lineEdit()->setText(c.query);
        UiHarness::flush();
        EXPECT_TRUE(sheet->commonZones().contains(c.finds)) << c.query.toStdString();
        // The view holds the query as well, so it has to follow each change made in the sheet.
        EXPECT_EQ(view->tzQuery(), c.query);
    }
    // A query can hide a common zone from "Common"; it never moves under "All time zones".
    sheet->searchField()->lineEdit()->setText(u"america"_s);
    UiHarness::flush();
    EXPECT_FALSE(sheet->commonZones().contains(u"Asia/Tokyo"_s));
    // Goes through the full common list, not just the part still shown, so a zone the query hid
    // cannot turn up in the other section.
    for (const QString &common : AutomationTimeZones::commonIdentifiers())
        EXPECT_FALSE(sheet->otherZones().contains(common)) << common.toStdString();
    sheet->searchField()->lineEdit()->setText(u"   "_s);
    UiHarness::flush();
    // A query of spaces filters nothing: both sections are back to what an empty search gives.
    EXPECT_EQ(sheet->commonZones(), AutomationTimeZones::commonIdentifiers());
    EXPECT_EQ(sheet->otherZones(), otherTimeZones(QString()));

    // Cancel changes nothing; the next opening starts with an empty search.
    sheet->searchField()->lineEdit()->setText(u"paris"_s);
    QAbstractButton *cancel = findByName<QAbstractButton>(sheet, u"Cancel"_s);
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The flag falls at once, while the sheet itself goes a little later.
    EXPECT_FALSE(view->showTzPicker());
    EXPECT_EQ(store->draft().timeZone, u"Asia/Tokyo"_s);
    // Waits until the old sheet is gone, so that the next openSheet returns a new one and not the
    // one being closed.
    ASSERT_TRUE(UiHarness::settle([&] { return view->timeZoneSheet() == nullptr; }));
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->searchField()->text(), QString());
    EXPECT_EQ(view->tzQuery(), QString());

    // Choosing a row writes the zone and closes the sheet.
    sheet->searchField()->lineEdit()->setText(u"london"_s);
    UiHarness::flush();
    // London is not the system's zone in this test, so its name carries no "(Local)".
    auto *london = findByName<QAbstractButton>(sheet, u"London"_s);
    ASSERT_TRUE(london);
    QTest::mouseClick(london, Qt::LeftButton);
    UiHarness::flush();
    // The draft stores the identifier, while the field and the summary show the short label.
    EXPECT_EQ(store->draft().timeZone, u"Europe/London"_s);
    EXPECT_FALSE(view->showTzPicker());
    EXPECT_EQ(vexlorAccessibleValue(view->timeZoneField()), u"London"_s);
    EXPECT_EQ(view->summaryLabel()->text(), u"Every weekday at 9:00 AM (London)"_s);
}

TEST_F(AutomationEditorViewTest, RunHistoryRowsOpenSessionsOrStayInert)
{
    ScopedSystemZone zone("UTC");
    make(u"auto_morning"_s);
    // The runs arrive after the view is up, so the rows can be looked for only once all three are
    // in the store.
    ASSERT_TRUE(UiHarness::settle([&] { return store->runs().size() == 3; }));
    UiHarness::flush();
    EXPECT_EQ(view->windowTitle(), u"Edit automation"_s);
    ASSERT_TRUE(view->runHistory());
    ASSERT_TRUE(view->runNowButton());
    EXPECT_EQ(view->runNowButton()->accessibleName(), u"Run now"_s);

    // A row's object name is built from its outcome and the run's id, which lets a test find one
    // run among several.
    auto *ok = UiHarness::find<VexlorCompactRow>(view.get(), u"automation-run-succeeded-run_ok"_s);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->title(), u"Succeeded"_s);
    EXPECT_EQ(ok->subtitle(), u"2026-07-11T13:00:00.000Z"_s);
    EXPECT_TRUE(ok->showsChevron());
    EXPECT_TRUE(ok->showsDivider());
    // The spoken name tells the outcome and what pressing the row does, which sighted users learn
    // from the chevron.
    EXPECT_EQ(ok->accessibleName(), u"Succeeded, Opens conversation sess_auto_1"_s);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(sessions, QStringList{u"sess_auto_1"_s});

    QWidget *fail = UiHarness::find(view.get(), u"automation-run-fail-run_fail"_s);
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->accessibleName(), u"Failed, API key required"_s);
    EXPECT_FALSE(qobject_cast<QAbstractButton *>(fail)); // inert: nothing to press
    QWidget *skip = UiHarness::find(view.get(), u"automation-run-skip-run_skip"_s);
    ASSERT_TRUE(skip);
    // The name joins the outcome and the reason, so the outcome word is heard twice when the
    // reason starts with it.
    EXPECT_EQ(skip->accessibleName(), u"Skipped, Skipped — already running"_s);
    QTest::mouseClick(fail, Qt::LeftButton);
    QTest::mouseClick(skip, Qt::LeftButton);
    // Still the single session from the click on the succeeded row: clicks on the other two open
    // nothing.
    EXPECT_EQ(sessions.size(), 1);
    UiHarness::shoot(view.get(), u"automation-editor-history"_s);
}

TEST_F(AutomationEditorViewTest, RunNowAddsTheRunFirstAndKeepsEdits)
{
    ScopedSystemZone zone("UTC");
    make(u"auto_morning"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return store->runs().size() == 3; }));
    UiHarness::flush();
    // An unsaved edit is made first, so that a reload of the automation after the run would show
    // by losing it.
    typeInto(view->nameField(), u"Morning docs (edited)"_s);
    QTest::mouseClick(view->runNowButton(), Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return store->runs().size() == 4 && !store->isLoading(); }));
    UiHarness::flush();
    EXPECT_EQ(service->fixture->runNowCalls, QStringList{u"auto_morning"_s});
    // The new run goes to the front of the list, ahead of the three that were there.
    EXPECT_EQ(store->runs().front().sessionId, u"sess_from_auto_morning"_s);
    EXPECT_TRUE(UiHarness::find(view.get(), AutomationRunHistoryView::rowId(store->runs().front())));
    // The automation was not opened again: the unsaved name stays.
    EXPECT_EQ(service->count(u"get"_s), 1);
    EXPECT_EQ(store->draft().name, u"Morning docs (edited)"_s);
    EXPECT_EQ(view->nameField()->text(), u"Morning docs (edited)"_s);
}

// An automation whose name and prompt run to megabytes opens with its fields bounded (they lay out
// their text whole); saved as shown, it keeps both whole, and a changed field saves what it shows.
TEST_F(AutomationEditorViewTest, ALongNameAndPromptShowBoundedAndSaveWholeUntilChanged)
{
    ScopedSystemZone zone("UTC");
    // 13 characters times 100,000 give a name of 1,300,000 characters; the 20 of the prompt give
    // 2,000,000.
    const QString name = u"Morning docs "_s.repeated(100'000);
    const QString prompt = u"Summarise the docs.\n"_s.repeated(100'000);
    service->fixture->items.at(u"auto_morning"_s).name = name;
    service->fixture->items.at(u"auto_morning"_s).prompt = prompt;
    // The fixture is changed before this, since showing the view is what fetches the automation.
    make(u"auto_morning"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return store->draft().name == name; }));
    UiHarness::flush();
    // The two fields are cut by different helpers, so their shown texts are compared with
    // different bounds, while the store's draft still holds everything.
    EXPECT_EQ(view->nameField()->text(), boundedWholeText(name));
    EXPECT_EQ(view->promptField()->toPlainText(), boundedEditText(prompt));
    EXPECT_LE(view->promptField()->toPlainText().size(), boundedEditLength + 1);

    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return service->count(u"update"_s) == 1 && !store->isSaving(); }));
    // Saving takes the draft, not the text in the fields. Reading the fields back would replace
    // the long texts with their shortened forms.
    EXPECT_EQ(service->drafts.back().name, name);
    EXPECT_EQ(service->drafts.back().prompt, prompt);

    typeInto(view->nameField(), u"Morning docs"_s);
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return service->count(u"update"_s) == 2 && !store->isSaving(); }));
    EXPECT_EQ(service->drafts.back().name, u"Morning docs"_s);
    // Changing the name does not touch the prompt: each field gives its shown text to the draft
    // only when that field itself was edited.
    EXPECT_EQ(service->drafts.back().prompt, prompt);
}

TEST_F(AutomationEditorViewTest, OpensItsAutomationOncePerShowing)
{
    ScopedSystemZone zone("UTC");
    make(u"auto_nightly"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return store->draft().id == u"auto_nightly"_s; }));
    // The first showing fetches the automation once; this is the base for the count after the
    // second showing.
    EXPECT_EQ(service->count(u"get"_s), 1);
    EXPECT_EQ(view->nameField()->text(), u"Nightly scan"_s);
    EXPECT_FALSE(view->enabledToggle()->isChecked());
    view->hide();
    view->show();
    // Each showing asks for the workspace names again, so the second request marks that the second
    // showing has started loading. The fetch count then goes from 1 to 2, one per showing.
    ASSERT_TRUE(UiHarness::settle([&] { return service->count(u"workspaceNames"_s) == 2; }));
    EXPECT_EQ(service->count(u"get"_s), 2);
}

TEST_F(AutomationEditorViewTest, EmptyHistoryAndOpenFailure)
{
    ScopedSystemZone zone("UTC");
    make(u"auto_other"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return store->draft().id == u"auto_other"_s; }));
    UiHarness::flush();
    // Searched inside the run history, so a label with the same text elsewhere would not satisfy
    // the test.
    auto *none = findByName<VexlorLabel>(view->runHistory(), u"No runs yet"_s);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isVisible());

    // Any store message shows under "Couldn't save", also a failed opening.
    service->fail(u"listRuns"_s);
    // The first opening went through; hiding and showing opens the automation again, this time
    // with the request for its runs failing.
    view->hide();
    view->show();
    ASSERT_TRUE(UiHarness::settle([&] { return errorCard() != nullptr; }));
    // One failed part fails the opening as a whole, and the message speaks of opening although the
    // card is titled for saving.
    EXPECT_EQ(vexlorAccessibleValue(errorCard()), u"Could not open automation"_s);
}

TEST_F(AutomationEditorViewTest, FeatureMakesAnEditorWithItsOwnStore)
{
    ScopedSystemZone zone("UTC");
    const AutomationsScreensFeature feature{AutomationsFeature{service}};
    // The editor is not shown here, so the checks below see its state before any loading.
    std::unique_ptr<AutomationEditorView> editor = feature.makeEditorView(std::nullopt, u"ws_other"_s);
    ASSERT_TRUE(editor->store());
    // Being a QObject child, the store is deleted with the editor. In the fixture the test owns
    // the store instead.
    EXPECT_EQ(editor->store()->parent(), editor.get());
    // The project given to the feature ends up in the new draft, where saving needs it.
    EXPECT_EQ(editor->store()->draft().workspaceId, u"ws_other"_s);
    EXPECT_FALSE(editor->forceCustomSchedule());
    EXPECT_FALSE(editor->showTzPicker());
    EXPECT_EQ(editor->tzQuery(), QString());
    EXPECT_EQ(editor->focusedField(), std::nullopt);
}

TEST_F(AutomationEditorViewTest, WhatTheEditorShowsAReaderCanReach)
{
    ScopedSystemZone zone("America/New_York");
    make(u"auto_morning"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return store->runs().size() == 3; }));
    UiHarness::flush();
    // Collected once, after the flush, so every text below is looked up in the same state of the
    // view.
    const QStringList texts = reachableTexts(view.get());
    // The schedule menu's title, the time-zone field's label, the time under a run that opens its
    // session (its subtitle) and the time of a run without one.
    const std::vector<QString> shown{
        scheduleValue(), vexlorAccessibleValue(view->timeZoneField()),
        UiHarness::find<VexlorCompactRow>(view.get(), u"automation-run-succeeded-run_ok"_s)->subtitle().value(),
        store->runs().at(1).createdAt, store->runs().at(2).createdAt};
    // Pins the first two entries to known values, so the loop cannot pass on some other text that
    // happens to be reachable.
    EXPECT_EQ(shown[0], u"Weekdays 9 AM"_s);
    EXPECT_EQ(shown[1], u"Eastern (Local)"_s);
    // The list is searched for a whole entry, not a part of one: a time buried in a longer name
    // would not be found. Each text has to be some element's full name or description.
    for (const QString &text : shown)
        EXPECT_TRUE(texts.contains(text))
            << text.toStdString() << " is not among " << texts.join(u" | "_s).toStdString();
}

TEST_F(AutomationEditorViewTest, OnlyTheChosenScheduleEntryCarriesAMark)
{
    ScopedSystemZone zone("UTC");
    make(std::nullopt);
    setDraft([](AutomationEditorDraft &d) { d.cron = u"0 9 * * *"_s; });
    QTest::mouseClick(view->scheduleField(), Qt::LeftButton);
    // The cast also confirms that the popup is a menu, whose action geometry is needed below.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 9);
    UiHarness::flush();
    const QImage picture = menu->grab().toImage();
    // The leading column, where a check mark or a check box would be drawn: blank but for the
    // chosen entry's mark.
    const auto markColumnIsBlank = [&](QAction *action) {
        const QRect item = menu->actionGeometry(action);
        // Two pixels are left out at the edges so the item's border does not count. An item at (0,
        // 30) of height 28 gives a column over x 2 to 23 and y 32 to 55; right and bottom of a
        // QRect are inclusive, hence the <= in the loops.
        const QRect column(item.left() + 2, item.top() + 2, 22, item.height() - 4);
        // The item's own corner pixel is the reference, so a highlighted entry with another
        // background still counts as blank.
        const QColor blank = pixelAt(picture, column.topLeft());
        for (int y = column.top(); y <= column.bottom(); ++y)
            for (int x = column.left(); x <= column.right(); ++x)
                if (pixelAt(picture, QPoint(x, y)) != blank)
                    return false;
        return true;
    };
    // Three sources have to agree for each entry: the action's icon, the painted pixels and what
    // accessibility reports.
    for (QAction *action : menu->actions()) {
        SCOPED_TRACE(action->text().toStdString());
        const bool chosen = action->text() == u"Daily 9 AM"_s;
        EXPECT_FALSE(action->isCheckable()) << "the style boxes an entry that can be checked";
        EXPECT_EQ(!action->icon().isNull(), chosen) << "the chosen entry shows the check mark";
        EXPECT_EQ(markColumnIsBlank(action), !chosen);
        // A reader hears which preset is chosen, by the entry's own name.
        QAccessibleInterface *item = QAccessible::queryAccessibleInterface(action);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->role(), QAccessible::MenuItem);
        EXPECT_EQ(item->text(QAccessible::Name), action->text());
        // The action itself is not checkable, so this state does not come from the action's own
        // flag. Making the action checkable instead would bring back the box the style draws.
        EXPECT_TRUE(item->state().checkable);
        EXPECT_EQ(bool(item->state().checked), chosen);
    }
    UiHarness::shoot(menu, u"automation-editor-schedule-menu"_s);
    menu->close();
}

TEST_F(AutomationEditorViewTest, TheModelPickerIsAFieldLikeTheSchedulePicker)
{
    ScopedSystemZone zone("UTC");
    make(std::nullopt);
    // A field's surface: the schedule's, and the box the model picker is drawn in (a surface that
    // hugs it, or the picker itself).
    const auto fieldOf = [&](QWidget *control) {
        // Climbs the parents and keeps the outermost one that is at most one large spacing bigger
        // than the control on each side. If none is, the control itself is the field. The result
        // is in the view's coordinates, to match the grab.
        QWidget *box = control;
        for (QWidget *p = control->parentWidget(); p && p != view.get(); p = p->parentWidget())
            if (p->width() <= control->width() + 2 * VexlorSpacing::lg &&
                p->height() <= control->height() + 2 * VexlorSpacing::lg)
                box = p;
        return QRect(box->mapTo(view.get(), QPoint()), box->size());
    };
    const QRect schedule = fieldOf(view->scheduleField());
    const QRect model = fieldOf(view->modelPicker());
    // Equal heights also make the comparison below fair: the same offset from the top left then
    // falls on the same part of both fields.
    EXPECT_EQ(model.height(), schedule.height());
    // The theme is one shared instance, so the mode set in the loop reaches beyond this test
    // unless it is put back.
    VexlorTheme &theme = VexlorTheme::instance();
    for (const VexlorTheme::ThemeMode mode : {VexlorTheme::ThemeMode::light, VexlorTheme::ThemeMode::dark}) {
        SCOPED_TRACE(mode == VexlorTheme::ThemeMode::light ? "light" : "dark");
        theme.setThemeMode(mode);
        UiHarness::flush();
        const QImage picture = view->grab().toImage();
        // Taken two pixels outside the field's corner, so it gives the background of the current
        // mode without naming a colour.
        const QColor canvas = pixelAt(picture, model.topLeft() - QPoint(2, 2));
        // The rounded corner shows the canvas; the left edge the field border; inside, the fill.
        EXPECT_EQ(pixelAt(picture, model.topLeft() + QPoint(1, 1)), canvas);
        EXPECT_EQ(pixelAt(picture, schedule.topLeft() + QPoint(1, 1)), canvas);
        // For a field 40 high the points are (0, 20) on the border, (4, 20) just inside it and (6,
        // 4) near the rounded corner. The two pickers are compared with each other, not with fixed
        // colours.
        for (const QPoint at : {QPoint(0, model.height() / 2), QPoint(4, model.height() / 2), QPoint(6, 4)})
            EXPECT_EQ(pixelAt(picture, model.topLeft() + at), pixelAt(picture, schedule.topLeft() + at))
                << "at " << at.x() << "," << at.y();
    }
    // Puts the shared theme back to light, also for the picture taken next.
    theme.setThemeMode(VexlorTheme::ThemeMode::light);
    UiHarness::shoot(view.get(), u"automation-editor-fields"_s);
}

// The sheet opens ready to search: the focus is in its search field, so typing filters at once. A
// section the search leaves empty shows no header; the zone rows draw their focus ring around their
// texts and checkmark.
TEST_F(AutomationEditorViewTest, TheTimeZoneSheetOpensOnItsSearch)
{
    ScopedSystemZone zone("Asia/Tokyo");
    make(std::nullopt);
    AutomationTimeZoneSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(UiHarness::settle([&] { return sheet->isVisible(); }));
    // The application reports a focus widget only for its active window, so the sheet has to be
    // made active before the wait below can succeed.
    QApplication::setActiveWindow(sheet);
    ASSERT_TRUE(UiHarness::settle([&] { return QApplication::focusWidget() == sheet->searchField()->lineEdit(); }))
        << "the focus is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");

    QWidget *tokyo = findByName(sheet, u"Tokyo (Local)"_s);
    ASSERT_TRUE(tokyo);
    EXPECT_TRUE(showsFocusIndication(tokyo));
    EXPECT_TRUE(focusRingLeavesUncovered(tokyo, tokyo->rect()));
    UiHarness::shoot(sheet, u"automation-timezone-row-focused"_s);
    // The ring checks concern the row, and the cases below type into whatever holds the focus, so
    // it is handed back to the search field here.
    sheet->searchField()->setFocus();

    // Reads the list's rows, not its widgets, so a header scrolled out of view counts as well.
    const auto headers = [&] {
        QStringList shown;
        for (const RowSpec &row : sheet->list()->rows())
            if (row.kind == AutomationTimeZoneSheet::headerRow)
                shown << row.payload.toString();
        return shown;
    };
    struct Case {
        QString typed;
        QStringList headers;
    };
    // "kathmandu" finds a zone outside the common ones, so one header remains; "zzzz" finds none
    // and leaves no header; the empty text brings both back. "tokyo (local" can match by the label
    // alone, and its zone is a common one.
    const std::vector<Case> cases{
        {u"kathmandu"_s, {u"All time zones"_s}},
        {u"zzzz"_s, {}},
        {QString(), {u"Common"_s, u"All time zones"_s}},
        {u"tokyo (local"_s, {u"Common"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Taken anew each round, which also proves that filtering did not move the focus. The
        // fixture's typeInto would set the focus itself and hide such a loss.
        QWidget *typing = QApplication::focusWidget();
        ASSERT_TRUE(typing);
        QTest::keyClick(typing, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(typing, Qt::Key_Delete);
        // For the empty case this types nothing, and the delete before it leaves the field
        // cleared.
        QTest::keyClicks(typing, c.typed);
        UiHarness::flush();
        EXPECT_EQ(view->tzQuery(), c.typed);
        EXPECT_EQ(headers(), c.headers);
    }
}

// Every place Tab stops at in the editor is named for a reader: no scroll area or holder of a
// field takes the focus without a name.
TEST_F(AutomationEditorViewTest, EveryTabStopIsNamed)
{
    ScopedSystemZone zone("America/New_York");
    make(u"auto_morning"_s);
    ASSERT_TRUE(UiHarness::settle([&] { return store->runs().size() == 3; }));
    const std::vector<FocusStop> stops = walkTabStops(view.get());
    // Keeps the test from passing on a walk that found little or nothing.
    ASSERT_GE(stops.size(), 6u);
    QStringList unnamed;
    for (const FocusStop &stop : stops) {
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(stop.widget);
        // A missing accessibility element and a name of white space both count as unnamed. All
        // offenders are gathered first, so a failure lists them together.
        if (!element || element->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << stop.name;
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u", "_s).toStdString();
}

// A schedule chosen with the keys (Space on the picker, an entry, Return) leaves the focus on the
// picker, with its ring: never nothing. A choice made while a field holds the focus takes it from
// the field to the picker; Custom… gives it to the cron field.
TEST_F(AutomationEditorViewTest, AScheduleChosenByKeysLeavesTheFocusOnThePicker)
{
    ScopedSystemZone zone("UTC");
    make(std::nullopt);
    QApplication::setActiveWindow(view.get());
    auto *picker = qobject_cast<VexlorButtonBase *>(view->scheduleField());
    ASSERT_TRUE(picker);
    // Two different distances down the menu pick two different entries, so the second round
    // changes the draft too and the check against the earlier cron means something.
    for (int downs : {2, 3}) {
        SCOPED_TRACE(downs);
        const QString before = store->draft().cron;
        // The reason is given as Tab because the focus should look as it does when reached from
        // the keyboard.
        picker->setFocus(Qt::TabFocusReason);
        UiHarness::flush();
        QTest::keyClick(picker, Qt::Key_Space);
        QMenu *menu = nullptr;
        // The condition stores the popup while testing for it, so the menu is ready to use once
        // the wait ends.
        ASSERT_TRUE(
            UiHarness::settle([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        ASSERT_TRUE(UiHarness::settle([&] { return QApplication::activePopupWidget() == nullptr; }));
        UiHarness::flush();
        EXPECT_NE(store->draft().cron, before) << "nothing was chosen";
        // The window's focus (offscreen, the closed menu keeps the activation, so the application
        // holds none).
        EXPECT_EQ(view->focusWidget(), picker);
    }

    // Puts the focus in the cron field, which the next step takes away by hiding it.
    chooseFromScheduleMenu(u"Custom…"_s);
    ASSERT_EQ(view->focusedField(), AutomationEditorView::EditorField::cron);
    // Called directly and not through the menu, so the opening and closing of a popup has no part
    // in where the focus ends up.
    view->choosePreset(int(AutomationSchedulePreset::Case::hourly));
    UiHarness::flush();
    EXPECT_EQ(view->focusedField(), std::nullopt);
    EXPECT_EQ(view->focusWidget(), picker) << "the cron field went, and the focus with it";
}

// Text set through a reader's editable text reaches the draft as typing does: the name emptied so
// is required when saving, and a cron set so is the draft's.
TEST_F(AutomationEditorViewTest, FieldsSetThroughAReaderReachTheDraft)
{
    ScopedSystemZone zone("America/New_York");
    make(u"auto_morning"_s);
    // Waits for the loaded name, since the deletion below takes its length from what the field
    // holds at that time.
    ASSERT_TRUE(UiHarness::settle([&] { return store->draft().name == u"Morning docs"_s; }));
    QAccessibleInterface *name = QAccessible::queryAccessibleInterface(view->nameField());
    // A field that offers no editable text gives null here, and the next line would dereference
    // it.
    ASSERT_TRUE(name && name->editableTextInterface());
    // The end offset is exclusive, so 0 to the character count covers the whole text.
    name->editableTextInterface()->deleteText(0, name->textInterface()->characterCount());
    UiHarness::flush();
    EXPECT_EQ(view->nameField()->text(), QString());
    EXPECT_EQ(store->draft().name, QString());
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(UiHarness::settle([&] { return errorCard() != nullptr && !store->isSaving(); }));
    EXPECT_EQ(vexlorAccessibleValue(errorCard()), u"Name is required"_s);
    // The refused save must not reach the callback that reports success.
    EXPECT_EQ(saved, 0);

    chooseFromScheduleMenu(u"Custom…"_s);
    QAccessibleInterface *cron = QAccessible::queryAccessibleInterface(view->cronField());
    ASSERT_TRUE(cron && cron->editableTextInterface());
    // Replaces the text in one step, with no key events, so a field that listened to keys alone
    // would leave the draft unchanged. "15 7 * * *" differs from the cron before it, which makes
    // the arrival visible.
    cron->editableTextInterface()->replaceText(0, cron->textInterface()->characterCount(), u"15 7 * * *"_s);
    UiHarness::flush();
    EXPECT_EQ(store->draft().cron, u"15 7 * * *"_s);
}

// Starts at the parent, so the list itself does not count as being inside one; just its rows and
// their contents do.
bool inVirtualList(QWidget *widget)
{
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<VexlorVirtualList *>(up))
            return true;
    return false;
}

// Sheets of these screens over a window at its smallest: each lies on the window, and every
// control Tab reaches, round to the first again, is in view. Both text sizes.
TEST(ScreenSheets, EachFitsASmallWindowAndTabKeepsItsControlsInView)
{
    using Make = std::function<QDialog *(QWidget * window)>;
    // Each entry builds its sheet on demand over the given window, because every round needs a new
    // sheet under its own text scale.
    const std::pair<const char *, Make> sheets[] = {
        {"time zone",
         [](QWidget *window) { return new AutomationTimeZoneSheet(u"Europe/Paris"_s, QString(), {}, {}, window); }},
        {"project chooser",
         [](QWidget *window) {
             QWidget *rows = vexlorColumn(0, {16, 0, 16, 0});
             for (int i = 0; i < 12; ++i) {
                 auto *row = new VexlorCompactRow(u"Project %1"_s.arg(i), std::nullopt, false, false, [] {});
                 // The name turns up in the failure message of the Tab loop, which tells the rows
                 // apart.
                 row->setAccessibleName(u"Create session in Project %1"_s.arg(i));
                 columnLayout(rows)->addWidget(row);
             }
             return vexlorProjectChooserSheet(rows, window);
         }},
    };
    for (const double scale : {1.0, 1.5}) {
        for (const auto &[name, make] : sheets) {
            SCOPED_TRACE(name);
            SCOPED_TRACE(scale);
            // This test has no fixture whose SetUp would do it, and it must come before the scale
            // is set for the round.
            UiHarness::pin();
            VexlorTheme::instance().setTextScale(scale);
            QWidget window;
            window.resize(600, 300);
            window.show();
            // The window is the sheet's parent and would delete it too. Since the sheet is
            // declared later, it is destroyed first and leaves its parent, so it is deleted once.
            std::unique_ptr<QDialog> sheet(make(&window));
            // Returns at once, unlike exec, which would block the test until the sheet closed.
            sheet->open();
            ASSERT_TRUE(UiHarness::settle([&] { return sheet->isVisible(); }));
            // Both are top-level windows, so both rectangles are in screen coordinates and can be
            // compared directly.
            EXPECT_TRUE(window.geometry().contains(sheet->geometry()))
                << "a sheet " << sheet->width() << "x" << sheet->height() << " at " << sheet->x() << "," << sheet->y();
            UiHarness::shoot(sheet.get(), u"sheet-on-a-small-window-%1-%2"_s.arg(QString::fromLatin1(name)).arg(scale));
            sheet->activateWindow();
            ASSERT_TRUE(UiHarness::settle([&] { return QApplication::focusWidget() != nullptr; }));
            // The round starts where the sheet puts its focus by itself and ends when Tab comes
            // back to this widget.
            QWidget *first = QApplication::focusWidget();
            int stops = 0;
            do {
                QWidget *focus = QApplication::focusWidget();
                // Checked at each stop: the focus must not leave the sheet for the window behind
                // it.
                ASSERT_TRUE(focus && sheet->isAncestorOf(focus));
                UiHarness::flush();
                // The part of the control that can be seen in the sheet. Any clipping by a scroll
                // area makes it smaller than the control, which the comparison below catches.
                const QRect shown = shownIn(focus, sheet.get());
                // A virtual list's rows are the list's to scroll, not the sheet's (a row it realises
                // beyond its viewport takes Tab without coming into view: the list's own matter).
                if (!inVirtualList(focus)) {
                    EXPECT_EQ(shown.size(), focus->size())
                        << focus->metaObject()->className() << " \"" << focus->accessibleName().toStdString()
                        << "\" shows " << shown.width() << "x" << shown.height() << " of " << focus->width() << "x"
                        << focus->height();
                }
                QTest::keyClick(focus, Qt::Key_Tab);
            } while (QApplication::focusWidget() != first && ++stops < 40);
            // The return to the first control is not counted: with three controls stops ends at 2,
            // with two at 1. So at least three are required. The limit of 40 ends a walk that does
            // not come round.
            EXPECT_GT(stops, 1);
        }
    }
}

} // namespace
} // namespace vexlor::test
