// Streaming into a long transcript: 2,000 mixed rows (assistant text, user bubbles, notices, agent
// cards) in a 900×700 virtual list scrolled to the end, then 1,000 deltas of about 20 characters
// appended to the last, streaming assistant row. Each delta is timed from the new row value given
// to the list until the viewport has painted it. The reference is the bare cost of the same
// appends on one QTextDocument laid out at the row's width (no list, no widgets, no painting).
// Lines:
//   OURS transcript_list_delta 2000 rows <n> deltas median <ms> ms p95 <ms> ms
//   REF qtextdocument_append 1 document <n> deltas median <ms> ms p95 <ms> ms
// Runs on the offscreen platform whatever the environment says.

#include "VexlorOS/design/MarkdownAttr.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorTranscriptBlocks.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "bench/BenchSmoke.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using namespace vexlor;

namespace {

const int rowCount = bench::sized(2000, 200);
const int deltaCount = bench::sized(1000, 50);
constexpr int listWidth = 900;
constexpr int listHeight = 700;

enum Kind { assistant, user, notice, card };

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    double median;
    double p95;
};

Figures summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 95 / 100)]};
}

QString rowText(int index)
{
    switch (index % 4) {
    case assistant:
        return QStringLiteral("Looked at the **session store** and the `reconnect` path. The draft is dropped when the "
                              "stream restarts; see [the notes](https://example.com/notes).\n\n- keep the draft\n"
                              "- add a test for reconnects #%1")
            .arg(index);
    case user:
        return QStringLiteral("Please fix reconnects (%1)").arg(index);
    case notice:
        return QStringLiteral("Context compacted · %1").arg(index);
    default:
        return QStringLiteral("Subagent %1 · reviewing the diff of the session store").arg(index);
    }
}

// A delta of about 20 characters: words, with a line break now and then.
QString delta(int index)
{
    static const QString words[] = {QStringLiteral("the "),   QStringLiteral("stream "), QStringLiteral("keeps "),
                                    QStringLiteral("draft "), QStringLiteral("state "),  QStringLiteral("while ")};
    QString text;
    for (int i = 0; text.size() < 20; ++i)
        text += words[(index + i) % 6];
    if (index % 25 == 24)
        text += QLatin1Char('\n');
    return text;
}

QWidget *createRow(int kind, QWidget *parent)
{
    QWidget *row = nullptr;
    switch (kind) {
    case assistant:
        row = new VexlorAssistantBlock(new VexlorTextView);
        break;
    case user:
        row = new VexlorUserBubble(new VexlorTextView);
        break;
    case notice:
        row = new VexlorTranscriptNotice(QString());
        break;
    default:
        row = new VexlorAgentCard(new VexlorTextView);
        break;
    }
    row->setParent(parent);
    return row;
}

void bindRow(QWidget *row, const RowSpec &spec)
{
    const QVariantList payload = spec.payload.toList();
    const QString text = payload.value(0).toString();
    const bool streaming = payload.value(1).toBool();
    if (auto *block = qobject_cast<VexlorAssistantBlock *>(row)) {
        // While a message streams in it is shown as plain text; markdown once it is finished.
        auto *view = static_cast<VexlorTextView *>(block->content());
        if (streaming)
            view->setPlainText(text);
        else
            view->setStyledText(MarkdownAttr::renderMarkdown(text));
    } else if (auto *bubble = qobject_cast<VexlorUserBubble *>(row)) {
        static_cast<VexlorTextView *>(bubble->content())->setPlainText(text);
    } else if (auto *line = qobject_cast<VexlorTranscriptNotice *>(row)) {
        line->setText(text);
    } else if (auto *box = qobject_cast<VexlorAgentCard *>(row)) {
        static_cast<VexlorTextView *>(box->content())->setPlainText(text);
    }
}

// Notes when the viewport paints.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// None when a delta was never painted.
std::optional<Figures> runList()
{
    VexlorVirtualList list(VexlorVirtualList::RowFactory{createRow, bindRow, 60});
    list.setContentMargins(12, 32, 20);
    list.setSpacing(12);
    list.setFollowsEnd(true);
    list.resize(listWidth, listHeight);
    std::vector<RowSpec> rows;
    rows.reserve(rowCount);
    for (int i = 0; i < rowCount - 1; ++i)
        rows.push_back(RowSpec{QStringLiteral("row-%1").arg(i), i % 4, QVariantList{rowText(i), false}});
    const QString lastKey = QStringLiteral("streaming");
    QString streamed = QStringLiteral("Working on it: ");
    rows.push_back(RowSpec{lastKey, assistant, QVariantList{streamed, true}});
    list.setRows(std::move(rows));
    list.show();
    list.scrollToEnd();
    QApplication::processEvents();

    PaintWatch watch;
    list.viewport()->installEventFilter(&watch);
    std::vector<double> samples;
    samples.reserve(deltaCount);
    for (int i = 0; i < deltaCount; ++i) {
        streamed += delta(i);
        watch.painted = false;
        const auto start = Clock::now();
        list.updateRow(lastKey, QVariantList{streamed, true});
        if (!bench::processEventsUntil([&] { return watch.painted; })) {
            std::fprintf(stderr, "transcript_list: delta %d was never painted\n", i);
            return std::nullopt;
        }
        samples.push_back(ms(Clock::now() - start));
    }
    if (list.distanceToEnd() != 0)
        std::fprintf(stderr, "warning: the list did not stay at its end (%d px away)\n", list.distanceToEnd());
    return summarise(std::move(samples));
}

Figures runDocument()
{
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setUndoRedoEnabled(false);
    document.setDefaultFont(VexlorTheme::instance().font(VexlorTypography::message));
    document.setTextWidth(listWidth - 40);
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("Working on it: "));
    std::vector<double> samples;
    samples.reserve(deltaCount);
    for (int i = 0; i < deltaCount; ++i) {
        const QString text = delta(i);
        const auto start = Clock::now();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
        volatile qreal height = document.documentLayout()->documentSize().height();
        (void)height;
        samples.push_back(ms(Clock::now() - start));
    }
    return summarise(std::move(samples));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::optional<Figures> ours = runList();
    if (!ours)
        return 1;
    const Figures reference = runDocument();
    std::printf("OURS transcript_list_delta %d rows %d deltas median %.3f ms p95 %.3f ms\n", rowCount, deltaCount,
                ours->median, ours->p95);
    std::printf("REF qtextdocument_append 1 document %d deltas median %.3f ms p95 %.3f ms\n", deltaCount,
                reference.median, reference.p95);
    return 0;
}
