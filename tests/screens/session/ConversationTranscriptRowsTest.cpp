#include "VexlorOS/screens/session/ConversationTranscriptRows.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/platform/async/Worker.h"
#include "VexlorOS/screens/session/ConversationBlocks.h"
#include "VexlorOS/screens/session/ConversationTranscriptMeasure.h"

#include "tests/support/FocusIndication.h"
#include "tests/support/HeldThreadPool.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextDocument>
#include <QThreadPool>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

using K = TranscriptRowKind;
using T = TranscriptItemType;

ConversationTranscriptEntry entry(const QString &id, T type, const QString &text, bool streaming = false)
{
    ConversationTranscriptEntry e;
    e.id = id;
    e.type = type;
    e.text = text;
    e.isStreaming = streaming;
    return e;
}

TranscriptRowPayload single(ConversationTranscriptEntry e, bool busy = false)
{
    TranscriptRowPayload payload;
    payload.segment.entries.push_back(std::move(e));
    payload.context.busy = busy;
    return payload;
}

TranscriptRowPayload activity(std::vector<ConversationTranscriptEntry> entries, bool busy)
{
    TranscriptRowPayload payload;
    payload.segment.kind = ConversationTranscriptSegment::Kind::activity;
    payload.segment.entries = std::move(entries);
    payload.context.busy = busy;
    return payload;
}

TranscriptRowPayload block(ConversationV2Content content)
{
    ConversationTranscriptEntry e = entry(u"b1"_s, T::systemNotice, u"block"_s);
    e.v2 = std::move(content);
    return single(std::move(e));
}

const QString longText =
    u"Looked at the **session store** and the `reconnect` path. The draft is dropped when the stream "
    "restarts; see [the notes](https://example.com/notes).\n\n- keep the draft\n- add a test for "
    "reconnects\n\nA_very_long_identifier_without_any_break_that_has_to_wrap_somewhere_in_the_middle"_s;

// A text long enough for a label to lay it out in steps (VexlorText), with a line break or two.
const QString steppedText = QString(longText + u' ').repeated(int(VexlorText::steppedLength / longText.size()) * 4);

PlanProjectionContent plan(std::optional<QString> title)
{
    PlanProjectionContent plan;
    plan.title = std::move(title);
    plan.steps = {{u"s1"_s, u"Read the stream code"_s, u"completed"_s},
                  {u"s2"_s, u"Keep the draft across reconnects and " + longText, u"in_progress"_s},
                  {u"s3"_s, u"Test"_s, u"pending"_s}};
    return plan;
}

// Puts what a row keeps into the list's row state under the row's key.
using RowStateSeed = std::function<void(RowStateMap &states, const QString &key)>;

template <typename State> RowStateSeed keeping(State state)
{
    return [state](RowStateMap &states, const QString &key) { states.edit<State>(key) = state; };
}

struct MeasureCase {
    const char *name;
    K kind;
    TranscriptRowPayload payload;
    RowStateSeed rowState = {}; // what the row's state holds under its key
};

ClarifyingQuestionContent question(bool multi, std::vector<QString> answered = {})
{
    return {u"q1"_s,
            u"Which branch should the fix go to? " + longText,
            {{u"o1"_s, u"main"_s},
             {u"o2"_s, u"release/2.4, after the freeze is lifted and " + longText},
             {u"o3"_s, u"Ask me later"_s}},
            multi,
            std::move(answered)};
}

SecretFieldContent secrets(bool submitted)
{
    return {u"f1"_s,
            {{u"API_KEY"_s, u"API key"_s, u"The key of the staging project, from its settings page"_s},
             {u"TOKEN"_s, u"Deploy token with a long name that wraps " + longText, std::nullopt},
             {u"API_KEY"_s, u"API key again"_s, std::nullopt}, // a repeated key gets no second field
             {u"EMPTY"_s, u"Empty description"_s, u""_s}},
            submitted};
}

IndexingProgressContent indexing(std::optional<QString> mnemra, std::optional<QString> trabex)
{
    IndexingProgressContent content;
    if (mnemra)
        content.mnemra = IndexingEngineContent{*mnemra, 40.0, std::nullopt, std::nullopt};
    if (trabex)
        content.trabex = IndexingEngineContent{*trabex, std::nullopt, 10, 200};
    return content;
}

ConversationTranscriptEntry subagentCard(const QString &text, std::optional<QString> subagentId)
{
    ConversationTranscriptEntry e = entry(u"c1"_s, T::subagentCard, text);
    e.subagentId = std::move(subagentId);
    return e;
}

// A list from the agent long enough to be shown a page at a time.
std::vector<TodoItemContent> manyTodos(int count)
{
    std::vector<TodoItemContent> todos;
    for (int i = 0; i < count; ++i)
        todos.push_back({u"d%1"_s.arg(i), u"To-do %1"_s.arg(i), i % 3 == 0 ? u"completed"_s : u"pending"_s});
    return todos;
}

ClarifyingQuestionContent manyOptions(int count, bool multi)
{
    ClarifyingQuestionContent question{u"q9"_s, u"Pick one"_s, {}, multi, {}};
    for (int i = 0; i < count; ++i)
        question.options.push_back({u"o%1"_s.arg(i), u"Option %1"_s.arg(i)});
    return question;
}

PlanProjectionContent manySteps(int count)
{
    PlanProjectionContent plan;
    plan.title = u"Long plan"_s;
    for (int i = 0; i < count; ++i)
        plan.steps.push_back({u"s%1"_s.arg(i), u"Step %1"_s.arg(i), u"pending"_s});
    return plan;
}

// Every fifth with a description; the last key named twice (it gets one field).
SecretFieldContent manySecrets(int count)
{
    SecretFieldContent request{u"f9"_s, {}, false};
    for (int i = 0; i < count; ++i)
        request.secrets.push_back(
            {u"KEY_%1"_s.arg(i), u"Secret %1"_s.arg(i),
             i % 5 == 0 ? std::optional(u"Where it comes from: the vault, entry %1"_s.arg(i)) : std::nullopt});
    request.secrets.push_back({u"KEY_%1"_s.arg(count - 1), u"Secret again"_s, std::nullopt});
    return request;
}

std::vector<ConversationTranscriptEntry> manyLines(int count)
{
    std::vector<ConversationTranscriptEntry> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(entry(u"a%1"_s.arg(i), T::progressLabel, u"Ran tool %1"_s.arg(i)));
    return lines;
}

ClarifyingQuestionRowState onPage(int first)
{
    ClarifyingQuestionRowState state;
    state.firstShown = first;
    return state;
}

SecretFieldRowState secretsFrom(int first)
{
    SecretFieldRowState state;
    state.firstShown = first;
    return state;
}

