/*
 * Checks how Markdown becomes plain text with styled runs, by feeding inputs to MarkdownAttr and
 * comparing the text, styles and links that come back. Tables of cases go through parse(); the
 * runs of each result are cut back into the text they cover and flattened to one string before
 * they are compared. Other tests use render() for its plain mode and the shared cache, set
 * piecewise cleaning against cleaning the whole, and fill a cache of their own. The last one sets
 * clean() against two regular expressions on random text. The random generators have fixed seeds,
 * so a failure repeats.
 */
#include "VexlorOS/design/MarkdownAttr.h"
#include "VexlorOS/design/MarkdownFences.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

constexpr TextStyle em = TextStyle::emphasis;
constexpr TextStyle strong = TextStyle::strong;
constexpr TextStyle strike = TextStyle::strikethrough;

// A run written as the text it covers, so the table reads like the rendering.
struct Span {
    // The default link lets a row give just text and styles; such a span then expects a run that
    // opens nothing.
    Span(QString text, TextStyle styles, QString link = {})
        : text(std::move(text)), styles(styles), link(std::move(link))
    {
    }
    QString text;
    TextStyle styles;
    QString link;
};

struct Case {
    const char *name;
    QString markdown;
    QString text;
    // Only text with a style or a link has a span, in text order. Plain text and inline code have
    // none, so an empty list demands a result without runs.
    std::vector<Span> spans;
};

// Start and length count UTF-16 units, as QString does. In "é ✓ 🙂 x" the strong run starts at 2
// and is 4 long, since the emoji takes two units; offsets counted in characters or bytes would cut
// the wrong text here.
std::vector<Span> spansOf(const StyledText &styled)
{
    std::vector<Span> spans;
    for (const StyledRun &run : styled.runs)
        spans.push_back({styled.text.mid(run.start, run.length), run.styles, run.link});
    return spans;
}

// One string makes a mismatch readable in the test output and compares number, order, styles and
// links of the runs at once. Each run has its own brackets, so a run split in two fails even where
// the covered text is the same.
std::string describe(const std::vector<Span> &spans)
{
    std::string out;
    for (const Span &span : spans)
        out += "[" + span.text.toStdString() + " s=" + std::to_string(int(span.styles)) + " " +
               span.link.toStdString() + "]";
    return out;
}

} // namespace

