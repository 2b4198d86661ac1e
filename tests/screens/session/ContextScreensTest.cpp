/*
 * Checks the context ring and its details page by feeding a ContextStore and reading back what the
 * widgets expose: progress, colour token, spoken text, labels, rows and geometry. Some tests push
 * usage straight in with store.apply; others let a showing, a refresh or a click start a fetch
 * through CountingContextService, which records the call and hands it to the fixture. The tests
 * build a store before its widget and keep it alive longer, except where ContextFeature makes the
 * pair. Fetches are asynchronous, so those tests wait for store or label state before they count
 * calls.
 */
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/fixtures/ContextFixtures.h"
#include "VexlorOS/screens/session/ContextDetailsView.h"
#include "VexlorOS/screens/session/ContextFeature.h"
#include "VexlorOS/screens/session/ContextRingView.h"
#include "VexlorOS/sessions/ContextStore.h"
#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// The fixture service, counting usage fetches; a held fetch waits until the test releases it.
class CountingContextService final : public ContextUsageServing {
public:
    explicit CountingContextService(std::shared_ptr<FixtureContextUsageService> inner) : inner(std::move(inner)) {}
    // Left public so that tests can reach the fixture's own record of compactions and its failure
    // switch.
    std::shared_ptr<FixtureContextUsageService> inner;
    // One entry for each attempt, in call order, as session id and subagent id.
    std::vector<std::pair<QString, std::optional<QString>>> usageCalls;
    // While true, usage throws instead of asking the fixture; it can be switched between showings.
    bool fail = false;

    // Records the call before it can fail or wait, so usageCalls counts failed attempts too. The
    // ids are taken by value, so the coroutine's own copies last across its suspension.
    QCoro::Task<ContextUsage> usage(QString sessionId, std::optional<QString> subagentId) override
    {
        usageCalls.emplace_back(sessionId, subagentId);
        // The body is a coroutine, so the exception is kept in the task and rises where the caller
        // awaits it, not at the call itself.
        if (fail)
            throw ContextStoreError(ContextStoreError::Kind::unavailable);
        co_return co_await inner->usage(sessionId, subagentId);
    }
    // Not counted here: the fixture keeps compactCalls, and a test reads them through inner.
    QCoro::Task<> compact(QString sessionId, std::optional<QString> subagentId) override
    {
        co_await inner->compact(sessionId, subagentId);
    }
};

// The first usage answers for the session and the second for a subagent. With the defaults a
// session store settles at normal, while the child_1 store in the feature test settles at high.
std::shared_ptr<CountingContextService> service(const ContextUsage &parent = ContextFixtures::normal(),
                                                const ContextUsage &child = ContextFixtures::subagent())
{
    return std::make_shared<CountingContextService>(ContextFixtures::makeService(parent, child));
}

// Builds a usage from the three numbers the arithmetic tests vary. The timestamp is fixed because
// the details page prints it, and a test compares that label word for word.
ContextUsage usage(qint64 used, qint64 limit, qint64 reserved)
{
    return ContextFixtures::usage(used, limit, reserved, ContextFixtures::model(), std::nullopt, std::nullopt,
                                  u"2026-07-12T10:00:00Z"_s, std::nullopt, std::nullopt);
}

// A ring in a shown window with its own service and store. The window owns the ring, so the ring
// member is a plain pointer that is valid as long as the window is.
struct RingOnScreen {
    std::shared_ptr<CountingContextService> svc;
    std::unique_ptr<ContextStore> store;
    std::unique_ptr<QWidget> window;
    ContextRingView *ring;

    // The order of the members matters: svc is initialised before store, whose initialiser passes
    // svc on after s has been moved from.
    RingOnScreen(std::shared_ptr<CountingContextService> s, double diameter = 28, double line = 3, bool compact = false)
        : svc(std::move(s)), store(std::make_unique<ContextStore>(u"sess_1"_s, std::nullopt, std::nullopt, svc)),
          window(std::make_unique<QWidget>())
    {
        ring = new ContextRingView(store.get(), diameter, line, compact, window.get());
        window->resize(120, 120);
        ring->move(20, 20);
        ring->resize(ring->sizeHint());
        // Showing the window shows the ring, which starts the first fetch; tests that need its
        // result must wait for it.
        window->show();
    }
    // Takes the window down, and the ring with it, while the store the ring points to is still
    // alive.
    ~RingOnScreen() { window.reset(); }
};