std::vector<MeasureCase> measureCases()
{
    const auto steps = [] {
        return std::vector{entry(u"a1"_s, T::thoughtLabel, u"Reading the list of rows and their heights"_s),
                           entry(u"a2"_s, T::progressLabel, u"Measuring rows " + longText),
                           entry(u"a3"_s, T::progressLabel, u"Adjusting spacing"_s)};
    };
    TranscriptRowPayload stale;
    stale.stale = true;
    const QString failed = u"The answer did not go through: " + longText;
    ClarifyingQuestionRowState failedQuestion;
    failedQuestion.failure = failed;
    SecretFieldRowState failedSecret;
    failedSecret.failure = failed;
    return {
        {"prompt short", K::userPrompt, single(entry(u"p1"_s, T::userPrompt, u"Hi"_s))},
        {"prompt long", K::userPrompt, single(entry(u"p2"_s, T::userPrompt, longText))},
        {"prompt lines", K::userPrompt, single(entry(u"p3"_s, T::userPrompt, u"one\ntwo\n\nfour"_s))},
        {"narrative markdown", K::narrative, single(entry(u"n1"_s, T::assistantNarrative, longText))},
        {"narrative streaming", K::narrative, single(entry(u"n2"_s, T::assistantNarrative, longText, true))},
        {"narrative short", K::narrative, single(entry(u"n3"_s, T::assistantNarrative, u"Done."_s))},
        {"activity busy", K::activity, activity(steps(), true)},
        {"activity idle", K::activity, activity(steps(), false)},
        {"activity collapsed", K::activity, activity(steps(), false),
         keeping(TranscriptActivityRowState{.expanded = false, .firstShown = 0})},
        {"own thought", K::activity, single(entry(u"t1"_s, T::thoughtLabel, u"Thinking about " + longText))},
        {"progress", K::progress, single(entry(u"g1"_s, T::progressLabel, longText, true))},
        {"notice", K::notice, single(entry(u"s1"_s, T::statusNotice, u"Context compacted \u00b7 " + longText))},
        {"failure", K::failureNotice, single(entry(u"f1"_s, T::statusNotice, u"Run failed: " + longText))},
        {"model switch", K::modelSwitch, single(entry(u"m1"_s, T::modelSwitchMarker, u"Switched to Sonnet"_s))},
        {"empty", K::empty, single(entry(u"e1"_s, T::subagentParentSummary, u"hidden"_s))},
        {"stale notice", K::staleNotice, stale},
        {"working", K::working, TranscriptRowPayload{}},
        {"plan", K::plan, block(ConversationV2Content::plan(plan(u"Fix reconnects"_s)))},
        {"plan untitled", K::plan, block(ConversationV2Content::plan(plan(std::nullopt)))},
        {"todos", K::todos,
         block(ConversationV2Content::todos({{u"d1"_s, u"Keep the draft"_s, u"completed"_s},
                                             {u"d2"_s, u"Add a test for " + longText, u"in_progress"_s},
                                             {u"d3"_s, u"Ship"_s, u"pending"_s}}))},
        {"todos fallback", K::todos, single(entry(u"d0"_s, T::todoProjection, u"No todos yet: " + longText))},
        {"question single", K::question, block(ConversationV2Content::clarifyingQuestion(question(false)))},
        {"question multi", K::question, block(ConversationV2Content::clarifyingQuestion(question(true)))},
        {"question answered", K::question,
         block(ConversationV2Content::clarifyingQuestion(question(true, {u"o1"_s, u"o3"_s}))), keeping(failedQuestion)},
        {"question failed", K::question, block(ConversationV2Content::clarifyingQuestion(question(false))),
         keeping(failedQuestion)},
        {"question no options", K::question,
         block(ConversationV2Content::clarifyingQuestion({u"q2"_s, u"Anything else?"_s, {}, true, {}}))},
        {"secret open", K::secret, block(ConversationV2Content::secretField(secrets(false)))},
        {"secret failed", K::secret, block(ConversationV2Content::secretField(secrets(false))), keeping(failedSecret)},
        {"secret stored", K::secret, block(ConversationV2Content::secretField(secrets(true))), keeping(failedSecret)},
        {"secret none", K::secret, block(ConversationV2Content::secretField({u"f2"_s, {}, false}))},
        {"indexing one", K::indexing, block(ConversationV2Content::indexing(indexing(u"running"_s, std::nullopt)))},
        {"indexing two", K::indexing,
         block(ConversationV2Content::indexing(indexing(u"degraded"_s, u"unavailable"_s)))},
        {"indexing quiet", K::indexing, block(ConversationV2Content::indexing(indexing(u"available"_s, std::nullopt)))},
        {"subagent plain", K::subagent, single(subagentCard(u"Refactor the store " + longText, std::nullopt))},
        {"subagent untitled", K::subagent, single(subagentCard(QString(), u"sa1"_s))},
        // Long lists, a page at a time: the first page, one between, the last (shorter) one.
        {"todos first page", K::todos, block(ConversationV2Content::todos(manyTodos(120)))},
        {"todos middle page", K::todos, block(ConversationV2Content::todos(manyTodos(120))),
         keeping(TranscriptListRowState{.firstShown = 50})},
        {"todos last page", K::todos, block(ConversationV2Content::todos(manyTodos(120))),
         keeping(TranscriptListRowState{.firstShown = 100})},
        {"plan middle page", K::plan, block(ConversationV2Content::plan(manySteps(160))),
         keeping(TranscriptListRowState{.firstShown = 60})},
        {"options first page", K::question, block(ConversationV2Content::clarifyingQuestion(manyOptions(120, true)))},
        {"options last page", K::question, block(ConversationV2Content::clarifyingQuestion(manyOptions(120, false))),
         keeping(onPage(119))},
        {"activity middle page", K::activity, activity(manyLines(130), false),
         keeping(TranscriptActivityRowState{.expanded = true, .firstShown = 50})},
        // A group at work shows the page of the line it works on; one the user turned, that page.
        {"activity working", K::activity, activity(manyLines(65), true)},
        {"activity working turned", K::activity, activity(manyLines(130), true),
         keeping(TranscriptActivityRowState{.expanded = true, .firstShown = 0})},
        {"activity done after work", K::activity, activity(manyLines(130), false),
         keeping(TranscriptActivityRowState{.expanded = true, .firstShown = std::nullopt, .followedFirst = 100})},
        {"secrets first page", K::secret, block(ConversationV2Content::secretField(manySecrets(120)))},
        {"secrets middle page", K::secret, block(ConversationV2Content::secretField(manySecrets(120))),
         keeping(secretsFrom(50))},
        {"secrets last page", K::secret, block(ConversationV2Content::secretField(manySecrets(120))),
         keeping(secretsFrom(119))},
        // Texts long enough to be laid out in steps, in each kind of label that can hold one.
        {"notice stepped", K::notice, single(entry(u"s9"_s, T::systemNotice, steppedText))},
        {"progress stepped", K::progress, single(entry(u"g9"_s, T::progressLabel, steppedText, true))},
        {"failure stepped", K::failureNotice, single(entry(u"f9"_s, T::statusNotice, steppedText))},
        {"todo stepped", K::todos,
         block(ConversationV2Content::todos(
             {{u"d9"_s, steppedText, u"pending"_s}, {u"d8"_s, u"Ship"_s, u"completed"_s}}))},
        {"question stepped", K::question,
         block(ConversationV2Content::clarifyingQuestion(
             {u"q9"_s, steppedText, {{u"o1"_s, steppedText}, {u"o2"_s, u"main"_s}}, false, {}}))},
        {"activity line stepped", K::activity, activity({entry(u"a9"_s, T::progressLabel, steppedText)}, false)},
    };
}

// The bottom of the lowest widget the row shows once laid out at its size.
int laidOutBottom(QWidget *row)
{
    int bottom = 0;
    for (QWidget *child : row->findChildren<QWidget *>()) {
        if (child->isVisibleTo(row) && child->height() > 0)
            bottom = std::max(bottom, child->mapTo(row, QPoint(0, child->height())).y());
    }
    return bottom;
}

} // namespace

