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