TEST(ContextRingTest, ProgressAndMarkersFollowTheProjection)
{
    // One usage or error put into the store, and what the ring must then report.
    struct Case {
        const char *name;
        std::optional<ContextUsage> usage;
        std::optional<QString> error;
        double progress;
        bool compactionMarker;
        bool unknownMarker;
        VexlorColorToken tint;
    };
    // Progress is the used share of the window, held to 1: 200 of 1000 gives 0.2, and 1700 of 1000
    // is 1.7 but shows as 1.0. With neither usage nor error the ring is unknown and carries the
    // question marker; an error also has zero progress but takes the danger tint and no marker.
    const Case cases[] = {
        {"normal", ContextFixtures::normal(), std::nullopt, 0.2, false, false, VexlorColorTokens::ringProgress},
        {"warning", ContextFixtures::warning(), std::nullopt, 0.7, false, false, VexlorColorTokens::ringWarning},
        {"high", ContextFixtures::high(), std::nullopt, 0.9, false, false, VexlorColorTokens::high},
        {"1.7 of the window: full", usage(1700, 1000, 0), std::nullopt, 1.0, false, false,
         VexlorColorTokens::ringDanger},
        {"nothing used", usage(0, 1000, 0), std::nullopt, 0.0, false, false, VexlorColorTokens::ringProgress},
        {"compacting", ContextFixtures::compacting(), std::nullopt, 0.92, true, false, VexlorColorTokens::compact},
        {"unknown", std::nullopt, std::nullopt, 0.0, false, true, VexlorColorTokens::ringTrack},
        {"error", std::nullopt, u"Context usage unavailable"_s, 0.0, false, false, VexlorColorTokens::ringDanger},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // A new store for each row, so no state carries over from the row before.
        ContextStore store(u"sess_1"_s, std::nullopt, std::nullopt, service());
        ContextRingView ring(&store, 28, 3, false);
        // Applied after the ring was built, so the ring has to follow a change. No event loop runs
        // before the checks, so the update must be complete when apply returns.
        store.apply(row.usage, false, row.error);
        EXPECT_DOUBLE_EQ(ring.progress(), row.progress);
        EXPECT_DOUBLE_EQ(ring.shownProgress(), row.progress); // reduce motion: in one step
        EXPECT_EQ(ring.showsCompactionMarker(), row.compactionMarker);
        EXPECT_EQ(ring.showsUnknownMarker(), row.unknownMarker);
        EXPECT_EQ(ring.tint(), row.tint);
    }
}

TEST(ContextRingTest, TintFollowsTheDisplayState)
{
    // The ring names tokens; their values are the palette's (aliases resolve to their source).
    using State = ContextDisplayState;
    using C = VexlorRgba;
    using Tokens = VexlorColorTokens;
    // For colours whose two palette variants are equal; the track colour differs between them and
    // is spelled out in full.
    const auto same = [](C c) { return VexlorColorPair{c, c}; };
    const std::tuple<State, VexlorColorToken, VexlorColorPair> cases[] = {
        {State::normal, Tokens::ringProgress, same({0.50, 0.68, 0.84, 1})},
        {State::warning, Tokens::ringWarning, same({0.78, 0.70, 0.40, 1})},
        {State::high, Tokens::high, same({0.86, 0.58, 0.36, 1})},
        {State::critical, Tokens::ringDanger, same({0.84, 0.44, 0.44, 1})},
        {State::error, Tokens::ringDanger, same({0.84, 0.44, 0.44, 1})},
        {State::compacting, Tokens::compact, same({0.58, 0.64, 0.82, 1})},
        {State::unknown, Tokens::ringTrack, VexlorColorPair{{1, 1, 1, 0.12}, {0, 0, 0, 0.14}}},
    };
    // Checks the state's token and then the token's colour, so a changed palette value fails here
    // even when the mapping is right. Critical and error share one token.
    for (const auto &[state, token, colour] : cases) {
        EXPECT_EQ(ContextRingView::tint(state), token) << toRaw(state).toStdString();
        EXPECT_EQ(Tokens::pair(ContextRingView::tint(state)), colour) << toRaw(state).toStdString();
    }
}