TEST(MarkdownAttr, RenderingTable)
{
    // The rows also fix the spacing between blocks: a blank line separates heading and paragraph,
    // or two paragraphs, while list items and table rows start on the next line and cells are
    // joined by " | ". An empty cell goes together with its separator, so "| 1 |  | 3 |" gives "1
    // | 3".
    const std::vector<Case> cases = {
        {"heading, paragraph, list and table",
         u"# Plan\n\nSome *word* and `code()`.\n\n- one\n- two\n\n| A | B |\n|---|---|\n| 1 | 2 |\n"_s,
         u"Plan\n\nSome word and code().\n• one\n• two\nA | B\n1 | 2"_s,
         {{u"Plan"_s, strong}, {u"word"_s, em}}},
        {"em dash becomes a hyphen", u"before—after"_s, u"before-after"_s, {}},
        {"em dash written as a character reference becomes a hyphen",
         u"a &mdash; b &#8212; c &#x2014; *d&#8212;e*"_s,
         u"a - b - c - d-e"_s,
         {{u"d-e"_s, em}}},
        {"closed fence stays literal, one block",
         u"Intro\n\n```python\ndef __init__(self):\n    return **kw\n```\nAfter"_s,
         u"Intro\n\ndef __init__(self):\n    return **kw\n\nAfter"_s,
         {}},
        {"unclosed fence line goes, the rest is markdown", u"```js\nlet *x* = 1"_s, u"let x = 1"_s, {{u"x"_s, em}}},
        {"stray closing fence goes", u"text\n```\nmore"_s, u"text\n\nmore"_s, {}},
        {"runs of one paragraph join, a new one after a blank line",
         u"plain *emph* tail\n\nsecond"_s,
         u"plain emph tail\n\nsecond"_s,
         {{u"emph"_s, em}}},
        {"numbered list shows bullets, not numbers", u"1. first\n2. second"_s, u"• first\n• second"_s, {}},
        {"paragraph then list item", u"Steps:\n\n- a"_s, u"Steps:\n• a"_s, {}},
        {"heading is strong only", u"## A *b* ~~c~~"_s, u"A b c"_s, {{u"A b c"_s, strong}}},
        {"inline code keeps the strong around it",
         u"**bold `code` end**"_s,
         u"bold code end"_s,
         {{u"bold code end"_s, strong}}},
        {"strikethrough", u"~~gone~~ kept"_s, u"gone kept"_s, {{u"gone"_s, strike}}},
        {"only web and mail links open",
         u"[site](https://example.com/a?b=1) [js](javascript:alert(1)) [file](file:///etc/passwd) "
         u"[app](vexloros://session/x) [rel](/x) <mailto:a@example.com>"_s,
         u"site js file app rel mailto:a@example.com"_s,
         {{u"site"_s, TextStyle::none, u"https://example.com/a?b=1"_s},
          {u"mailto:a@example.com"_s, TextStyle::none, u"mailto:a@example.com"_s}}},
        {"HTML stays text", u"<img src=x> and <b>bold</b>"_s, u"<img src=x> and <b>bold</b>"_s, {}},
        {"HTML block stays text",
         u"<div>\n<script>alert(1)</script>\n</div>"_s,
         u"<div>\n<script>alert(1)</script>\n</div>"_s,
         {}},
        {"character references", u"&amp; &#128578; &#x1F642; &bogus; &#0;"_s, u"& 🙂 🙂 &bogus; \uFFFD"_s, {}},
        {"image shows its alt text, never a link", u"![a chart](https://example.com/c.png)"_s, u"a chart"_s, {}},
        {"empty cell leaves no separator", u"| A | B |\n|---|---|\n|  | 2 |"_s, u"A | B\n2"_s, {}},
        {"empty cell inside a row", u"| A | B | C |\n|---|---|---|\n| 1 |  | 3 |"_s, u"A | B | C\n1 | 3"_s, {}},
        {"empty header cell", u"|  | B |\n|---|---|\n| 1 | 2 |"_s, u"B\n1 | 2"_s, {}},
        {"row after a paragraph starts on a new line", u"Table:\n\n| A |\n|---|\n| 1 |"_s, u"Table:\nA\n1"_s, {}},
        {"line breaks", u"one\ntwo  \nthree"_s, u"one\ntwo\nthree"_s, {}},
        {"non-ASCII offsets", u"é **✓ 🙂** x"_s, u"é ✓ 🙂 x"_s, {{u"✓ 🙂"_s, strong}}},
    };
    for (const Case &c : cases) {
        const StyledText rendered = MarkdownAttr::parse(c.markdown);
        // EXPECT lets the loop go on after a mismatch, so one run reports every failing row by its
        // name.
        EXPECT_EQ(rendered.text, c.text) << c.name;
        const std::vector<Span> spans = spansOf(rendered);
        EXPECT_EQ(describe(spans), describe(c.spans)) << c.name;
    }
}

