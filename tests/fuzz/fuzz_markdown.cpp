// Agent markdown: the styled text is well formed (runs inside the text, ordered, never empty or
// overlapping), only web and mail links survive, em dashes never do, and the same text always
// renders the same way.

#include "VexlorOS/design/MarkdownAttr.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QUrl>

using namespace vexlor;
using namespace Qt::StringLiterals;

VEXLOR_FUZZ_PROPERTY(markdown)
{
    const QString text = QString::fromUtf8(input);
    const StyledText styled = MarkdownAttr::parse(text);
    VEXLOR_FUZZ_CHECK(!styled.text.contains(QChar(0x2014)), "an em dash survived");
    qsizetype end = 0;
    for (const StyledRun &run : styled.runs) {
        VEXLOR_FUZZ_CHECK(run.length > 0, "an empty run");
        VEXLOR_FUZZ_CHECK(run.start >= end, "runs overlap or are out of order");
        VEXLOR_FUZZ_CHECK(run.start + run.length <= styled.text.size(), "a run beyond the text");
        VEXLOR_FUZZ_CHECK(run.styles != TextStyle::none || !run.link.isEmpty(), "a run with nothing to show");
        end = run.start + run.length;
        if (!run.link.isEmpty()) {
            const QString scheme = QUrl(run.link).scheme().toLower();
            VEXLOR_FUZZ_CHECK(scheme == u"https"_s || scheme == u"http"_s || scheme == u"mailto"_s,
                              "a link to " + fuzz::describe(run.link));
        }
    }
    VEXLOR_FUZZ_CHECK(MarkdownAttr::parse(text) == styled, "two renderings of one text differ");
    VEXLOR_FUZZ_CHECK(!MarkdownAttr::render(text, true).text.contains(QChar(0x2014)), "plain mode kept an em dash");
}