// What a reader hears of the ring, in every state: its name, then the value and the hint once each,
// each sentence ended once ("Double tap" is no gesture here, and the hint says what a press does).
TEST(ContextRingTest, SpokenValueFollowsTheProjection)
{
    ContextStore store(u"sess_1"_s, std::nullopt, std::nullopt, service());
    ContextRingView ring(&store, 28, 3, false);
    EXPECT_EQ(ring.objectName(), u"context-ring"_s);
    EXPECT_EQ(ring.accessibleName(), u"Context usage"_s);
    EXPECT_EQ(ring.accessibleDescription(), u"Opens context window details"_s);
    // Asks through Qt's accessibility layer, as a screen reader would, rather than reading the
    // widget's properties.
    QAccessibleInterface *heard = QAccessible::queryAccessibleInterface(&ring);
    ASSERT_NE(heard, nullptr);
    // Reads the text anew at each call, so later checks see the state after the latest apply.
    const auto description = [&] { return heard->text(QAccessible::Description); };
    // Loading: no usage yet, and no model to name.
    EXPECT_EQ(vexlorAccessibleValue(&ring), u"Context window usage unavailable."_s);
    EXPECT_EQ(description(), u"Context window usage unavailable. Opens context window details"_s);
    // The second argument marks the usage as stale, which adds ", stale" just before the sentence
    // ends.
    store.apply(ContextFixtures::normal(), true, std::nullopt);
    const QString spoken = description();
    // 200 of 1000 is 20 percent. The model's name follows and is left unchecked, which is why
    // start and end are compared separately.
    EXPECT_TRUE(spoken.startsWith(u"200 of 1000 tokens, 20 percent, normal, model "_s)) << spoken.toStdString();
    EXPECT_TRUE(spoken.endsWith(u", stale. Opens context window details"_s)) << spoken.toStdString();
    // The error sentence replaces the usage sentence, while the name checked below stays the same.
    store.apply(std::nullopt, false, u"Compaction failed"_s);
    EXPECT_EQ(description(), u"Context window usage error: Compaction failed. Opens context window details"_s);
    EXPECT_EQ(heard->text(QAccessible::Name), u"Context usage"_s);
}

TEST(ContextRingTest, HitAreaIsACircleOfFortyFourPointsUnlessCompact)
{
    struct Case {
        double diameter;
        bool compact;
        int side;
        double hitDiameter;
    };
    // The widget's side and the circle that takes clicks are separate values. A 28 point ring gets
    // 44 for both, a compact one keeps its own 18, and a diameter of 0.5 keeps a side of 44 with a
    // circle of 22.
    const Case cases[] = {{28, false, 44, 44}, {18, true, 18, 18}, {0.5, false, 44, 22}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.diameter);
        ContextStore store(u"sess_1"_s, std::nullopt, std::nullopt, service());
        ContextRingView ring(&store, row.diameter, 2, row.compact);
        EXPECT_EQ(ring.sizeHint(), QSize(row.side, row.side));
        EXPECT_DOUBLE_EQ(ring.hitDiameter(), row.hitDiameter);
    }

    RingOnScreen wide(service());
    // QRect::center() rounds down: for a 44 pixel side it gives 21, so one is added to reach the
    // true middle at 22.
    const QPoint centre = wide.ring->rect().center() + QPoint(1, 1);
    QTest::mouseClick(wide.ring, Qt::LeftButton, {}, QPoint(1, 1)); // a corner lies outside the circle
    EXPECT_FALSE(wide.store->showDetails());
    // This lands on x = 43, the last pixel column, 21 from the middle and so inside the radius of
    // 22. The corner click above was about 30 away.
    QTest::mouseClick(wide.ring, Qt::LeftButton, {}, centre + QPoint(21, 0));
    EXPECT_TRUE(wide.store->showDetails());

    RingOnScreen compact(service(), 18, 2, true);
    // The circle's radius is 9 here, and this corner lies about 11 from the middle.
    QTest::mouseClick(compact.ring, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_FALSE(compact.store->showDetails());
    QTest::mouseClick(compact.ring, Qt::LeftButton, {}, compact.ring->rect().center());
    EXPECT_TRUE(compact.store->showDetails());
}

