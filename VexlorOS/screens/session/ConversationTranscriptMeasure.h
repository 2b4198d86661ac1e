#pragma once

#include "VexlorOS/design/VexlorTypography.h"
#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/screens/session/ConversationTranscriptRows.h"

#include <optional>

namespace vexlor {

// The numbers and fonts the transcript rows lay out with. The rows and their measure both read
// them from here, so a row is always as tall as its measure says.
struct TranscriptRowMetrics {
    static constexpr int contentSpacing = 2;    // between the parts of one row
    static constexpr int headerSpacing = 6;     // activity summary and chevron
    static constexpr int chevronSize = 8;       // the activity chevron
    static constexpr int activityLineLimit = 2; // lines of one activity entry
    static constexpr int workingInset = 27;     // past the working row's four bars and their gaps
    static constexpr int workingMinHeight = 16;
    static constexpr int modelSwitchSpacing = 8; // the model-switch text and its rules
    static constexpr int statusRowSpacing = 8;   // between the steps of a plan or todo list
    static constexpr int statusSymbolSize = 15;  // a step's status symbol, beside its text
    static constexpr int statusSymbolGap = 8;
    static inline const VexlorFontToken activityFont = VexlorTypography::caption2;
    static inline const VexlorFontToken progressFont = VexlorTypography::caption2;
    static inline const VexlorFontToken noticeFont = VexlorTypography::caption;
    static inline const VexlorFontToken messageFont = VexlorTypography::message;
    static inline const VexlorFontToken statusFont = VexlorTypography::body;
    static inline const VexlorFontToken sectionTitleFont = VexlorTypography::sectionTitle;
};

// The height of a transcript row at a width, from its payload and its row state alone (no widget):
// margins, the text laid out as the row lays it out, and the fixed parts. Laid-out message texts
// are kept per row key, so a streaming message only lays out what was appended.
//
// The interactive blocks (questions, secret fields), the indexing capsules and subagent cards,
// whose content the card loads itself, have no measure: their realised widget is asked.
class ConversationTranscriptMeasure {
public:
    explicit ConversationTranscriptMeasure(const RowStateMap *states) : m_states(states) {}

    std::optional<int> height(const RowSpec &spec, int width);
    std::optional<int> height(const QString &key, TranscriptRowKind kind, const TranscriptRowPayload &payload,
                              int width);
    // The text of a message row as the row shows it.
    static StyledText messageText(TranscriptRowKind kind, const ConversationTranscriptEntry &entry);

private:
    int activityHeight(const QString &key, const TranscriptRowPayload &payload, int width) const;
    // A titled section of status rows (plan steps, todos), or of one fallback text.
    static int statusSectionHeight(const QString &title, const std::vector<std::pair<QString, bool>> &rows, int width);

    const RowStateMap *m_states;
    VexlorTextLayoutCache m_texts;
};

} // namespace vexlor
