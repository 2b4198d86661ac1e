#pragma once

// What a transcript row is, without widgets: its kind, its payload, the fixed texts some kinds
// show, what an activity row shows about itself, and the numbers and fonts the rows lay out
// with. The rows draw with these and their measure computes heights from them, so that neither
// depends on the other and a row is always as tall as its measure says.

#include "VexlorOS/design/StyledText.h"
#include "VexlorOS/design/VexlorTypography.h"
#include "VexlorOS/screens/session/ConversationTranscriptRowStates.h"
#include "VexlorOS/screens/session/ConversationViewLogic.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace vexlor {

// What every row of one transcript shares: the capabilities, whether the session works, and
// whether the user's prompts can be edited now.
struct TranscriptRowContext {
    bool allowsAskQuestion = true;
    bool allowsChatSecrets = true;
    bool busy = false;
    std::optional<QString> editBlockedReason;
    bool operator==(const TranscriptRowContext &) const = default;
};

// The payload of one transcript row of the virtual list.
struct TranscriptRowPayload {
    ConversationTranscriptSegment segment;
    TranscriptRowContext context;
    bool stale = false; // the stale notice row
    bool operator==(const TranscriptRowPayload &) const = default;
};

// The row kinds of the transcript list; a widget is recycled only into a row of its own kind.
enum class TranscriptRowKind {
    userPrompt = 1,
    narrative,
    activity,
    shot,
    question,
    secret,
    gated,
    plan,
    todos,
    indexing,
    notice,
    failureNotice,
    subagent,
    modelSwitch,
    progress,
    empty,
    working,
    staleNotice
};
TranscriptRowKind transcriptRowKind(const ConversationTranscriptSegment &segment, const TranscriptRowContext &ctx);

// The fixed texts of some rows, shared by the rows and their measure.
QString transcriptStaleNoticeText();
QString transcriptWorkingText();
// The line a question or secret field shows when the session cannot take its answer.
QString transcriptGatedText(const ConversationTranscriptEntry &entry);
// The title and the line under it on a subagent card that does not load its subagent.
QString transcriptSubagentTitle(const ConversationTranscriptEntry &entry);
QString transcriptSubagentSubtitle();
// The text of a message row as the row shows it: a narrative rendered from its markdown (a
// streaming one as it stands), a prompt as typed.
StyledText transcriptMessageText(TranscriptRowKind kind, const ConversationTranscriptEntry &entry);

// What an activity row shows besides its lines: whether it is expanded (as its row state says, for
// a group), whether the session works on it, and its summary.
struct TranscriptActivityState {
    bool busy = false;
    bool expanded = true;
    QString summary;
    // The line the group works on now (it pulses): none when the group does not work.
    std::optional<size_t> liveLine;
    // The first line of the page shown (see TranscriptActivityRowState).
    int firstShown = 0;
};
TranscriptActivityState transcriptActivityState(const TranscriptRowPayload &payload,
                                                const TranscriptActivityRowState &rowState);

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

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::TranscriptRowPayload)