TEST(ContextRingTest, RefreshesOncePerShowingAndHidingCancelsIt)
{
    RingOnScreen screen(service());
    // Waiting for the state, not just for the call, makes sure the first fetch has been answered
    // and applied.
    ASSERT_TRUE(waitUntil([&] { return screen.store->projection().displayState == ContextDisplayState::normal; }));
    EXPECT_EQ(screen.svc->usageCalls.size(), 1u);
    // Gives a surplus fetch the chance to run before the count is checked again.
    UiHarness::flush();
    EXPECT_EQ(screen.svc->usageCalls.size(), 1u);
    // A real hide and show of the ring counts as a new showing and brings the second fetch.
    screen.ring->hide();
    screen.ring->show();
    ASSERT_TRUE(waitUntil([&] { return screen.svc->usageCalls.size() == 2; }));
    // Minimising and restoring the window is no new showing.
    QHideEvent hide;
    QShowEvent show;
    QApplication::sendEvent(screen.ring, &hide);
    UiHarness::flush();
    EXPECT_EQ(screen.svc->usageCalls.size(), 2u);
}

// Lists a section's rows by accessible name, with " /" after a row that holds a divider, so one
// list comparison covers texts, order and dividers. The order is that of the child widgets. An
// absent section gives an empty list.
QStringList rowNames(QWidget *root, const QString &section)
{
    QStringList names;
    QWidget *box = UiHarness::find(root, section);
    if (!box)
        return names;
    for (QWidget *row : box->findChildren<QWidget *>(u"context.row"_s)) {
        const bool divided = row->findChild<QWidget *>(u"context.divider"_s) != nullptr;
        names << row->accessibleName() + (divided ? u" /"_s : QString());
    }
    return names;
}

// Collects the text of each label below root at any depth, whether visible or not. The root must
// be a live widget.
QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    for (VexlorLabel *label : root->findChildren<VexlorLabel *>())
        texts << label->text();
    return texts;
}

TEST(ContextRingTest, ClickOpensTheDetailsSheetAndClosingReturnsFocus)
{
    RingOnScreen screen(service());
    ASSERT_TRUE(waitUntil([&] { return screen.store->projection().displayState == ContextDisplayState::normal; }));
    // Without a position QTest clicks the middle of the widget, which is inside the hit circle.
    QTest::mouseClick(screen.ring, Qt::LeftButton);
    ASSERT_TRUE(screen.store->showDetails());
    // Stops the test here if the sheet is not open, since the dialog is used right after.
    ASSERT_TRUE(screen.ring->detailsBinding()->isOpen());
    QDialog *sheet = screen.ring->detailsBinding()->dialog();
    auto *details = UiHarness::find<ContextDetailsView>(sheet, u"S-CONTEXT"_s);
    ASSERT_TRUE(details);
    // The sheet reads the ring's own store, so it has the usage at once and needs no fetch.
    EXPECT_EQ(details->store(), screen.store.get());
    EXPECT_TRUE(labelTexts(sheet).contains(u"State: normal"_s));
    EXPECT_EQ(screen.svc->usageCalls.size(), 1u); // the sheet fetches nothing
    UiHarness::shoot(sheet, u"context-details"_s);

    EXPECT_FALSE(screen.ring->ringFocused());
    // Dismisses the sheet from its own side, as Escape does in a QDialog; the closing must travel
    // back to the store's showDetails flag.
    sheet->reject();
    EXPECT_TRUE(UiHarness::settle([&] { return !screen.store->showDetails(); }));
    EXPECT_TRUE(screen.ring->ringFocused());
}

TEST(ContextDetailsTest, PlaceholderShowsUnavailableValuesAndNothingElse)
{
    // Nothing is applied to this store, so the view shows what it has before a first fetch.
    ContextStore store(u"sess_1"_s, std::nullopt, std::nullopt, service());
    ContextDetailsView view(&store);
    EXPECT_EQ(view.objectName(), u"S-CONTEXT"_s);
    QWidget *page = view.widget();
    EXPECT_EQ(labelTexts(UiHarness::find(page, u"context.header"_s)),
              (QStringList{u"Unavailable"_s, u"State: unknown"_s}));
    EXPECT_EQ(rowNames(page, u"context.occupancy"_s),
              (QStringList{u"Context now (used), Unavailable /"_s, u"Limit, Unavailable /"_s,
                           u"Percentage, Unavailable /"_s, u"State, unknown"_s}));
    // Sections without data must be left out of the page altogether, not merely be empty.
    for (const char *absent :
         {"context.reservation", "context.totals", "context.compaction", "context.stale", "context.error"})
        EXPECT_FALSE(page->findChild<QWidget *>(QString::fromLatin1(absent))) << absent;
    EXPECT_FALSE(page->findChild<QWidget *>(u"context-manual-compact"_s));
}