// The list takes each row's height from the measure of its payload; the row's drawing must come out
// exactly that tall, for every kind with a measure, at narrow and wide widths.
TEST(ConversationTranscriptMeasure, EveryKindMeasuresWhatItsRowLaysOut)
{
    UiHarness::pin();
    for (const int width : {90, 240, 377, 860}) {
        for (const MeasureCase &c : measureCases()) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            RowStateMap states;
            const QString key = u"row:"_s + QString::fromLatin1(c.name);
            if (c.rowState)
                c.rowState(states, key);
            ConversationTranscriptMeasure measure(&states);
            TranscriptRowActions actions;
            QWidget window;
            auto *row = new ConversationTranscriptItemView(c.kind, &states, &actions, &window);
            row->bind(key, c.payload);

            std::optional<int> measured = measure.height(key, c.kind, c.payload, width);
            ASSERT_TRUE(measured.has_value());
            EXPECT_EQ(*measured, row->heightForWidth(width));
            // A long text is laid out in steps: the measure and the row share its estimate, and
            // then the height it is laid out to.
            ASSERT_TRUE(UiHarness::settle([&] {
                measure.height(key, c.kind, c.payload, width);
                row->heightForWidth(width);
                return !VexlorText::hasStepsLeft();
            }));
            measured = measure.height(key, c.kind, c.payload, width);
            EXPECT_EQ(*measured, row->heightForWidth(width));
            window.resize(width, *measured);
            row->setGeometry(0, 0, width, *measured);
            window.show();
            UiHarness::flush();
            if (*measured > 0) {
                EXPECT_EQ(laidOutBottom(row), *measured);
            }
        }
    }
}

// A card that loads its subagent knows its height only once loaded: its row is measured through
// its widget then. A card without a subagent to load is measured like any other row.
TEST(ConversationTranscriptMeasure, OnlyACardThatLoadsItsSubagentIsLeftToItsWidget)
{
    UiHarness::pin();
    RowStateMap states;
    ConversationTranscriptMeasure measure(&states);
    measure.setLoadsSubagentCards(true);
    const TranscriptRowPayload named = single(subagentCard(u"Refactor"_s, u"sa1"_s));
    const TranscriptRowPayload unnamed = single(subagentCard(u"Refactor"_s, std::nullopt));
    EXPECT_EQ(measure.height(u"c1"_s, K::subagent, named, 300), std::nullopt);
    EXPECT_GT(measure.height(u"c2"_s, K::subagent, unnamed, 300).value_or(0), 0);
    measure.setLoadsSubagentCards(false);
    EXPECT_GT(measure.height(u"c1"_s, K::subagent, named, 300).value_or(0), 0);
}

// The transcript lays out only the rows around the view; Tab finds the next row with a control
// from the rows' payloads. What a payload says must be what its row draws, for every kind and
// state, with and without the screen's way to the project's settings.
TEST(ConversationTranscriptRows, EveryKindTellsWithoutAWidgetWhetherItsRowHoldsAControl)
{
    UiHarness::pin();
    ClarifyingQuestionRowState sending;
    sending.submitting = true;
    SecretFieldRowState typing;
    typing.values = {{u"API_KEY"_s, u"k"_s}, {u"TOKEN"_s, u"t"_s}, {u"EMPTY"_s, u"e"_s}};
    SecretFieldRowState stored = typing;
    stored.sending = true;
    SecretFieldRowState storedOnPage = secretsFrom(50);
    storedOnPage.sending = true;
    std::vector<MeasureCase> cases = measureCases();
    const std::vector<MeasureCase> more = {
        {"narrative bare address", K::narrative,
         single(entry(u"n4"_s, T::assistantNarrative, u"The log is at https://example.com/log, unlinked."_s))},
        {"narrative spelled link", K::narrative,
         single(entry(u"n5"_s, T::assistantNarrative, u"See [the log](&#104;ttps://example.com/log)."_s))},
        {"narrative script link", K::narrative,
         single(entry(u"n6"_s, T::assistantNarrative, u"[Run](javascript:alert(1)) it."_s))},
        {"question sending", K::question, block(ConversationV2Content::clarifyingQuestion(question(false))),
         keeping(sending)},
        {"question sending, paged", K::question,
         block(ConversationV2Content::clarifyingQuestion(manyOptions(120, false))), keeping(sending)},
        {"secret typed", K::secret, block(ConversationV2Content::secretField(secrets(false))), keeping(typing)},
        {"secret sending", K::secret, block(ConversationV2Content::secretField(secrets(false))), keeping(stored)},
        {"secrets sending, paged", K::secret, block(ConversationV2Content::secretField(manySecrets(120))),
         keeping(storedOnPage)},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    const auto holdsStop = [](QWidget *row) {
        const auto stops = [](const QWidget *w) {
            return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
        };
        const QList<QWidget *> inside = row->findChildren<QWidget *>();
        return stops(row) || std::any_of(inside.cbegin(), inside.cend(), stops);
    };
    for (const bool settings : {false, true}) {
        for (const MeasureCase &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (settings ? " (with project settings)" : ""));
            RowStateMap states;
            const QString key = u"row:"_s + QString::fromLatin1(c.name);
            if (c.rowState)
                c.rowState(states, key);
            ConversationTranscriptMeasure measure(&states);
            TranscriptRowActions actions;
            actions.messageText = [&](const QString &k, TranscriptRowKind kind, const ConversationTranscriptEntry &e) {
                return measure.messageText(k, kind, e);
            };
            if (settings)
                actions.onOpenProjectSettings = [] {};
            const auto tell = [&] {
                return transcriptRowTakesFocus(
                    c.kind, key, c.payload, states, actions,
                    [&](const ConversationTranscriptEntry &e) { return measure.showsLink(key, e); });
            };
            // Asked before the row was ever drawn, and again once its text is kept for it.
            const bool told = tell();
            QWidget window;
            auto *row = new ConversationTranscriptItemView(c.kind, &states, &actions, &window);
            row->bind(key, c.payload);
            window.resize(400, 300);
            row->setGeometry(0, 0, 400, 300);
            window.show();
            UiHarness::flush();
            EXPECT_EQ(told, holdsStop(row));
            EXPECT_EQ(tell(), told);
        }
    }
}

// A streamed message keeps its laid-out text: each delta measures what was appended, and the
// height always equals what a row laid out from scratch reports.
TEST(ConversationTranscriptMeasure, StreamingMeasuresAsAFreshLayout)
{
    UiHarness::pin();
    RowStateMap states;
    ConversationTranscriptMeasure measure(&states);
    TranscriptRowActions actions;
    QString text;
    for (int i = 0; i < 40; ++i) {
        text += i % 9 == 8 ? u"paragraph\n"_s : u"streaming words "_s;
        const TranscriptRowPayload payload = single(entry(u"n"_s, T::assistantNarrative, text, true));
        ConversationTranscriptItemView fresh(K::narrative, &states, &actions);
        fresh.bind(u"n"_s, payload);
        ASSERT_EQ(measure.height(u"n"_s, K::narrative, payload, 300), fresh.heightForWidth(300)) << i;
    }
}

// The list's measure and the row's text view share one rendering of a message, made again only
// when the entry's text or its streaming changes.
TEST(ConversationTranscriptMeasure, AMessageIsRenderedOnceUntilItsEntryChanges)
{
    UiHarness::pin();
    RowStateMap states;
    ConversationTranscriptMeasure measure(&states);
    // An em dash: a streaming text that cleaning changes (one it leaves alone keeps its own
    // characters, and a rendering made again would share them too).
    ConversationTranscriptEntry e = entry(u"n"_s, T::assistantNarrative, u"**Bold** — and `code`"_s, true);
    const StyledText streaming = measure.messageText(u"n"_s, K::narrative, e);
    EXPECT_EQ(streaming, transcriptMessageText(K::narrative, e));
    EXPECT_TRUE(measure.messageText(u"n"_s, K::narrative, e).text.isSharedWith(streaming.text)) << "rendered again";

    // The row bound to the entry shows the measure's rendering, not one of its own.
    TranscriptRowActions actions;
    actions.messageText = [&](const QString &key, TranscriptRowKind kind, const ConversationTranscriptEntry &shown) {
        return measure.messageText(key, kind, shown);
    };
    ConversationTranscriptItemView row(K::narrative, &states, &actions);
    row.bind(u"n"_s, single(e));
    auto *view = row.findChild<VexlorTextView *>();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->styledText().text.isSharedWith(streaming.text));

    // Done streaming, then a text of the same length: each rendered anew.
    e.isStreaming = false;
    EXPECT_EQ(measure.messageText(u"n"_s, K::narrative, e), transcriptMessageText(K::narrative, e));
    e.text = u"**Bold** — and `cope`"_s;
    EXPECT_EQ(measure.messageText(u"n"_s, K::narrative, e).text, u"Bold - and cope"_s);
}