// Answers are written in GitHub's flavour, where a table's header row may follow a paragraph's line
// directly: the table renders as it does written after a blank line, in the paragraph's quote or
// list item. Rows that are no table there (cells that do not match, code) stay text as written.
TEST(MarkdownAttr, ATableRightUnderAParagraphLineRendersAsATable)
{
    // Pinned to literal text, because the table below only compares two renderings with each other
    // and would pass if both were wrong in the same way.
    EXPECT_EQ(MarkdownAttr::parse(u"Summary:\n| a | b |\n|---|---|\n| 1 | 2 |"_s).text, u"Summary:\na | b\n1 | 2"_s);

    struct Written {
        const char *name;
        QString markdown;
        QString separated; // the same with a blank line above the header row
    };
    const std::vector<Written> tables = {
        {"under two lines, with styles and a paragraph after",
         u"First *line*\nsecond\n| **a** | b |\n| :-- | --: |\n| 1 | 2 |\n\nAfter"_s,
         u"First *line*\nsecond\n\n| **a** | b |\n| :-- | --: |\n| 1 | 2 |\n\nAfter"_s},
        {"rows without outer pipes", u"Summary:\na | b\n---|---\n1 | 2"_s, u"Summary:\n\na | b\n---|---\n1 | 2"_s},
        {"in a quote", u"> Summary:\n> | a | b |\n> |---|---|\n> | 1 | 2 |"_s,
         u"> Summary:\n>\n> | a | b |\n> |---|---|\n> | 1 | 2 |"_s},
        {"in a list item", u"- item\n  | a | b |\n  |---|---|\n- next"_s,
         u"- item\n\n  | a | b |\n  |---|---|\n- next"_s},
        {"in a list item in a quote", u"> - item\n>   | a |\n>   |---|\n> - next"_s,
         u"> - item\n>\n>   | a |\n>   |---|\n> - next"_s},
        {"line endings of two characters", u"Summary:\r\n| a | b |\r\n|---|---|\r\n| 1 | 2 |"_s,
         u"Summary:\n\n| a | b |\n|---|---|\n| 1 | 2 |"_s},
        {"two tables, each under its paragraph", u"One:\n| a |\n|---|\n| 1 |\n\nTwo:\n| b |\n|---|\n| 2 |"_s,
         u"One:\n\n| a |\n|---|\n| 1 |\n\nTwo:\n\n| b |\n|---|\n| 2 |"_s},
        {"after a fence", u"```\ncode\n```\nSummary:\n| a |\n|---|"_s, u"```\ncode\n```\nSummary:\n\n| a |\n|---|"_s},
    };
    for (const Written &c : tables) {
        const StyledText rendered = MarkdownAttr::parse(c.markdown);
        const StyledText separated = MarkdownAttr::parse(c.separated);
        EXPECT_EQ(rendered.text, separated.text) << c.name;
        EXPECT_EQ(describe(spansOf(rendered)), describe(spansOf(separated))) << c.name;
        // Each input has a delimiter row with "--" and no other "--", so finding it in the output
        // means the table was left as text. This catches the case where both forms fail alike.
        EXPECT_FALSE(rendered.text.contains(u"--"_s)) << c.name << ": " << rendered.text.toStdString();
    }

    // A table needs as many header cells as delimiter cells. "| a \| b |" is one cell, since the
    // escaped pipe does not split it, over a delimiter row of two; it stays text and loses just
    // the backslash.
    const std::vector<Case> texts = {
        {"fewer cells under the header",
         u"Summary:\n| a | b |\n|---|\n| 1 | 2 |"_s,
         u"Summary:\n| a | b |\n|---|\n| 1 | 2 |"_s,
         {}},
        {"an escaped pipe is no column",
         u"Summary:\n| a \\| b |\n|---|---|"_s,
         u"Summary:\n| a | b |\n|---|---|"_s,
         {}},
        {"in fenced code", u"```\nSummary:\n| a | b |\n|---|---|\n```"_s, u"Summary:\n| a | b |\n|---|---|"_s, {}},
        {"in indented code",
         u"Intro\n\n    Summary:\n    | a | b |\n    |---|---|"_s,
         u"Intro\n\nSummary:\n| a | b |\n|---|---|"_s,
         {}},
        {"in a tilde fence", u"~~~\nSummary:\n| a | b |\n|---|---|\n~~~"_s, u"Summary:\n| a | b |\n|---|---|"_s, {}},
    };
    for (const Case &c : texts) {
        const StyledText rendered = MarkdownAttr::parse(c.markdown);
        EXPECT_EQ(rendered.text, c.text) << c.name;
        EXPECT_EQ(describe(spansOf(rendered)), describe(c.spans)) << c.name;
    }
}