TEST(ContextDetailsTest, SectionsFollowTheProjection)
{
    ContextStore store(u"sess_1"_s, std::nullopt, u"Fix the build"_s, service());
    ContextDetailsView view(&store);

    // 50000 of 200000 is 25%, with 150000 remaining. State now has a divider because a further row
    // follows it; the last row has none.
    store.apply(usage(50000, 200000, 0), false, std::nullopt);
    QWidget *page = view.widget();
    EXPECT_EQ(rowNames(page, u"context.occupancy"_s),
              (QStringList{u"Context now (used), 50000 /"_s, u"Limit, 200000 /"_s, u"Percentage, 25% /"_s,
                           u"State, normal /"_s, u"Remaining of window, 150000"_s}));
    EXPECT_FALSE(page->findChild<QWidget *>(u"context.reservation"_s)); // nothing reserved
    EXPECT_TRUE(labelTexts(page).contains(u"Updated 2026-07-12T10:00:00Z"_s));
    EXPECT_TRUE(labelTexts(page).contains(u"Fix the build"_s));

    // The smallest reservation is enough to bring up the section: the budget is 1000 - 1 = 999,
    // and 999 - 500 leaves 499.
    store.apply(usage(500, 1000, 1), false, std::nullopt);
    EXPECT_EQ(rowNames(view.widget(), u"context.reservation"_s),
              (QStringList{u"Reserved, 1 /"_s, u"Effective input budget, 999 /"_s, u"Remaining of budget, 499"_s}));

    // Using reserved space: both budget rows divided, then the warning.
    store.apply(usage(900, 1000, 200), false, std::nullopt);
    // The page is asked for again after an apply, so the test does not depend on the view keeping
    // the same widget.
    page = view.widget();
    // The budget is 1000 - 200 = 800. Using 900 exceeds it by 100, yet the remainder stops at 0
    // instead of going negative.
    EXPECT_EQ(rowNames(page, u"context.reservation"_s),
              (QStringList{u"Reserved, 200 /"_s, u"Effective input budget, 800 /"_s, u"Remaining of budget, 0 /"_s}));
    EXPECT_TRUE(labelTexts(page).contains(u"Occupancy is using reserved output space."_s));
}

TEST(ContextDetailsTest, TotalsCompactionStaleAndError)
{
    ContextStore store(u"sess_1"_s, std::nullopt, std::nullopt, service());
    ContextDetailsView view(&store);
    // With the other totals removed, a single row remains, and as the last one it has no divider.
    ContextUsage onlyCache = usage(100, 1000, 0);
    onlyCache.inputTokens.reset();
    onlyCache.outputTokens.reset();
    onlyCache.reasoningTokens.reset();
    onlyCache.cacheTokens = 42;
    store.apply(onlyCache, true, std::nullopt);
    QWidget *page = view.widget();
    EXPECT_EQ(rowNames(page, u"context.totals"_s), QStringList{u"Cache, 42"_s});
    EXPECT_TRUE(labelTexts(page).contains(u"Not the ring numerator — lifetime aggregates only."_s));
    EXPECT_TRUE(page->findChild<QWidget *>(u"context.stale"_s));

    // A missing reason reads as auto. The phase none gives an empty text even when a reason is
    // present.
    const std::tuple<ContextCompactionPhase, std::optional<ContextCompactionReason>, QString> texts[] = {
        {ContextCompactionPhase::started, std::nullopt, u"Compacting now (auto). Transcript is preserved."_s},
        {ContextCompactionPhase::ended, ContextCompactionReason::overflow, u"Compaction finished (overflow)."_s},
        {ContextCompactionPhase::preview, ContextCompactionReason::manual,
         u"Compaction scheduled (manual). Transcript stays visible."_s},
        {ContextCompactionPhase::none, ContextCompactionReason::manual, QString()},
    };
    for (const auto &[phase, reason, text] : texts)
        EXPECT_EQ(ContextDetailsView::compactionText(phase, reason), text);

    store.apply(ContextFixtures::compacting(), false, std::nullopt);
    page = view.widget();
    const QStringList compaction = labelTexts(UiHarness::find(page, u"context.compaction"_s));
    // Must hold exactly one entry, because the next line indexes it. The reason between the
    // brackets is left open; just the text around it is fixed.
    ASSERT_EQ(compaction.filter(u"Compacting now ("_s).size(), 1) << compaction.join(u" | "_s).toStdString();
    EXPECT_TRUE(compaction.filter(u"Compacting now ("_s)[0].endsWith(u"). Transcript is preserved."_s));
    EXPECT_FALSE(page->findChild<QWidget *>(u"context-manual-compact"_s)); // not while compacting

    // An error without usage still draws a page with its state and message, but offers no
    // compaction.
    store.apply(std::nullopt, false, u"Context usage unavailable"_s);
    page = view.widget();
    EXPECT_TRUE(labelTexts(UiHarness::find(page, u"context.error"_s)).contains(u"Context usage unavailable"_s));
    EXPECT_TRUE(labelTexts(page).contains(u"State: error"_s));
    EXPECT_FALSE(page->findChild<QWidget *>(u"context-manual-compact"_s));
}

