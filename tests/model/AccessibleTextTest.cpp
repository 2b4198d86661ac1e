#include "VexlorOS/model/AccessibleText.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

// What readers receive holds every character of the text: a control character reads as U+FFFD in
// its place, and nothing after it is lost.
TEST(AccessibleText, ControlCharactersReadAsReplacementsAndNeverEndTheText)
{
    struct Case {
        QString text;
        QString read;
    };
    const QString nul(QChar(0));
    const std::vector<Case> cases = {
        {u"NUL before"_s + nul + u"after"_s, u"NUL before\uFFFDafter"_s},
        {nul, u"\uFFFD"_s},
        {u"bell\u0007 escape\u001b[31m del\u007f c1\u0085"_s, u"bell\uFFFD escape\uFFFD[31m del\uFFFD c1\uFFFD"_s},
        {u"lines\nand\ttabs\r\n"_s, u"lines\nand\ttabs\r\n"_s},
        {u"plain — “quoted” ✓"_s, u"plain — “quoted” ✓"_s},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        const QString read = accessibleText(c.text);
        EXPECT_EQ(read, c.read) << c.text.toStdString();
        EXPECT_EQ(read.size(), c.text.size());
        EXPECT_FALSE(read.contains(QChar(0)));
    }
}

// A long text is cut after a word near the bound and says so with "…"; a text of one word is cut
// at the bound, never between the two halves of a character; one that fits comes back whole. On
// one line, every kind of line break reads as a space.
TEST(AccessibleText, LongTextsAreBoundedAfterAWord)
{
    const qsizetype bound = boundedTextLength;
    const QString words = u"the stream keeps its draft while the row grows "_s.repeated(100);
    const QString word(2 * bound, u'x');
    QString pair = QString(bound - 1, u'y') + QString::fromUcs4(U"\U0001F600") + QString(50, u'z');
    ASSERT_TRUE(pair.at(bound - 1).isHighSurrogate());
    struct Case {
        const char *name;
        QString text;
        TextLines lines;
        QString bounded;
    };
    const QString cutWords = words.left(bound).left(words.left(bound).lastIndexOf(u' ')) + u"…"_s;
    const std::vector<Case> cases = {
        {"fits", u"Deploy\nkey"_s, TextLines::many, u"Deploy\nkey"_s},
        {"fits, one line", u"Deploy\r\nkey\u2028of\u2029the\u000Bcluster\u0085now"_s, TextLines::one,
         u"Deploy  key of the cluster now"_s},
        {"exactly the bound", QString(bound, u'a'), TextLines::many, QString(bound, u'a')},
        {"words", words, TextLines::many, cutWords},
        {"one word", word, TextLines::many, QString(bound, u'x') + u"…"_s},
        {"a pair on the bound", pair, TextLines::many, QString(bound - 1, u'y') + u"…"_s},
        {"empty", QString(), TextLines::one, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString bounded = boundedText(c.text, c.lines);
        EXPECT_EQ(bounded, c.bounded);
        EXPECT_LE(bounded.size(), bound + 1);
    }
    EXPECT_FALSE(boundedText(QString(words).replace(u' ', u'\n'), TextLines::one).contains(u'\n'));
}

// A place that takes a whole text (an alert, a menu, a summary read as one name) keeps a text made
// of bounded texts and the product's words as it is, and cuts only a long text given as it came.
TEST(AccessibleText, AWholeTextKeepsTheWordsAfterItsBoundedParts)
{
    const QString name = u"name "_s.repeated(1000);
    const QString message = u"“"_s + boundedText(name) + u"” will be removed."_s;
    EXPECT_EQ(boundedWholeText(message), message);
    EXPECT_TRUE(boundedWholeText(message).endsWith(u"” will be removed."_s));

    const QString raw = u"error "_s.repeated(100'000);
    const QString cut = boundedWholeText(raw, TextLines::one);
    EXPECT_LE(cut.size(), boundedWholeLength + 1);
    EXPECT_TRUE(cut.endsWith(u"…"_s));
    EXPECT_TRUE(raw.startsWith(cut.chopped(1)));
    EXPECT_EQ(boundedWholeText(u"Archive\nShop?"_s, TextLines::one), u"Archive Shop?"_s);
}

// A name a heading or a row shows loses the white space around it and is cut as a whole text is,
// whether or not it had any white space to lose.
TEST(AccessibleText, ATrimmedNameIsCutAsAWholeText)
{
    const QString words = u"word "_s.repeated(100'000);
    const QString cut = boundedWholeText(words.trimmed());
    ASSERT_LT(cut.size(), words.size());
    struct Case {
        const char *name;
        QString text;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"short, spaced", u"\n  Demo  "_s, u"Demo"_s},
        {"short", u"Demo"_s, u"Demo"_s},
        {"blank", u" \t\n"_s, QString()},
        {"long, spaced", u"  "_s + words, cut},
        {"long, ending in a space", words, cut},
        {"long", words.trimmed(), cut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boundedTrimmedText(c.text), c.shown);
    }
}

// A summary bounds each of its parts, never the list of parts: after a long title the project, the
// status, the time and the model are all read; short parts come back as they are.
TEST(AccessibleText, ASpokenSummaryBoundsItsPartsNotTheList)
{
    const QString title = u"Refactor the store "_s.repeated(40);
    ASSERT_GT(title.size(), boundedTextLength);
    const QString summary = spokenSummary({title, u"Shop"_s, u"Agent running"_s, u"5 min ago"_s, u"model-a"_s});
    EXPECT_EQ(summary, boundedText(title) + u", Shop, Agent running, 5 min ago, model-a"_s);
    EXPECT_EQ(spokenSummary({u"Fix the cart"_s, u"Idle"_s}, u" · "), u"Fix the cart · Idle"_s);
    EXPECT_EQ(spokenSummary({}), QString());
}