TEST(MarkdownAttr, ALinkClosedButNeverOpenedEndsNothing)
{
    // A "[" inside an image's target opens a link the parser never reports entering, only leaving;
    // the text around it, other links and emphasis render as usual, in every piece of a message.
    const std::vector<Case> cases = {
        {"nothing else", u"![]([)]()"_s, u""_s, {}},
        {"text after it", u"![i]([) x](https://x.y) tail"_s, u"i x tail"_s, {}},
        {"links around it",
         u"[site](https://a.example) ![i]([) **b** x](https://x.y) [c](https://c.example)"_s,
         u"site i b x c"_s,
         {{u"site"_s, TextStyle::none, u"https://a.example"_s},
          {u"b"_s, strong},
          {u"c"_s, TextStyle::none, u"https://c.example"_s}}},
        {"inside emphasis", u"*a ![i]([) b](https://x.y) c*"_s, u"a i b c"_s, {{u"a i b c"_s, em}}},
        {"in the piece after a fence",
         u"one\n\n```\ncode\n```\n![i]([) x](https://x.y) [c](https://c.example)"_s,
         u"one\n\ncode\n\ni x c"_s,
         {{u"c"_s, TextStyle::none, u"https://c.example"_s}}},
    };
    // The spans show that the unopened link leaves no trace: its address appears in none of them,
    // while the links before and after keep theirs. In the emphasis row a single run must cover "a
    // i b c"; it would end early if leaving the link closed the emphasis.
    for (const Case &c : cases) {
        const StyledText rendered = MarkdownAttr::parse(c.markdown);
        EXPECT_EQ(rendered.text, c.text) << c.name;
        EXPECT_EQ(describe(spansOf(rendered)), describe(c.spans)) << c.name;
    }
}

TEST(MarkdownAttr, PlainModeCleansWithoutParsing)
{
    const QString markdown = u"# Title — *a*\n```sh\nls -la\n```\n- item"_s;
    const StyledText plain = MarkdownAttr::render(markdown, true);
    // The closed fence is replaced by its body "ls -la" with its line break, and the break after
    // the closing backticks stays too, which gives the blank line before "- item". Heading and
    // emphasis marks remain because plain mode does not parse.
    EXPECT_EQ(plain.text, u"# Title - *a*\nls -la\n\n- item"_s);
    EXPECT_TRUE(plain.runs.empty());
}

// A streaming answer is cleaned as it grows: what was cleaned stays and only the characters that
// came since are cleaned. After every piece, the text is what cleaning the whole gives; a text with
// nothing to clean keeps its own characters (not a copy of megabytes at every delta).
TEST(MarkdownAttr, ATextCleanedAsItGrowsIsCleanedAsAWhole)
{
    // Pieces that the cleaning reads across: an em dash, a fence's backticks, the two halves of
    // one character (and a half alone), line breaks.
    const std::vector<QString> parts = {u"word "_s,   u"—"_s,      u"`"_s,      u"``"_s, u"\n"_s,
                                        u"\n```\n"_s, u"\xD83D"_s, u"\xDE00"_s, u"é"_s,  u"Done."_s};
    QRandomGenerator random(7);
    for (int round = 0; round < 300; ++round) {
        QString text;
        // At the top of each piece, cleaned is the result of cleaning before, and text starts with
        // before. Both begin empty, so the first piece already goes through cleanExtended().
        QString before;
        QString cleaned;
        bool fenceless = true;
        // Rounds run from 2 to 41 pieces, so short texts and long ones are both covered.
        for (int piece = 0; piece < 2 + round % 40; ++piece) {
            text += parts[size_t(random.bounded(int(parts.size())))];
            std::optional<QString> grown;
            // Extending is tried only while the text so far counts as fenceless. An empty result
            // is allowed and means that the whole text has to be cleaned again.
            if (fenceless)
                grown = MarkdownAttr::cleanExtended(before, cleaned, text);
            const QString whole = MarkdownAttr::clean(text);
            if (grown) {
                ASSERT_EQ(*grown, whole) << text.toStdString();
            }
            // As the transcript keeps it: the text cleaned either way, and whether it holds a fence.
            cleaned = grown.value_or(whole);
            // A successful extension keeps the flag without scanning the text; hasFence() is asked
            // only after the whole was cleaned.
            fenceless = grown.has_value() || !MarkdownAttr::hasFence(text);
            before = text;
        }
    }
    const QString plain = u"Words and more words, nothing to clean.\n\nAnother paragraph. "_s.repeated(20);
    // Equal data pointers prove that the result shares the input's buffer; comparing the strings
    // would also pass for a copy. constData() does not detach, so asking for the pointer makes no
    // copy itself.
    EXPECT_EQ(MarkdownAttr::clean(plain).constData(), plain.constData()) << "copied though nothing was cleaned";
    const QString longer = plain + u" And it goes on."_s;
    const std::optional<QString> grown = MarkdownAttr::cleanExtended(plain, MarkdownAttr::clean(plain), longer);
    ASSERT_TRUE(grown);
    // The buffer shared must be that of the longer text, not of the part cleaned before.
    EXPECT_EQ(grown->constData(), longer.constData()) << "copied though nothing was cleaned";
    EXPECT_FALSE(MarkdownAttr::cleanExtended(plain, plain, u"Another text"_s)) << "not an extension";
}