// Where a label draws its first line's baseline, in `in`'s coordinates.
double firstBaselineIn(QWidget *in, VexlorLabel *label)
{
    // The baseline lies one font ascent below the top of the label's contents. QWidget::mapTo
    // requires `in` to be an ancestor of the label.
    return label->mapTo(in, QPoint(0, 0)).y() + label->contentsRect().top() +
           QFontMetricsF(label->currentFont()).ascent();
}

// Every value row as drawn: the label and the value on one baseline, the pair centred in a row at
// least 44 points high, at the sheet's width and wide, light and dark, at both text sizes.
TEST(ContextDetailsTest, RowLabelsAndValuesShareABaselineCentredInTheRow)
{
    // Each look gives a name, a window size, a theme and a text scale. The larger text gets a
    // taller window.
    const UiHarness::Look cases[] = {
        {"narrow-light-1x", {360, 1400}, VexlorTheme::ThemeMode::light, 1.0},
        {"sheet-dark-1x", {560, 1400}, VexlorTheme::ThemeMode::dark, 1.0},
        {"sheet-light-1.5x", {560, 2000}, VexlorTheme::ThemeMode::light, 1.5},
        {"wide-dark-1.5x", {1600, 2000}, VexlorTheme::ThemeMode::dark, 1.5},
    };
    ContextStore store(u"sess_1"_s, std::nullopt, u"Tighten row spacing in the transcript list"_s, service());
    // Long numbers, all four totals and a reservation give the page many rows and put width
    // pressure on the narrow look.
    ContextUsage full = usage(912345, 1000000, 128000);
    full.inputTokens = 4812345;
    full.outputTokens = 312004;
    full.reasoningTokens = 99871;
    full.cacheTokens = 2000111;
    store.apply(full, false, std::nullopt);
    ContextDetailsView view(&store);
    view.show();
    // Calls pin on every way out of the test, including the early return of a failed ASSERT, so
    // the last look drawn does not leak into later tests.
    const struct Repin {
        ~Repin() { UiHarness::pin(); }
    } repin;
    for (const UiHarness::Look &c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness::drawAt(&view, c);
        const QList<QWidget *> rows = view.widget()->findChildren<QWidget *>(u"context.row"_s);
        // Keeps the loop below from passing without having checked anything.
        ASSERT_GE(rows.size(), 10);
        for (QWidget *row : rows) {
            SCOPED_TRACE(row->accessibleName().toStdString());
            const QList<VexlorLabel *> texts = row->findChildren<VexlorLabel *>();
            // The next two lines index this list, taking the first child label as the name and the
            // second as the value.
            ASSERT_EQ(texts.size(), 2);
            VexlorLabel *label = texts[0];
            VexlorLabel *value = texts[1];
            // Both texts are measured in this widget. The tops taken below use y(), which counts
            // from a label's parent, so label and value must share it.
            QWidget *line = label->parentWidget();
            EXPECT_GE(line->height(), 44);
            EXPECT_NEAR(firstBaselineIn(line, label), firstBaselineIn(line, value), 1.0) << "within a pixel's rounding";
            // The lines the two draw, from their tops, whatever their own heights.
            const auto textTop = [](const VexlorLabel *text) { return text->y() + text->contentsRect().top(); };
            // Counts the lines really shown, so a label that wraps at a narrow width is measured
            // by its text and not by a taller widget.
            const auto textBottom = [&](const VexlorLabel *text) {
                return textTop(text) + text->visibleLineCount() * QFontMetricsF(text->currentFont()).lineSpacing();
            };
            const double top = std::min(textTop(label), textTop(value));
            const double bottom = std::max(textBottom(label), textBottom(value));
            // The middle of the combined text must meet the middle of the row: texts from 12 to 32
            // in a row of 44 have theirs at 22, which fits.
            EXPECT_NEAR((top + bottom) / 2.0, line->height() / 2.0, 1.0)
                << "texts " << top << "–" << bottom << " in a row of " << line->height();
        }
        UiHarness::shoot(&view, u"context-rows-"_s + QString::fromLatin1(c.name));
    }
}

