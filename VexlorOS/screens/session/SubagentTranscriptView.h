#pragma once

#include "VexlorOS/design/widgets/VexlorVirtualList.h"
// moc cannot read the enumeration macros of the model headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/inbox/SubagentCardModel.h"
#endif

namespace vexlor {

class VexlorLabel;

// One transcript line: its kind label (caption, tertiary) over its text (body, primary, no line
// limit); one accessible element "<kind>: <text>". `topGap` is the space above it in its list.
class SubagentTranscriptLineRow : public QWidget {
    Q_OBJECT

public:
    explicit SubagentTranscriptLineRow(QWidget *parent = nullptr);

    // The payload a list row of this kind carries for `line`.
    static QVariant payload(const SubagentTranscriptLine &line, int topGap);
    void bind(const QVariant &payload);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    VexlorLabel *m_kind;
    VexlorLabel *m_text;
};

// A subagent's transcript as a virtual list: rows are made only as they scroll into view, one per
// line in the given order, keyed by the line's id, 12 points apart.
class SubagentTranscriptView : public VexlorVirtualList {
    Q_OBJECT

public:
    static constexpr int kindLine = 1;
    static constexpr int lineSpacing = 12;

    explicit SubagentTranscriptView(const SubagentTranscriptLines &lines, QWidget *parent = nullptr);

    void setLines(const SubagentTranscriptLines &lines);
    // The rows of `lines`, keyed "line:<id>", the first `firstGap` below what precedes it.
    static std::vector<RowSpec> rowsFor(const SubagentTranscriptLines &lines, int firstGap);
};

} // namespace vexlor