TEST(MarkdownAttr, RenderedTextsAreCachedByTheirRawText)
{
    const QString markdown = u"cache *me* — once"_s;
    const StyledText first = MarkdownAttr::render(markdown, false);
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(MarkdownAttr::Cache::shared().find(markdown).has_value());
    EXPECT_EQ(*MarkdownAttr::Cache::shared().find(markdown), first);
    EXPECT_EQ(MarkdownAttr::render(markdown, false), first);
    // This is the same text after cleaning, with the em dash turned into a hyphen. A lookup with
    // it would succeed if the cache were keyed by cleaned text.
    EXPECT_FALSE(MarkdownAttr::Cache::shared().find(u"cache *me* - once"_s).has_value()) << "keyed by the raw text";
}

TEST(MarkdownAttr, CacheEvictsExactlyOneWhenFull)
{
    MarkdownAttr::Cache cache;
    const StyledText rendering{u"x"_s, {}};
    for (int i = 0; i < MarkdownAttr::Cache::limit; ++i)
        cache.store(QString::number(i), rendering);
    // Ties the limit to the literal numbers below: changing it means changing 80 and 79 here as
    // well.
    ASSERT_EQ(cache.size(), 80);

    cache.store(u"5"_s, StyledText{u"y"_s, {}}); // present: replaced, nothing removed
    EXPECT_EQ(cache.size(), 80);
    EXPECT_EQ(cache.find(u"5"_s)->text, u"y"_s);

    cache.store(u"81st"_s, rendering);
    EXPECT_EQ(cache.size(), 80);
    EXPECT_TRUE(cache.find(u"81st"_s).has_value());
    // Counts the survivors among the first 80 keys without saying which one went, so the test does
    // not depend on the order of eviction.
    int kept = 0;
    for (int i = 0; i < MarkdownAttr::Cache::limit; ++i)
        kept += cache.find(QString::number(i)).has_value();
    EXPECT_EQ(kept, 79);
}

// The fence handling is a hand-written scanner; these are the two expressions it stands for. On
// random texts full of backticks and line breaks, unwrapping then removing stray fence lines must
// give exactly what the expressions give.
TEST(MarkdownFences, ScannerEqualsTheFenceExpressions)
{
    // The body match is lazy, so a fence closes at the next three backticks. [\s\S] is used
    // because a dot would stop at a line break.
    const QRegularExpression closedFence(u"```[^\\n`]*\\n([\\s\\S]*?)```"_s);
    // \s* can run over line breaks but must stop at a line end, so a blank line after the fence is
    // swallowed: "a\n```\n\nb" becomes "a\n\nb".
    const QRegularExpression strayFenceLine(u"(?m)^```[^\\n`]*\\s*$"_s);
    // Holds no em dash, since clean() would turn it into a hyphen and the expressions below would
    // not.
    const QString alphabet = u"``` \n\ta`b\r"_s;
    QRandomGenerator random(20261212);
    for (int round = 0; round < 5000; ++round) {
        QString text;
        // Counts steps, not characters: a step adds one character or a whole fence, so texts range
        // from empty to 117 characters.
        const int length = int(random.bounded(40));
        for (int i = 0; i < length; ++i) {
            if (random.bounded(4) == 0)
                text += u"```"_s;
            else
                text += alphabet.at(int(random.bounded(alphabet.size())));
        }
        QString expected = text;
        // Unwrapping has to come first. For "```py\nx\n```" it gives "x\n"; removing stray lines
        // first would take both fence lines singly and leave "\nx\n".
        expected.replace(closedFence, u"\\1"_s);
        expected.replace(strayFenceLine, QString());
        ASSERT_EQ(MarkdownAttr::clean(text), expected) << "input: " << text.toStdString();
    }
}
