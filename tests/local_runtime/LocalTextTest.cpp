#include "VexlorOS/local_runtime/LocalText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;

// Limits count what a reader sees as one character: a family emoji (seven code points, eleven
// UTF-16 units) and a letter with a combining accent each count once and are never split.
TEST(LocalText, PrefixCountsUserPerceivedCharacters)
{
    const QString family = u"👨‍👩‍👧‍👦"_s;
    const QString accented = u"e\u0301"_s;
    const QString text = family + accented + u"xyz"_s;
    EXPECT_EQ(prefixCharacters(text, 1), family);
    EXPECT_EQ(prefixCharacters(text, 2), family + accented);
    EXPECT_EQ(prefixCharacters(text, 5), text);
    EXPECT_EQ(prefixCharacters(text, 50), text);
    EXPECT_EQ(prefixCharacters(text, 0), QString());
}

TEST(LocalText, PrefixOfLongClustersLooksPastTheFirstWindow)
{
    // Every character here is one letter with twenty combining marks: far longer than the first
    // scanning window assumes.
    QString cluster = u"a"_s;
    for (int i = 0; i < 20; ++i)
        cluster += QChar(0x0301);
    const QString text = cluster.repeated(10);
    EXPECT_EQ(prefixCharacters(text, 3), cluster.repeated(3));
    EXPECT_EQ(prefixCharacters(text, 10), text);
}

TEST(LocalText, OutputCapKeeps16000CharactersThenTheMarker)
{
    const QString exact = u"é"_s.repeated(16000);
    EXPECT_EQ(capToolOutput(exact), exact);
    const QString longer = exact + u"!"_s;
    EXPECT_EQ(capToolOutput(longer), exact + u"\n… [output truncated]"_s);
    EXPECT_EQ(capToolOutput(u"short"_s, true), u"short\n… [output truncated]"_s);
}

TEST(LocalText, AWindowEdgeInsideASurrogatePairIsNoCharacterEnd)
{
    // A letter, then a thumbs-up with a run of skin-tone modifiers: two characters. Each modifier
    // lies outside the basic plane, so the first scanning window (24 units for two characters)
    // ends between the two halves of one of them; half a modifier must not read as the start of
    // a new character.
    const QString cluster = u"\U0001F44D"_s + u"\U0001F3FD"_s.repeated(12);
    const QString text = u"a"_s + cluster;
    EXPECT_EQ(prefixCharacters(text, 1), u"a"_s);
    EXPECT_EQ(prefixCharacters(text, 2), text);
    EXPECT_EQ(characterCutIndex(text + u"b"_s, 2), text.size());
}

TEST(LocalText, CutsFollowTheGraphemeBoundariesOfTheWholeText)
{
    // Qt splits the neutral characters before or after a Thai, Indic, Tibetan, Myanmar or Khmer
    // letter into one character per UTF-16 unit, however far away the letter is: a cut must see
    // the whole text, and must still never leave half of a surrogate pair. Without such a letter
    // a combining mark at the start, a joined emoji and CR LF each count once.
    const QString farLetter = u"\u0301\uFFFD\U0001F7D1\uFFFD\u200D\uFFFD"_s + u" "_s.repeated(40) + u"\u100D"_s;
    const QString noLetter = u"\u0301\uFFFD\U0001F468\u200D\U0001F469\r\n\u0007x"_s;
    struct Case {
        QString text;
        qsizetype count;
        std::optional<qsizetype> cut;
    };
    const Case cases[] = {
        {farLetter, 3, 4},
        {farLetter, 4, 5}, // one unit per character from here on, however far the letter stands
        {farLetter, 5, 6},
        {u"\U0001F600 \u1000"_s, 1, 2},
        {u"\U0001F600\U0001F600\u0E01"_s, 1, 2},
        {u"\U0001F600\U0001F600\u0E01"_s, 2, 4},
        {u"\U0001F600\U0001F600\u0E01"_s, 3, std::nullopt},
        {noLetter, 2, 2},
        {noLetter, 3, 7},
        {noLetter, 4, 9},
        {noLetter, 5, 10},
        {noLetter, 6, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(characterCutIndex(c.text, c.count), c.cut) << c.text.toStdString() << " / " << c.count;
}
