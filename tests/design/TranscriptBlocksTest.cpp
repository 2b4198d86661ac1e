/*
 * Lays transcript blocks out in a shown window and checks the rectangles they end up with: the
 * column's side insets, a user bubble that hugs or wraps its text, the agent card's padding and
 * the right-to-left layout. Each test builds its blocks first and hands them to Transcript, whose
 * constructor shows the window and flushes, so geometry is read after layout has run. Theme mode
 * and text scale live in one shared VexlorTheme instance that outlasts a test, and the fixture
 * calls UiHarness::pin on both sides of every test. Expected text widths are measured with the
 * theme's message font rather than written down as numbers.
 */
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorTranscriptBlocks.h"

#include "tests/support/UiHarness.h"

#include <QFontMetricsF>
#include <QVBoxLayout>

#include <cmath>

using namespace vexlor;
using test::UiHarness;

namespace {

class TranscriptBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { UiHarness::pin(); }
    void TearDown() override { UiHarness::pin(); }
};

// The view has no parent yet; each caller hands it to a block.
VexlorTextView *textView(const QString &text)
{
    auto *view = new VexlorTextView;
    view->setPlainText(text);
    return view;
}

// A 600-point transcript column on the canvas holding `blocks` one below the other.
struct Transcript {
    // Held by value, while the layouts parent the column to this window: pointers to the column
    // and blocks are good only while the Transcript lives.
    VexlorCanvas window;
    QVBoxLayout *stack;
    VexlorTranscriptColumn *column;
    explicit Transcript(std::initializer_list<QWidget *> blocks)
    {
        auto *content = new QWidget;
        stack = new QVBoxLayout(content);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(12);
        for (QWidget *block : blocks)
            stack->addWidget(block);
        // Takes the spare height below the blocks, so a short block is not stretched to fill the
        // window.
        stack->addStretch();
        column = new VexlorTranscriptColumn(content);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(column);
        window.resize(600, 420);
        window.show();
        // The tests read geometry straight after construction, so pending layout work has to be
        // done here.
        UiHarness::flush();
    }
};

TEST_F(TranscriptBlocksTest, ColumnInsetsItsContentByTwentyOnEachSide)
{
    Transcript transcript({new QWidget});
    EXPECT_EQ(transcript.column->width(), 600);
    // 600 less 20 on each side leaves 560; there is no inset above or below, so the content has
    // the full 420.
    EXPECT_EQ(transcript.column->content()->geometry(), QRect(20, 0, 560, 420));
}

TEST_F(TranscriptBlocksTest, UserBubbleHugsShortTextAtTheTrailingEdgeAndWrapsLongText)
{
    auto *word = new VexlorUserBubble(textView(QStringLiteral("Thanks")));
    const QString paragraph = QStringLiteral("Please refactor the session store so that reconnects keep the open "
                                             "draft, and add a test that shows it. ")
                                  .repeated(3);
    auto *longText = new VexlorUserBubble(textView(paragraph));
    auto *assistant = new VexlorAssistantBlock(textView(QStringLiteral("Done.")));
    auto *notice = new VexlorTranscriptNotice(QStringLiteral("Context compacted"));
    Transcript transcript({word, longText, assistant, notice});

    const QFont font = VexlorTheme::instance().font(VexlorTypography::message);
    // Text advance is fractional but widget rectangles are whole pixels, hence the rounding up
    // here and the tolerance of 1 below.
    const int wordWidth = int(std::ceil(QFontMetricsF(font).horizontalAdvance(QStringLiteral("Thanks"))));
    EXPECT_NEAR(word->bubbleRect().width(), wordWidth + 24, 1);
    // The widget spans the whole column even for one word; only bubbleRect, given in the widget's
    // own coordinates, shrinks to the text.
    EXPECT_EQ(word->width(), 560);
    EXPECT_EQ(word->bubbleRect().right(), word->rect().right());
    // Measured from the bubble's edge, because a short bubble starts far to the right inside its
    // widget.
    EXPECT_EQ(word->content()->geometry().left() - word->bubbleRect().left(), 12);
    EXPECT_EQ(word->content()->geometry().top(), 8);

    // The long one takes the column and keeps its text 12 points inside, wrapped on several lines.
    EXPECT_EQ(longText->bubbleRect(), longText->rect());
    EXPECT_EQ(longText->content()->geometry(), longText->rect().adjusted(12, 8, -12, -8));
    // The height also counts the 8 points above and below the text, so this bound is slightly
    // looser than three full lines.
    EXPECT_GT(longText->height(), 3 * QFontMetrics(font).height());

    // The assistant's text and the notice start at the column's leading edge and span it.
    EXPECT_EQ(assistant->geometry().width(), 560);
    EXPECT_EQ(assistant->content()->geometry().left(), 0);
    EXPECT_EQ(notice->label()->geometry().left(), 0);
    EXPECT_EQ(notice->accessibleName(), QStringLiteral("Context compacted"));
    UiHarness::shoot(&transcript.window, QStringLiteral("transcript-blocks"));
}

