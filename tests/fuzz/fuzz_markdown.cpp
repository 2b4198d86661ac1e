// Agent markdown: the styled text is well formed (runs inside the text, ordered, never empty or
// overlapping), only web and mail links survive, em dashes never do, and the same text always
// renders the same way; a text cleaned as it grows, piece by piece, is the text cleaned whole.

#include "VexlorOS/design/MarkdownAttr.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QUrl>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

// A streaming answer's cleaning goes on from what it cleaned last: at every piece the result, when
// there is one, is the whole text's own cleaning.
void checkCleanedAsItGrows(QByteArrayView input, const QString &raw)
{
    QString before;
    QString cleanedBefore = MarkdownAttr::clean(before);
    qsizetype at = 0;
    for (qsizetype size : fuzz::chunkSchedule(input, raw.size())) {
        if (at >= raw.size())
            break;
        at += std::min(size, raw.size() - at);
        const QString text = raw.first(at);
        const QString whole = MarkdownAttr::clean(text);
        if (!MarkdownAttr::hasFence(before)) {
            const std::optional<QString> extended = MarkdownAttr::cleanExtended(before, cleanedBefore, text);
            VEXLOR_FUZZ_CHECK(!extended || *extended == whole, "cleaned as it grew " + fuzz::describe(*extended) +
                                                                   ", whole " + fuzz::describe(whole) + " of " +
                                                                   fuzz::describe(text));
        }
        before = text;
        cleanedBefore = whole;
    }
}

} // namespace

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
    checkCleanedAsItGrows(input, text);
}