// A screen closed while its long answer is rendered on a worker: the rendering that comes back
// later is dropped, whatever the order (the pool's one thread is held until the measure is gone).
TEST(ConversationTranscriptMeasure, ARenderingThatOutlivesItsMeasureIsDropped)
{
    UiHarness::pin();
    HeldThreadPool pool;
    bool reached = false;
    {
        RowStateMap states;
        ConversationTranscriptMeasure measure(&states);
        measure.onRendered = [&reached](const QString &) { reached = true; };
        const ConversationTranscriptEntry e =
            entry(u"n"_s, T::assistantNarrative,
                  u"A **long** answer. "_s.repeated(ConversationTranscriptMeasure::backgroundRenderLength / 10), false);
        measure.messageText(u"n"_s, K::narrative, e);
    }
    pool.release();
    workerPool().waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(reached) << "a rendering reached a measure that was gone";
}

// A streaming answer is cleaned as it grows, only what came since the last text cleaned: after
// every delta its text is what cleaning the whole gives, through em dashes, a fence that opens
// and closes, and a character whose halves come in two deltas.
TEST(ConversationTranscriptMeasure, AStreamingAnswerShowsItsWholeCleaningAfterEveryDelta)
{
    UiHarness::pin();
    RowStateMap states;
    ConversationTranscriptMeasure measure(&states);
    const QStringList deltas = {u"Streaming words "_s, u"— a dash"_s, u"\n\nmore \xD83D"_s,      u"\xDE00 words"_s,
                                u"\n```sh\nls"_s,      u" -la\n``"_s, u"`\nafter the fence —"_s, u" done"_s};
    QString text;
    for (const QString &delta : deltas) {
        text += delta;
        const ConversationTranscriptEntry e = entry(u"n"_s, T::assistantNarrative, text, true);
        ASSERT_EQ(measure.messageText(u"n"_s, K::narrative, e), transcriptMessageText(K::narrative, e))
            << text.toStdString();
    }
}

// A finished answer of megabytes is rendered from its markdown off the window's thread. Until the
// rendering is there its row never goes without text: an answer that streamed in keeps the text
// it streamed with, and one shown for the first time shows its text as it came (its height an
// estimate of the rendered one's, so what stands below it stays about where it will be). The
// measure says when the rendering is there, and then gives the text the answer renders to, once.
TEST(ConversationTranscriptMeasure, ALongAnswerKeepsItsTextWhileItIsRenderedOnAWorker)
{
    UiHarness::pin();
    RowStateMap states;
    ConversationTranscriptMeasure measure(&states);
    QStringList rendered;
    measure.onRendered = [&](const QString &key) { rendered.append(key); };
    // A text of its own each run: the process-wide markdown cache keeps the renderings made before.
    static int run = 0;
    QString text = u"Run %1.\n\n"_s.arg(++run);
    for (int i = 0; text.size() < ConversationTranscriptMeasure::backgroundRenderLength; ++i)
        text += u"Paragraph %1 with **bold words** and a [link](https://example.com/%1).\n\n"_s.arg(i);
    const ConversationTranscriptEntry stored = entry(u"n"_s, T::assistantNarrative, text);
    const ConversationTranscriptEntry short_ = entry(u"s"_s, T::assistantNarrative, u"**Short** answer"_s);

    // Shown for the first time: its text as it came, not rendered in place.
    const StyledText first = measure.messageText(u"n"_s, K::narrative, stored);
    EXPECT_TRUE(first.text.isSharedWith(stored.text)) << "rendered in place";
    EXPECT_GT(measure.height(u"n"_s, K::narrative, single(stored), 400).value_or(0), 1000);
    // A short one is rendered in place, as ever.
    EXPECT_EQ(measure.messageText(u"s"_s, K::narrative, short_).text, u"Short answer"_s);

    ASSERT_TRUE(UiHarness::settle([&] { return !rendered.isEmpty(); }));
    EXPECT_EQ(rendered, QStringList{u"n"_s});
    const StyledText shown = measure.messageText(u"n"_s, K::narrative, stored);
    EXPECT_EQ(shown, transcriptMessageText(K::narrative, stored));
    EXPECT_GT(measure.height(u"n"_s, K::narrative, single(stored), 400).value_or(0), 1000);
    UiHarness::flush();
    EXPECT_EQ(rendered.size(), 1) << "rendered once";

    // An answer streamed in, then ended: the row keeps the text it streamed with until its
    // rendering is there.
    ConversationTranscriptEntry live = entry(u"l"_s, T::assistantNarrative, text + u"More."_s, true);
    const StyledText streamed = measure.messageText(u"l"_s, K::narrative, live);
    ASSERT_FALSE(streamed.text.isEmpty());
    live.isStreaming = false;
    const StyledText ending = measure.messageText(u"l"_s, K::narrative, live);
    EXPECT_TRUE(ending.text.isSharedWith(streamed.text)) << "not the text it streamed with";
    EXPECT_GT(measure.height(u"l"_s, K::narrative, single(live), 400).value_or(0), 1000);
    ASSERT_TRUE(UiHarness::settle([&] { return rendered.contains(u"l"_s); }));
    EXPECT_EQ(measure.messageText(u"l"_s, K::narrative, live), transcriptMessageText(K::narrative, live));
}