// A transcript reuses its rows: a bubble gets its new text while off screen and comes back at the
// same size. A single word then still sits on one line in a bubble its width plus 24 points wide,
// whatever the bubble held before, at every text size and in both schemes.
TEST_F(TranscriptBlocksTest, ABubbleGivenNewTextOffScreenFitsItWhenShownAgain)
{
    // Has no spaces, so wrapping it cannot rely on gaps between words.
    const QString identifier =
        QStringLiteral("vexlor_session_store_reconnect_keeps_the_open_draft_across_stream_restarts_and_more");
    struct Case {
        QString before;
        QString after;
    };
    // The pairs both grow and shrink the text, so a size kept from the earlier text would show up
    // either way.
    const Case cases[] = {
        {QStringLiteral("a"), QStringLiteral("ok")},
        {QStringLiteral("I"), QStringLiteral("Thanks!")},
        {QStringLiteral("Please refactor the session store so that reconnects keep the draft."), QStringLiteral("ok")},
        {QStringLiteral("ok"), identifier},
    };
    // Mode and scale change together rather than being crossed: two looks with four cases give
    // eight transcripts.
    const std::pair<VexlorTheme::ThemeMode, double> looks[] = {{VexlorTheme::ThemeMode::light, 1.0},
                                                               {VexlorTheme::ThemeMode::dark, 1.5}};
    for (const auto &[mode, textScale] : looks) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.before.toStdString() + " then " + c.after.toStdString() + " at text scale " +
                         std::to_string(textScale));
            // Set before the view and bubble are built, and left alone until the font is measured
            // below.
            VexlorTheme::instance().setThemeMode(mode);
            VexlorTheme::instance().setTextScale(textScale);
            VexlorTextView *text = textView(c.before);
            auto *bubble = new VexlorUserBubble(text);
            Transcript transcript({bubble});
            bubble->hide();
            text->setPlainText(c.after);
            // Handles pending events while the bubble is still hidden, so the right size has to
            // come from showing it again.
            UiHarness::flush();
            bubble->show();
            UiHarness::flush();

            const QFont font = VexlorTheme::instance().font(VexlorTypography::message);
            const int natural = int(std::ceil(QFontMetricsF(font).horizontalAdvance(c.after)));
            const int column = bubble->width();
            // A text 40 wide expects a bubble of 64; one 700 wide would need 724 and is held to
            // the column's 560.
            EXPECT_NEAR(bubble->bubbleRect().width(), std::min(natural + 24, column), 1);
            EXPECT_EQ(text->geometry(), bubble->bubbleRect().adjusted(12, 8, -12, -8)) << "the text inside the bubble";
            // No text here comes near this width, so the result is the height of a single line at
            // the current scale.
            const int oneLine = text->heightForWidth(100000);
            if (natural + 24 <= column) {
                EXPECT_EQ(text->heightForWidth(text->width()), oneLine) << "one line";
            } else {
                EXPECT_GT(text->heightForWidth(text->width()), oneLine) << "wrapped inside the bubble";
            }
            UiHarness::shoot(&transcript.window, QStringLiteral("bubble-reused-%1-scale%2")
                                                     .arg(c.after.size() > 12 ? QStringLiteral("identifier") : c.after)
                                                     .arg(textScale));
        }
    }
}

TEST_F(TranscriptBlocksTest, RightToLeftPutsTheBubbleOnTheLeft)
{
    auto *word = new VexlorUserBubble(textView(QStringLiteral("Merci")));
    // Set before Transcript shows the window, so the first layout already runs right to left.
    word->setLayoutDirection(Qt::RightToLeft);
    Transcript transcript({word});
    EXPECT_EQ(word->bubbleRect().left(), 0);
    // Starting at 0 would also hold for a bubble filling all 560; the width bound shows that it
    // still hugs the word.
    EXPECT_LT(word->bubbleRect().width(), 200);
}

TEST_F(TranscriptBlocksTest, AgentCardPadsItsContentByTwelve)
{
    auto *card = new VexlorAgentCard(new VexlorLabel(QStringLiteral("Subagent · reviewing the diff")));
    Transcript transcript({card});
    EXPECT_EQ(card->width(), 560);
    // Unlike the bubble's 12 by 8, the card's padding is equal on all four sides.
    EXPECT_EQ(card->content()->geometry(), card->rect().adjusted(12, 12, -12, -12));
    UiHarness::shoot(&transcript.window, QStringLiteral("agent-card"));
}

} // namespace