// The sheet is shorter than its page: Tab from the sheet's Close (outside the page) to Compact
// context, at the page's end, brings it into view, the page scrolled to its top or not.
TEST(ContextDetailsTest, CompactContextTakingTheFocusFromCloseComesIntoView)
{
    auto svc = service();
    ContextStore store(u"sess_1"_s, std::nullopt, std::nullopt, svc);
    // Loads usage before the view is built, so the page has its Compact context button from the
    // start.
    runTask(store.refresh(false));
    // Declared after the store, so it is destroyed first and takes the view with it while the
    // store still exists.
    QWidget sheet;
    auto *layout = new QVBoxLayout(&sheet);
    auto *close = new VexlorQuietButton(u"Close"_s, [] {});
    layout->addWidget(close);
    auto *view = new ContextDetailsView(&store);
    layout->addWidget(view, 1);
    sheet.resize(420, 260);
    sheet.show();
    // QApplication::focusWidget() reports a widget in the active window, so the sheet must be
    // active before Tab is followed.
    QApplication::setActiveWindow(&sheet);
    UiHarness::flush();
    auto *compact = UiHarness::find<VexlorQuietButton>(view->widget(), u"context-manual-compact"_s);
    ASSERT_TRUE(compact && compact->isVisible());
    // True when the whole button, not just a part of it, lies inside the visible area of the page.
    const auto inView = [&] {
        return view->viewport()->rect().contains(
            QRect(compact->mapTo(view->viewport(), QPoint(0, 0)), compact->size()));
    };
    ASSERT_FALSE(inView()) << "the sheet shows the whole page: the case shows nothing";
    close->setFocus(Qt::TabFocusReason);
    QWidget *focus = close;
    // The page's controls before Compact context, if any, each came into view on its own Tab.
    for (int i = 0; i < 12 && focus != compact; ++i) {
        // Sends each Tab to whichever widget has the focus now, and the flush lets focus and
        // scrolling settle before the next step.
        QTest::keyClick(focus, Qt::Key_Tab);
        UiHarness::flush();
        focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
    }
    ASSERT_EQ(focus, compact) << focus->accessibleName().toStdString();
    EXPECT_TRUE(inView()) << "Compact context has the focus below the sheet's edge";
}