// A row given another payload of its kind keeps its widgets and changes their texts (the row
// recycled into another entry, or the same entry updated).
TEST(ConversationTranscriptRows, ANewPayloadOfTheSameKindUpdatesTheRowInPlace)
{
    UiHarness::pin();
    struct Case {
        const char *name;
        K kind;
        TranscriptRowPayload first;
        TranscriptRowPayload second;
        QString key2;
        QString shown2;
    };
    const std::vector<Case> cases = {
        {"progress", K::progress, single(entry(u"g1"_s, T::progressLabel, u"Reading"_s)),
         single(entry(u"g1"_s, T::progressLabel, u"Reading files"_s)), u"g1"_s, u"Reading files"_s},
        {"notice recycled", K::notice, single(entry(u"s1"_s, T::statusNotice, u"Compacted"_s)),
         single(entry(u"s2"_s, T::statusNotice, u"Reconnected"_s)), u"s2"_s, u"Reconnected"_s},
        {"failure", K::failureNotice, single(entry(u"f1"_s, T::statusNotice, u"Run failed"_s)),
         single(entry(u"f1"_s, T::statusNotice, u"Run failed again"_s)), u"f1"_s, u"Run failed again"_s},
        {"model switch", K::modelSwitch, single(entry(u"m1"_s, T::modelSwitchMarker, u"Sonnet"_s)),
         single(entry(u"m2"_s, T::modelSwitchMarker, u"Opus"_s)), u"m2"_s, u"Opus"_s},
        {"prompt recycled", K::userPrompt, single(entry(u"p1"_s, T::userPrompt, u"First"_s)),
         single(entry(u"p2"_s, T::userPrompt, u"Second"_s)), u"p2"_s, u"Second"_s},
        {"narrative", K::narrative, single(entry(u"n1"_s, T::assistantNarrative, u"Partial"_s, true)),
         single(entry(u"n1"_s, T::assistantNarrative, u"Partial answer"_s)), u"n1"_s, u"Partial answer"_s},
        {"activity", K::activity,
         activity({entry(u"a1"_s, T::thoughtLabel, u"Reading"_s), entry(u"a2"_s, T::progressLabel, u"Step"_s)}, true),
         activity({entry(u"a1"_s, T::thoughtLabel, u"Reading"_s), entry(u"a2"_s, T::progressLabel, u"Step two"_s)},
                  false),
         u"activity:a1"_s, u"Step two"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RowStateMap states;
        TranscriptRowActions actions;
        ConversationTranscriptItemView row(c.kind, &states, &actions);
        row.bind(c.first.segment.entries.empty() ? QString() : c.first.segment.entries.front().id, c.first);
        const QList<QWidget *> before = row.findChildren<QWidget *>();
        ASSERT_FALSE(before.isEmpty());
        EXPECT_FALSE(visibleTexts(&row).contains(c.shown2));

        row.bind(c.key2, c.second);
        EXPECT_EQ(row.findChildren<QWidget *>(), before) << "the same widgets, none added or deleted";
        QStringList texts;
        for (QWidget *widget : row.findChildren<QWidget *>()) {
            if (auto *label = qobject_cast<VexlorLabel *>(widget))
                texts.append(label->text());
            else if (auto *view = qobject_cast<VexlorTextView *>(widget))
                texts.append(view->styledText().text);
        }
        EXPECT_TRUE(texts.contains(c.shown2)) << texts.join(u" | "_s).toStdString();
    }
}

namespace {

// The buttons of `root` that an assistive technology would name `name` and a user can reach now.
QList<QAbstractButton *> shownButtons(QWidget *root, const QString &prefix)
{
    QList<QAbstractButton *> found;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->isVisibleTo(root) && button->accessibleName().startsWith(prefix))
            found.append(button);
    }
    return found;
}

QAbstractButton *onlyShownButton(QWidget *root, const QString &prefix)
{
    const QList<QAbstractButton *> found = shownButtons(root, prefix);
    return found.size() == 1 ? found.front() : nullptr;
}

} // namespace

// An event may carry thousands of entries. A block makes widgets for a page of them at a time, and
// every entry stays within reach: "Show next" and "Show previous" are buttons the keyboard and
// assistive technologies press, and each page shows the entries that come next, in order.
TEST(ConversationTranscriptRows, ALongListMakesAPageOfWidgetsAndEveryEntryStaysReachable)
{
    UiHarness::pin();
    struct Case {
        const char *name;
        K kind;
        TranscriptRowPayload payload;
        int count;
        QString entryPrefix;  // what each entry's accessible name or text starts with
        QString entries;      // what the page buttons are read out with
        bool buttons = false; // entries are buttons (read by their names), else labels
    };
    const std::vector<Case> cases = {
        {"todos", K::todos, block(ConversationV2Content::todos(manyTodos(2000))), 2000, u"To-do "_s, u"to-dos"_s},
        {"options", K::question, block(ConversationV2Content::clarifyingQuestion(manyOptions(1000, false))), 1000,
         u"Option "_s, u"options"_s, true},
        {"plan steps", K::plan, block(ConversationV2Content::plan(manySteps(600))), 600, u"Step "_s, u"plan steps"_s},
        {"activity lines", K::activity, activity(manyLines(600), false), 600, u"Ran tool "_s, u"activity lines"_s},
        {"secrets", K::secret, block(ConversationV2Content::secretField(manySecrets(600))), 600, u"Secret "_s,
         u"secrets"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RowStateMap states;
        TranscriptRowActions actions;
        QWidget window;
        auto *row = new ConversationTranscriptItemView(c.kind, &states, &actions, &window);
        row->bind(u"row"_s, c.payload);
        window.resize(600, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        // What a page shows, in order: the entries' texts as read out or drawn.
        const auto shownEntries = [&] {
            QStringList shown;
            for (QWidget *widget : row->findChildren<QWidget *>()) {
                if (!widget->isVisibleTo(row))
                    continue;
                const auto *label = qobject_cast<VexlorLabel *>(widget);
                QString name;
                if (c.buttons && qobject_cast<QAbstractButton *>(widget))
                    name = widget->accessibleName();
                else if (!c.buttons && label)
                    name = label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
                if (name.startsWith(c.entryPrefix))
                    shown.append(name);
            }
            return shown;
        };
        QStringList seen;
        int pages = 0;
        int mostWidgets = 0;
        while (true) {
            mostWidgets = std::max(mostWidgets, int(row->findChildren<QWidget *>().size()));
            seen += shownEntries();
            ++pages;
            QAbstractButton *next = onlyShownButton(row, u"Show next"_s);
            if (!next)
                break;
            ASSERT_NE(next->focusPolicy() & Qt::TabFocus, 0) << "the keyboard reaches it";
            // Read apart from the page buttons of other blocks: "Show next 50 to-dos".
            EXPECT_EQ(next->accessibleName(),
                      QString(static_cast<VexlorQuietButton *>(next)->title() + u' ' + c.entries));
            ASSERT_EQ(QAccessible::queryAccessibleInterface(next)->role(), QAccessible::Button);
            next->setFocus(Qt::TabFocusReason);
            QTest::keyClick(next, Qt::Key_Space);
            ASSERT_LT(pages, c.count) << "the pages come to an end";
        }
        EXPECT_LE(mostWidgets, 8 * transcriptEntryPage) << "a page of widgets, not one per entry";
        EXPECT_EQ(pages, (c.count + transcriptEntryPage - 1) / transcriptEntryPage);
        ASSERT_EQ(seen.size(), c.count) << "every entry, once";
        for (int i = 0; i < c.count; i += 997)
            EXPECT_EQ(seen[i], c.entryPrefix + QString::number(i));
        EXPECT_EQ(seen.back(), c.entryPrefix + QString::number(c.count - 1));

        // And back: "Show previous" turns to the page before.
        QAbstractButton *previous = onlyShownButton(row, u"Show previous"_s);
        ASSERT_NE(previous, nullptr);
        QTest::keyClick(previous, Qt::Key_Space);
        const QStringList before = shownEntries();
        ASSERT_FALSE(before.isEmpty());
        const int lastPage = (c.count - 1) / transcriptEntryPage * transcriptEntryPage;
        EXPECT_EQ(before.front(), c.entryPrefix + QString::number(lastPage - transcriptEntryPage));
    }
}

// A long question is answered as a short one: an option on a later page answers it by keyboard,
// and the ticks of a multi-choice question hold across pages and go together with "Submit answers".
TEST(ConversationTranscriptRows, ALongQuestionIsAnsweredAcrossItsPages)
{
    UiHarness::pin();
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "multi" : "single");
        RowStateMap states;
        TranscriptRowActions actions;
        std::vector<std::vector<QString>> answers;
        actions.onAnswer = [&](const QString &, const QString &, const std::vector<QString> &ids) {
            answers.push_back(ids);
        };
        QWidget window;
        auto *row = new ConversationTranscriptItemView(K::question, &states, &actions, &window);
        row->bind(u"b1"_s, block(ConversationV2Content::clarifyingQuestion(manyOptions(1000, multi))));
        window.resize(600, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const auto option = [&](int i) -> QAbstractButton * {
            for (QAbstractButton *button : shownButtons(row, u"Option %1"_s.arg(i)))
                if (button->accessibleName() == u"Option %1"_s.arg(i))
                    return button;
            return nullptr;
        };

        if (multi) {
            ASSERT_NE(option(1), nullptr);
            QTest::keyClick(option(1), Qt::Key_Space);
        }
        // To the page of option 743, from the keyboard: a turned page puts the focus on its first
        // option, and Tab goes on through them to the next control.
        for (int turns = 0; !option(743); ++turns) {
            ASSERT_LT(turns, 100);
            QAbstractButton *next = onlyShownButton(row, u"Show next"_s);
            ASSERT_NE(next, nullptr);
            next->setFocus(Qt::TabFocusReason);
            QTest::keyClick(next, Qt::Key_Space);
            ASSERT_TRUE(UiHarness::settle([&] { return QApplication::focusWidget() != next; }));
            EXPECT_TRUE(QApplication::focusWidget()->accessibleName().startsWith(u"Option "_s))
                << QApplication::focusWidget()->accessibleName().toStdString();
        }
        QWidget *focused = QApplication::focusWidget();
        for (int tabs = 0; focused != option(743); ++tabs) {
            ASSERT_LT(tabs, transcriptEntryPage);
            QTest::keyClick(focused, Qt::Key_Tab);
            focused = QApplication::focusWidget();
        }
        QTest::keyClick(focused, Qt::Key_Space);
        if (multi) {
            EXPECT_TRUE(answers.empty()) << "ticked, not sent";
            QAbstractButton *submit = onlyShownButton(row, u"Submit answers"_s);
            ASSERT_NE(submit, nullptr);
            QTest::keyClick(submit, Qt::Key_Space);
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0], (std::vector<QString>{u"o1"_s, u"o743"_s}));
        } else {
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0], std::vector<QString>{u"o743"_s});
        }
    }
}

