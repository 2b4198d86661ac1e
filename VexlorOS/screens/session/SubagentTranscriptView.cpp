/*
 * Draws transcript lines as rows of a virtual list, each with a small kind label above its text.
 * rowsFor() turns lines into RowSpecs whose payload the row's bind() unpacks again, so payload()
 * and bind() must agree on the three values and their order. SubagentDetailView uses the same row
 * class and rowsFor() inside its own list.
 */
#include "VexlorOS/screens/session/SubagentTranscriptView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/screens/session/SubagentViewLogic.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

SubagentTranscriptLineRow::SubagentTranscriptLineRow(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(VexlorSpacing::xxs);
    m_kind = new VexlorLabel({}, VexlorTypography::caption, VexlorColorTokens::textTertiary);
    m_text = new VexlorLabel({}, VexlorTypography::body, VexlorColorTokens::textPrimary);
    column->addWidget(m_kind);
    column->addWidget(m_text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QVariant SubagentTranscriptLineRow::payload(const SubagentTranscriptLine &line, int topGap)
{
    return QVariantList{SubagentViewLogic::kindLabel(line.type), line.text, topGap};
}

// A payload without exactly three values is ignored, and the row keeps what it showed before.
void SubagentTranscriptLineRow::bind(const QVariant &payload)
{
    const QVariantList values = payload.toList();
    if (values.size() != 3)
        return;
    // The gap is a margin of the row itself, so heightForWidth() below counts it through
    // totalHeightForWidth().
    setContentsMargins(0, values[2].toInt(), 0, 0);
    m_kind->setText(values[0].toString());
    m_text->setText(values[1].toString());
    // The label shows the full text; only the spoken name goes through boundedText().
    setAccessibleName(values[0].toString() + u": "_s + boundedText(values[1].toString()));
}

int SubagentTranscriptLineRow::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

SubagentTranscriptView::SubagentTranscriptView(const SubagentTranscriptLines &lines, QWidget *parent)
    : VexlorVirtualList(
          RowFactory{[](int, QWidget *rowParent) -> QWidget * { return new SubagentTranscriptLineRow(rowParent); },
                     [](QWidget *row, const RowSpec &spec) {
                         static_cast<SubagentTranscriptLineRow *>(row)->bind(spec.payload);
                     },
                     40},
          parent)
{
    setLines(lines);
}

void SubagentTranscriptView::setLines(const SubagentTranscriptLines &lines)
{
    setRows(rowsFor(lines, 0));
}

// With firstGap 0, three lines get the gaps 0, lineSpacing and lineSpacing. The "line:" prefix
// keeps a line's id apart from the ids of other rows in a shared list, such as "prompt".
std::vector<RowSpec> SubagentTranscriptView::rowsFor(const SubagentTranscriptLines &lines, int firstGap)
{
    std::vector<RowSpec> rows;
    rows.reserve(lines.size());
    for (const SubagentTranscriptLine &line : lines) {
        const int gap = rows.empty() ? firstGap : lineSpacing;
        rows.push_back(RowSpec{u"line:"_s + line.id, kindLine, SubagentTranscriptLineRow::payload(line, gap)});
    }
    return rows;
}

} // namespace vexlor

#include "moc_SubagentTranscriptView.cpp"
