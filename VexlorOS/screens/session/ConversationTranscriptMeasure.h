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

    // Questions and secret fields.
    static constexpr int blockSpacing = 12;     // between the parts of a block, and between its secrets
    static constexpr int optionPaddingY = 8;    // above and below an answer's text
    static constexpr int optionSymbolSize = 17; // an answer's circle or square
    static constexpr int optionSymbolGap = 8;
    static constexpr int optionMinHeight = 44;
    static constexpr int optionDividerHeight = 1; // the hairline between two answers
    static constexpr int secretPartSpacing = 4;   // a secret's name, description and field
    static inline const VexlorFontToken blockTextFont = VexlorTypography::body;    // prompt, answers, secret names
    static inline const VexlorFontToken blockNoteFont = VexlorTypography::caption; // summary, failure, descriptions
    // The indexing capsules, side by side.
    static constexpr int capsulePaddingX = 12;
    static constexpr int capsulePaddingY = 4;
    static constexpr int capsuleMinHeight = 44;
    static constexpr int capsuleSpacing = 8;
    static inline const VexlorFontToken capsuleFont = VexlorTypography::caption;
    // The plain subagent card: its title over "Child run", a chevron beside them.
    static constexpr int subagentPadding = 9; // inside the card's own inset
    static constexpr int subagentTextSpacing = 2;
    static constexpr int subagentChevronSize = 10;
    static constexpr int subagentChevronGap = 8;
    static inline const VexlorFontToken subagentTitleFont = VexlorTypography::body;
    static inline const VexlorFontToken subagentSubtitleFont = VexlorTypography::caption;
};

// The height of a transcript row at a width, from its payload and its row state alone (no widget):
// margins, the text laid out as the row lays it out, and the fixed parts. Laid-out message texts
// are kept per row key, so a streaming message only lays out what was appended.
//
// A subagent card that loads its subagent itself has no measure: what it shows, and so its height,
// arrives after the row is bound, and only the card knows it. Its realised widget is asked instead.
class ConversationTranscriptMeasure {
public:
    explicit ConversationTranscriptMeasure(const RowStateMap *states) : m_states(states) {}

    // Whether subagent cards that name their subagent load it (the conversation has a subagent
    // service): those rows are then measured through their widget.
    void setLoadsSubagentCards(bool loads) { m_loadsSubagentCards = loads; }

    std::optional<int> height(const RowSpec &spec, int width);
    std::optional<int> height(const QString &key, TranscriptRowKind kind, const TranscriptRowPayload &payload,
                              int width);
    // The text of a message row as the row shows it.
    static StyledText messageText(TranscriptRowKind kind, const ConversationTranscriptEntry &entry);

private:
    int activityHeight(const QString &key, const TranscriptRowPayload &payload, int width) const;
    // A titled section of status rows (plan steps, todos), or of one fallback text.
    static int statusSectionHeight(const QString &title, const std::vector<std::pair<QString, bool>> &rows, int width);
    int questionHeight(const QString &key, const ClarifyingQuestionContent &question, int width) const;
    int secretHeight(const QString &key, const SecretFieldContent &secrets, int width) const;
    static int indexingHeight(const IndexingProgressContent &content, int width);
    static int subagentCardHeight(const ConversationTranscriptEntry &entry, int width);

    const RowStateMap *m_states;
    bool m_loadsSubagentCards = false;
    VexlorTextLayoutCache m_texts;
};

} // namespace vexlor