// A request for thousands of secrets shows a page of fields; what is typed on one page stays
// when the user turns to another, "Submit secrets" waits for every page, and it sends every value.
TEST(ConversationTranscriptRows, ALongSecretRequestIsFilledAcrossItsPages)
{
    UiHarness::pin();
    RowStateMap states;
    TranscriptRowActions actions;
    std::vector<std::map<QString, QString>> sent;
    actions.onSubmitSecrets = [&](const QString &, const QString &, const std::map<QString, QString> &values) {
        sent.push_back(values);
    };
    QWidget window;
    auto *row = new ConversationTranscriptItemView(K::secret, &states, &actions, &window);
    row->bind(u"b1"_s, block(ConversationV2Content::secretField(manySecrets(5000))));
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(row->findChildren<QLineEdit *>().size(), transcriptEntryPage) << "a page of fields, not 5,000";
    EXPECT_LE(row->findChildren<QWidget *>().size(), 8 * transcriptEntryPage);

    // A shorter request, to fill: three pages.
    row->bind(u"b2"_s, block(ConversationV2Content::secretField(manySecrets(120))));
    UiHarness::flush();
    const auto shownFields = [&] {
        QList<QLineEdit *> shown;
        for (QLineEdit *field : row->findChildren<QLineEdit *>())
            if (field->isVisibleTo(row))
                shown.append(field);
        return shown;
    };
    QAbstractButton *submit = onlyShownButton(row, u"Submit secrets"_s);
    ASSERT_NE(submit, nullptr);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const QList<QLineEdit *> fields = shownFields();
        ASSERT_EQ(fields.size(), page < 2 ? transcriptEntryPage : 20);
        EXPECT_EQ(fields.front()->accessibleName(), u"Secret %1"_s.arg(page * transcriptEntryPage));
        for (QLineEdit *field : fields)
            QTest::keyClicks(field, u"v-"_s + field->accessibleName());
        EXPECT_EQ(submit->isEnabled(), page == 2) << "every secret typed only on the last page";
        // Tab goes from the page's last field to the page's controls, then to the button.
        fields.back()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(fields.back(), Qt::Key_Tab);
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_EQ(QApplication::focusWidget()->accessibleName(),
                  page < 2 ? u"Show next %1 secrets"_s.arg(page == 0 ? 50 : 20) : u"Submit secrets"_s);
        if (QAbstractButton *next = onlyShownButton(row, u"Show next"_s)) {
            next->setFocus(Qt::TabFocusReason);
            QTest::keyClick(next, Qt::Key_Space);
            EXPECT_TRUE(QApplication::focusWidget() &&
                        QApplication::focusWidget()->accessibleName().startsWith(u"Secret "_s))
                << "the keyboard goes on to the page's first field";
        }
    }
    // Back to the first page: what was typed there is there again.
    while (QAbstractButton *previous = onlyShownButton(row, u"Show previous"_s))
        QTest::keyClick(previous, Qt::Key_Space);
    EXPECT_EQ(shownFields().front()->text(), u"v-Secret 0"_s);
    EXPECT_TRUE(submit->isEnabled());
    QTest::keyClick(submit, Qt::Key_Space);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 120u);
    EXPECT_EQ(sent[0].at(u"KEY_0"_s), u"v-Secret 0"_s);
    EXPECT_EQ(sent[0].at(u"KEY_119"_s), u"v-Secret 119"_s);
}

// Lines of an activity group follow its entries: a new entry adds one line, the others stay.
TEST(ConversationTranscriptRows, AnActivityGroupAddsOnlyTheNewLine)
{
    UiHarness::pin();
    RowStateMap states;
    TranscriptRowActions actions;
    ConversationTranscriptItemView row(K::activity, &states, &actions);
    std::vector<ConversationTranscriptEntry> entries = {entry(u"a1"_s, T::thoughtLabel, u"Reading"_s)};
    row.bind(u"activity:a1"_s, activity(entries, true));
    const QList<VexlorLabel *> before = row.findChildren<VexlorLabel *>();
    entries.push_back(entry(u"a2"_s, T::progressLabel, u"Writing"_s));
    row.bind(u"activity:a1"_s, activity(entries, true));
    const QList<VexlorLabel *> after = row.findChildren<VexlorLabel *>();
    ASSERT_EQ(after.size(), before.size() + 1);
    for (VexlorLabel *label : before)
        EXPECT_TRUE(after.contains(label));
}