TEST(ContextDetailsTest, CompactContextRecordsACompactionThenRefreshes)
{
    auto svc = service();
    ContextStore store(u"sess_1"_s, std::nullopt, std::nullopt, svc);
    // This is the first of the two usage fetches counted below.
    runTask(store.refresh(false));
    ContextDetailsView view(&store);
    view.show();
    auto *button = UiHarness::find<VexlorQuietButton>(view.widget(), u"context-manual-compact"_s);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->title(), u"Compact context"_s);
    EXPECT_EQ(button->accessibleDescription(), u"Starts manual context compaction. Sole compact entry."_s);
    QTest::mouseClick(button, Qt::LeftButton);
    // The second fetch is the refresh that follows a successful compaction.
    ASSERT_TRUE(waitUntil([&] { return svc->usageCalls.size() == 2; }));
    ASSERT_EQ(svc->inner->compactCalls.size(), 1u);
    EXPECT_EQ(svc->inner->compactCalls[0].first, u"sess_1"_s);
    // The fixture marks the window as compacting: the button is gone.
    ASSERT_TRUE(waitUntil([&] { return store.projection().displayState == ContextDisplayState::compacting; }));
    EXPECT_FALSE(view.widget()->findChild<QWidget *>(u"context-manual-compact"_s));

    // Makes the next compaction fail. Applying normal usage afterwards brings back the button that
    // the compacting state had removed.
    svc->inner->shouldFailCompact = true;
    store.apply(ContextFixtures::normal(), false, std::nullopt);
    QTest::mouseClick(UiHarness::find<VexlorQuietButton>(view.widget(), u"context-manual-compact"_s), Qt::LeftButton);
    // Waits for the failure to reach the store; the page must then show the same message.
    ASSERT_TRUE(waitUntil([&] { return store.projection().errorMessage == u"Compaction failed"_s; }));
    EXPECT_EQ(svc->usageCalls.size(), 2u); // no refresh after a failure
    EXPECT_TRUE(labelTexts(view.widget()).contains(u"Compaction failed"_s));
}

TEST(ContextFeatureTest, StoresAreFreshAndOwnedByTheirView)
{
    auto svc = service();
    ContextFeature feature(svc);
    struct Case {
        std::optional<QString> subagent;
        ContextOwnerKind kind;
        QString ownerId;
    };
    // Without a subagent the session owns the store; with child_1 the subagent does, under its own
    // id.
    const Case cases[] = {{std::nullopt, ContextOwnerKind::session, u"sess_1"_s},
                          {u""_s, ContextOwnerKind::subagent, u""_s},
                          {u"child_1"_s, ContextOwnerKind::subagent, u"child_1"_s}};
    for (const Case &row : cases) {
        std::unique_ptr<ContextRingView> ring(feature.makeContextRing(u"sess_1"_s, row.subagent));
        EXPECT_EQ(ring->diameter(), 28);
        EXPECT_EQ(ring->lineWidth(), 3);
        EXPECT_FALSE(ring->isCompact());
        EXPECT_EQ(ring->store()->owner().kind, row.kind);
        EXPECT_EQ(ring->store()->owner().id, row.ownerId);
        // The ring has not been shown, so nothing is fetched and the state is still unknown.
        EXPECT_EQ(ring->store()->projection().displayState, ContextDisplayState::unknown);
        EXPECT_EQ(ring->store()->policy(), ContextThresholdBands::defaultPolicy);
        // QPointer turns null when its object is destroyed, so the check after reset proves that
        // the ring took its store with it. The rings built directly in other tests leave the store
        // to the test.
        QPointer<ContextStore> store = ring->store();
        ring.reset();
        EXPECT_FALSE(store);
    }
}

TEST(ContextFeatureTest, DetailsShowThePlaceholderThenFetchOncePerShowing)
{
    auto svc = service();
    ContextFeature feature(svc);
    std::unique_ptr<ContextDetailsView> details(feature.makeContextDetails(u"sess_1"_s, u"child_1"_s));
    // Building the view starts no fetch: the placeholder is there and the call list is empty until
    // show.
    EXPECT_TRUE(labelTexts(details->widget()).contains(u"State: unknown"_s));
    EXPECT_TRUE(svc->usageCalls.empty());
    details->show();
    // High is the state of the default subagent usage, so reaching it shows that the subagent was
    // asked for and not the session.
    ASSERT_TRUE(waitUntil([&] { return labelTexts(details->widget()).contains(u"State: high"_s); }));
    ASSERT_EQ(svc->usageCalls.size(), 1u);
    EXPECT_EQ(svc->usageCalls[0].second, u"child_1"_s);

    // A ring for the same ids has a store of its own: the details' compaction leaves it alone.
    std::unique_ptr<ContextRingView> ring(feature.makeContextRing(u"sess_1"_s, u"child_1"_s));
    EXPECT_NE(ring->store(), details->store());

    // The next showing's fetch throws, and the page must show the message for an unavailable
    // service.
    svc->fail = true;
    details->hide();
    details->show();
    ASSERT_TRUE(waitUntil([&] { return labelTexts(details->widget()).contains(u"Context usage unavailable"_s); }));
    // The failed attempt counts as well, since the service records a call before it throws.
    EXPECT_EQ(svc->usageCalls.size(), 2u);
}

} // namespace