// A group at work shows the page that holds the line it works on (the newest, pulsing one) as its
// lines come in, whatever their number, and the measure agrees with what the row lays out. A page
// the user turns stays as more lines come, until they turn back to the working line's page; a group
// that is done stays on the page it showed last.
TEST(ConversationTranscriptRows, AWorkingActivityGroupShowsThePageOfItsNewestLine)
{
    UiHarness::pin();
    RowStateMap states;
    TranscriptRowActions actions;
    ConversationTranscriptMeasure measure(&states);
    QWidget window;
    auto *row = new ConversationTranscriptItemView(K::activity, &states, &actions, &window);
    const QString key = u"activity:a0"_s;
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The caption, the lines shown and the one that pulses, as the row lays them out.
    struct Shown {
        QString caption;
        QStringList lines;
        QString pulsing;
    };
    const auto shown = [&] {
        Shown s;
        for (VexlorLabel *label : row->findChildren<VexlorLabel *>()) {
            if (!label->isVisibleTo(row))
                continue;
            if (label->text().startsWith(u"Showing "_s))
                s.caption = label->text();
            if (!label->accessibleName().startsWith(u"Ran tool "_s))
                continue;
            s.lines.append(label->accessibleName());
            const auto *shimmer = label->findChild<ConversationRowShimmer *>(QString(), Qt::FindDirectChildrenOnly);
            if (shimmer && shimmer->isActive())
                s.pulsing = label->accessibleName();
        }
        return s;
    };
    std::vector<ConversationTranscriptEntry> lines;
    bool busy = true;
    const auto bindTo = [&](int count) {
        lines = manyLines(count);
        const TranscriptRowPayload payload = activity(lines, busy);
        row->bind(key, payload);
        EXPECT_EQ(measure.height(key, K::activity, payload, 600).value_or(-1), row->heightForWidth(600))
            << count << " lines";
    };

    // Lines arriving live, across page boundaries.
    for (const int count : {1, 50, 51, 65, 100, 101, 160}) {
        SCOPED_TRACE(count);
        bindTo(count);
        const Shown now = shown();
        const QString newest = u"Ran tool %1"_s.arg(count - 1);
        EXPECT_EQ(now.pulsing, newest) << "the newest line is on the page shown, pulsing";
        ASSERT_FALSE(now.lines.isEmpty());
        EXPECT_EQ(now.lines.back(), newest);
        const int first = (count - 1) / transcriptEntryPage * transcriptEntryPage;
        EXPECT_EQ(now.lines.front(), u"Ran tool %1"_s.arg(first));
        if (count > transcriptEntryPage) {
            EXPECT_EQ(now.caption, u"Showing %1\u2013%2 of %2"_s.arg(first + 1).arg(count));
        }
        EXPECT_EQ(onlyShownButton(row, u"Show next"_s), nullptr) << "nothing newer than the page shown";
    }

    // The user turns back a page: it stays there as lines come in.
    const auto press = [](QAbstractButton *button) {
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
    };
    QAbstractButton *previous = onlyShownButton(row, u"Show previous"_s);
    ASSERT_NE(previous, nullptr);
    press(previous);
    for (const int count : {161, 230}) {
        bindTo(count);
        EXPECT_EQ(shown().lines.front(), u"Ran tool 100"_s) << count << " lines";
        EXPECT_EQ(shown().pulsing, QString()) << "the working line is on another page";
    }
    // Turned forward to the working line's page, the page follows the work again.
    for (int turns = 0; turns < 2; ++turns) {
        QAbstractButton *next = onlyShownButton(row, u"Show next"_s);
        ASSERT_NE(next, nullptr);
        press(next);
    }
    EXPECT_EQ(shown().caption, u"Showing 201\u2013230 of 230"_s);
    bindTo(251);
    EXPECT_EQ(shown().caption, u"Showing 251\u2013251 of 251"_s);
    EXPECT_EQ(shown().pulsing, u"Ran tool 250"_s);

    // The work ends: the page shown stays, nothing pulses.
    busy = false;
    bindTo(251);
    EXPECT_EQ(shown().caption, u"Showing 251\u2013251 of 251"_s);
    EXPECT_EQ(shown().pulsing, QString());
}

// The caret after a streaming message stands after its last character, on its last line, from the
// moment the text changes (a frame drawn before the loop turns again shows it there): grown by a
// delta on the line it ended on, grown by a whole replayed page, or given another text.
TEST(ConversationTranscriptRows, TheStreamingCaretStandsAtTheEndOfTheTextAtOnce)
{
    UiHarness::pin();
    const auto steps = [](int from, int to) {
        QString text;
        for (int step = from; step <= to; ++step)
            text += u" Step %1."_s.arg(step);
        return text;
    };
    struct Case {
        const char *name;
        QString before;
        QString after;
    };
    const std::vector<Case> cases = {
        {"a delta on the same line", steps(1, 100), steps(1, 101)},
        {"a replayed page", steps(1, 100), steps(1, 130)},
        // Not an extension: the document is laid out again from its start.
        {"another text", steps(1, 100), u"Rewritten.\n"_s + steps(1, 60) + u"\n"_s + steps(61, 160)},
    };
    constexpr int width = 700;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RowStateMap states;
        TranscriptRowActions actions;
        QWidget host;
        host.resize(width, 600);
        auto *row = new ConversationTranscriptItemView(K::narrative, &states, &actions, &host);
        // As the list does: bind, then give the row its new height. The session works on it.
        const auto bindAndPlace = [&](const QString &text) {
            row->bind(u"n"_s, single(entry(u"n"_s, T::assistantNarrative, text, true), true));
            row->setGeometry(0, 0, width, row->heightForWidth(width));
        };
        bindAndPlace(c.before);
        host.show();
        auto *text = row->findChild<VexlorTextView *>();
        ASSERT_TRUE(text);
        const QList<QWidget *> onText = text->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(onText.size(), 1);
        QWidget *caret = onText.front();
        // The character the caret stands after, as the shown document reads the spot.
        const auto caretStandsAfter = [&] {
            const QPointF at(caret->x() - 1, caret->geometry().center().y());
            return text->textLayout().hitTest(at);
        };
        host.grab(); // drawn once: the text has its width
        ASSERT_TRUE(UiHarness::settle([&] { return caretStandsAfter() == c.before.size(); }));

        bindAndPlace(c.after);
        EXPECT_TRUE(caret->isVisible());
        EXPECT_EQ(caretStandsAfter(), c.after.size())
            << "the caret stands at " << caret->pos().x() << "," << caret->pos().y() << " of " << text->width() << "x"
            << text->height();
    }
}

// A control of the transcript draws its focus ring around what it shows: an answer's mark and text,
// the summary of an activity header ("1 step"), at the width of a narrow and of a wide window.
TEST(ConversationTranscriptRows, FocusRingsGoAroundTheirContentNotOverIt)
{
    UiHarness::pin();
    struct Case {
        const char *name;
        K kind;
        TranscriptRowPayload payload;
        QString control; // the focused control's accessible name
        QString shot;
    };
    const std::vector<Case> cases{
        {"an answer", K::question, block(ConversationV2Content::clarifyingQuestion(question(false))), u"main"_s,
         u"focus-ring-answer"_s},
        {"a multiple-choice answer", K::question, block(ConversationV2Content::clarifyingQuestion(question(true))),
         u"Ask me later"_s, u"focus-ring-multiple-answer"_s},
        {"a thought's header", K::activity, single(entry(u"t1"_s, T::thoughtLabel, u"Reading the notes"_s)),
         u"Reading the notes"_s, u"focus-ring-step-header"_s},
    };
    for (const Case &c : cases) {
        for (const int width : {320, 640}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            RowStateMap states;
            TranscriptRowActions actions;
            ConversationTranscriptItemView row(c.kind, &states, &actions);
            row.bind(c.payload.segment.entries.front().id, c.payload);
            row.show();
            row.resize(width, row.heightForWidth(width));
            UiHarness::flush();
            ASSERT_EQ(row.height(), row.heightForWidth(width));
            QAbstractButton *control = nullptr;
            for (QAbstractButton *button : row.findChildren<QAbstractButton *>())
                if (button->accessibleName() == c.control)
                    control = button;
            ASSERT_TRUE(control);
            EXPECT_TRUE(showsFocusIndication(control));
            EXPECT_TRUE(focusRingLeavesUncovered(control, control->rect()));
            UiHarness::shoot(&row, c.shot + u'-' + QString::number(width));
        }
    }
}

// A pill's label sits in the middle of its capsule, like the indexing capsule's: the ink of the
// text is as far from the capsule's top as from its bottom, at text scale 1 and 1.5.
TEST(ConversationBlocks, PillLabelsSitInTheMiddleOfTheirCapsules)
{
    // The vertical middle of what is drawn in the capsule's own colours, less its fill.
    const auto inkMiddle = [](QWidget *capsule) {
        const QImage image = capsule->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb fill = image.pixel(image.width() / 2, 1);
        int top = image.height(), bottom = -1;
        // Away from the rounded ends, where the capsule's own edge is drawn.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 16; x < image.width() - 16; ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (std::abs(qRed(pixel) - qRed(fill)) + std::abs(qGreen(pixel) - qGreen(fill)) +
                        std::abs(qBlue(pixel) - qBlue(fill)) >
                    90) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        return bottom < top ? -1.0 : (top + bottom + 1) / 2.0;
    };
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE("text scale " + std::to_string(scale));
        UiHarness::pin();
        VexlorTheme::instance().setTextScale(scale);
        SuggestionPillsBarView bar;
        bar.setPills({SuggestionPillContent{u"p1"_s, u"Apply the fix"_s, std::nullopt}});
        IndexingProgressBlockView engines(indexing(u"running"_s, std::nullopt), [] {});
        for (QWidget *view : {static_cast<QWidget *>(&bar), static_cast<QWidget *>(&engines)}) {
            view->resize(480, view->sizeHint().height());
            view->show();
        }
        UiHarness::flush();
        QAbstractButton *pill = nullptr;
        for (QAbstractButton *button : bar.findChildren<QAbstractButton *>())
            if (button->accessibleName() == u"Apply the fix"_s)
                pill = button;
        QAbstractButton *capsule = engines.findChild<QAbstractButton *>(u"conversation.indexing.mnemra"_s);
        ASSERT_TRUE(pill);
        ASSERT_TRUE(capsule);
        for (QAbstractButton *button : {pill, capsule}) {
            SCOPED_TRACE(button->accessibleName().toStdString());
            EXPECT_GE(button->height(), 44);
            const double middle = inkMiddle(button);
            ASSERT_GE(middle, 0) << "no text drawn";
            EXPECT_NEAR(middle, button->height() / 2.0, 1.0);
        }
        UiHarness::pin();
    }
}

// A text of the service's reaches a field's placeholder, a tooltip, a window's title or a control's
// accessible name bounded, and on one line where the place draws one: what is shown or announced
// begins as the text does, and is never the whole of half a megabyte measured again at every blink
// of a caret or every ask of a reader.
TEST(ConversationBlocks, ServerTextsAreBoundedWhereTheyAreMeasuredOrAnnounced)
{
    UiHarness::pin();
    const QString start = u"Deploy key of the staging cluster"_s;
    const QString huge = QString(start + u"\nand its second line, "_s).repeated(10'000);
    ASSERT_GT(huge.size(), 500'000);

    struct Sink {
        std::string what;
        QString text;
        QString prefix; // what the place puts before the text
        bool oneLine = false;
    };
    struct Place {
        const char *name;
        std::function<std::vector<Sink>(QWidget *host)> build;
    };
    RowStateMap states;
    TranscriptRowActions actions;
    // A block of the transcript as its row shows it.
    const auto blockRow = [&](QWidget *host, K kind, ConversationV2Content content) {
        auto *row = new ConversationTranscriptItemView(kind, &states, &actions, host);
        row->bind(u"row:"_s + QString::number(int(kind)), block(std::move(content)));
        row->resize(480, row->heightForWidth(480));
        row->show();
        return row;
    };
    const std::vector<Place> places = {
        {"secret field",
         [&](QWidget *host) -> std::vector<Sink> {
             auto *row =
                 blockRow(host, K::secret,
                          ConversationV2Content::secretField({u"f1"_s, {{u"KEY"_s, huge, std::nullopt}}, false}));
             const QList<QLineEdit *> fields = row->findChild<SecretFieldBlockView *>()->fields();
             if (fields.size() != 1)
                 return {};
             return {{"placeholder", fields.front()->placeholderText(), {}, true},
                     {"name", fields.front()->accessibleName(), {}}};
         }},
        {"question",
         [&](QWidget *host) -> std::vector<Sink> {
             auto *row =
                 blockRow(host, K::question,
                          ConversationV2Content::clarifyingQuestion({u"q1"_s, huge, {{u"o1"_s, huge}}, false, {}}));
             auto *question = row->findChild<ClarifyingQuestionBlockView *>();
             std::vector<Sink> sinks{{"name", question->accessibleName(), u"Question: "_s}};
             for (QAbstractButton *option : question->findChildren<QAbstractButton *>())
                 if (option->accessibleName().startsWith(start))
                     sinks.push_back({"option's name", option->accessibleName(), {}});
             return sinks;
         }},
        {"to-dos",
         [&](QWidget *host) -> std::vector<Sink> {
             auto *row = blockRow(host, K::todos, ConversationV2Content::todos({{u"d1"_s, huge, u"pending"_s}}));
             return {{"name", row->findChild<TodoProjectionBlockView *>()->accessibleName(), u"Todos: "_s}};
         }},
        {"plan",
         [&](QWidget *host) -> std::vector<Sink> {
             auto *row = blockRow(host, K::plan, ConversationV2Content::plan(plan(huge)));
             return {{"name", row->findChild<PlanProjectionBlockView *>()->accessibleName(), u"Plan: "_s}};
         }},
        {"suggestion",
         [&](QWidget *host) -> std::vector<Sink> {
             auto *bar = new SuggestionPillsBarView(host);
             bar->setPills({SuggestionPillContent{u"p1"_s, huge, std::nullopt}});
             std::vector<Sink> sinks;
             for (QAbstractButton *pill : bar->findChildren<QAbstractButton *>())
                 sinks.push_back({"pill's name", pill->accessibleName(), {}});
             return sinks;
         }},
        {"sheet",
         [&](QWidget *host) -> std::vector<Sink> {
             auto *sheet = new VexlorSheet(huge, new QWidget, host);
             return {{"window title", sheet->windowTitle(), {}, true}};
         }},
        {"screen",
         [&](QWidget *host) -> std::vector<Sink> {
             auto *screen = new VexlorScreenScaffold(huge, u"S-TEST"_s, new QWidget, host);
             return {{"window title", screen->windowTitle(), {}, true}};
         }},
        {"tooltip",
         [&](QWidget *) -> std::vector<Sink> {
             QTextDocument document;
             document.setHtml(vexlorToolTip(huge));
             return {{"tooltip", document.toPlainText(), {}}};
         }},
        {"accessible value",
         [&](QWidget *host) -> std::vector<Sink> {
             // A secure field's value is its description.
             auto *field = new QLineEdit(host);
             field->setEchoMode(QLineEdit::Password);
             setVexlorAccessibleValue(field, huge);
             return {{"value", vexlorAccessibleValue(field), {}}, {"description", field->accessibleDescription(), {}}};
         }},
        {"rows and buttons",
         [&](QWidget *host) -> std::vector<Sink> {
             auto *button = new VexlorQuietButton(huge, {}, host);
             auto *row = new VexlorCompactRow(huge, huge, false, false, {}, host);
             auto *failure = new VexlorInlineError(huge, huge, std::nullopt, {}, std::nullopt, std::nullopt, host);
             return {{"button's name", button->accessibleName(), {}},
                     {"row's name", row->accessibleName(), {}},
                     {"row's value", vexlorAccessibleValue(row), {}},
                     {"error's name", failure->accessibleName(), {}},
                     {"error's value", vexlorAccessibleValue(failure), {}}};
         }},
    };
    for (const Place &place : places) {
        SCOPED_TRACE(place.name);
        QWidget host;
        const std::vector<Sink> sinks = place.build(&host);
        ASSERT_FALSE(sinks.empty());
        for (const Sink &sink : sinks) {
            SCOPED_TRACE(sink.what);
            EXPECT_LE(sink.text.size(), sink.prefix.size() + boundedTextLength + 1);
            EXPECT_TRUE(sink.text.startsWith(sink.prefix + start)) << sink.text.left(80).toStdString();
            EXPECT_TRUE(sink.text.endsWith(u"\u2026"_s)) << "cut, and says so: " << sink.text.right(20).toStdString();
            if (sink.oneLine) {
                EXPECT_FALSE(sink.text.contains(u'\n')) << "drawn on one line";
            }
        }
    }
}
