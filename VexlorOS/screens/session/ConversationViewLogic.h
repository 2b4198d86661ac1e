#pragma once

// What the conversation screen derives from the store, without widgets: the transcript folded into
// rows, the texts an activity group shows about itself, when and where the list scrolls, and why
// the user's prompts cannot be edited now.

#include "VexlorOS/sessions/ComposerTypes.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QHash>
#include <QMetaType>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vexlor {

inline const QString conversationBottomKey = QStringLiteral("conversation-bottom");
inline const QString conversationWorkingKey = QStringLiteral("conversation-working");

// One row of the transcript: an entry of its own, a run of activity entries shown as one group, or
// an image attached to an entry of the run just before it.
struct ConversationTranscriptSegment {
    enum class Kind { entry, activity, shot };
    Kind kind = Kind::entry;
    // entry: exactly one; activity: the run, in transcript order; shot: empty.
    std::vector<ConversationTranscriptEntry> entries;
    QString attachmentId; // shot only
    // The index in the store's entries where this segment's fold starts, so a change at or after
    // it can fold again from here.
    qsizetype firstEntryIndex = 0;

    // The row key: the entry's id, "activity:<first id>" or "shot:<attachment id>".
    QString id() const;
    bool operator==(const ConversationTranscriptSegment &) const = default;
};

using ConversationTranscriptSegments = std::vector<ConversationTranscriptSegment>;

bool isActivityEntryType(TranscriptItemType type);

ConversationTranscriptSegments buildTranscriptSegments(const std::vector<ConversationTranscriptEntry> &entries);
// Drops the segments that fold entries from `fromEntry` on and folds the entries again from the start of
// the segment that held `fromEntry`. Returns the index of the first segment that was rebuilt.
size_t refoldTranscriptSegments(const std::vector<ConversationTranscriptEntry> &entries, qsizetype fromEntry,
                                ConversationTranscriptSegments &segments);
// What folding again needs to know of a segment already folded: where its fold started and
// whether it is a shot (which folds with the run before it).
struct ConversationSegmentMark {
    qsizetype firstEntryIndex = 0;
    bool shot = false;
    bool operator==(const ConversationSegmentMark &) const = default;
};
ConversationSegmentMark segmentMark(const ConversationTranscriptSegment &segment);
// For a change at `fromEntry` of the entries folded into segments marked `marks`: the index of
// the first segment to fold again and the entry its fold starts at; the segments before it stay.
std::pair<size_t, qsizetype> transcriptRefoldStart(const std::vector<ConversationSegmentMark> &marks,
                                                   qsizetype fromEntry);
// The segments of the entries from `fromEntry` on, as a fold of everything gives them when a
// segment starts at `fromEntry`.
ConversationTranscriptSegments foldTranscriptSegmentsFrom(const std::vector<ConversationTranscriptEntry> &entries,
                                                          qsizetype fromEntry);
// One stretch of a transcript's segments folded again: the segments [first, first + count) of the
// fold before give way to `segments`.
struct ConversationRefold {
    size_t first = 0;
    size_t count = 0;
    ConversationTranscriptSegments segments;
};
// What to fold again of the entries whose segments were marked `marks`, once the entries at
// `changed` changed where they stand (the others kept their places and their contents) and, with
// `from`, the entries from there on came, went or moved. In order: for each run of changed entries,
// from the segment that held the first of them to the first segment after them whose fold starts
// there again; the last stretch reaches the segments' end when `from` is given, or when the fold
// of a changed entry never started again as before. A long transcript whose answers change one by
// one among the older rows is folded again around them, not from them to its end.
std::vector<ConversationRefold> transcriptRefolds(const std::vector<ConversationTranscriptEntry> &entries,
                                                  const std::vector<ConversationSegmentMark> &marks,
                                                  std::vector<qsizetype> changed, std::optional<qsizetype> from);
// Appends the open run (and its shots, each attachment once) to `segments` and empties the run.
void closeActivityRun(std::vector<ConversationTranscriptEntry> &run, qsizetype runStart,
                      ConversationTranscriptSegments &segments);

QString activityGroupSummary(const std::vector<ConversationTranscriptEntry> &entries, bool busy);
std::optional<QString> activityGroupDuration(const std::vector<ConversationTranscriptEntry> &entries);
std::optional<QString> activityLiveEntryId(const std::vector<ConversationTranscriptEntry> &entries, bool busy);
QString activityRowTitle(const ConversationTranscriptEntry &entry);
QString activityGroupSpokenText(const std::vector<ConversationTranscriptEntry> &entries);

// Counts the characters (as the user sees them) of a text that grows at its end, such as a
// streaming answer, reading only what is new since the last count: the text up to the last place
// where counting can start again is checked unchanged, and counted again only when it changed.
class GrowingTextCharacters {
public:
    qsizetype count(const QString &text);

private:
    QString m_text;              // what was counted last
    qsizetype m_restart = 0;     // where counting can start again in it; 0: only at its start
    qsizetype m_countBefore = 0; // the characters before m_restart
};

// Changes once per 48 characters of a streaming last entry, and once more when its stream ends;
// a finished last entry, with the length of its text (never counted in characters). With
// `characters`, a streaming last entry is counted through it, so a long streaming answer costs the
// delta each time, not the whole answer.
QString tailSignature(const std::vector<ConversationTranscriptEntry> &entries,
                      GrowingTextCharacters *characters = nullptr);
// The newest question or secret request still waiting for the user, else the bottom marker.
QString scrollTarget(const std::vector<ConversationTranscriptEntry> &entries);
// The store's reason first, then "Wait until the current send finishes." while the composer sends.
std::optional<QString> editBlockedReason(const std::optional<QString> &storeReason, const ComposerUIPhase &phase);
inline const QString textWaitForSend = QStringLiteral("Wait until the current send finishes.");

// Heights of the working row's bars at time `t` seconds.
std::vector<double> workingBarHeights(double t, int barCount, double minH, double maxH);
// The working bars' time while reduce motion holds them still.
inline constexpr double workingBarsStillTime = 0.4;

// "Answered" or "Answered: <labels of the answered options, in option order>".
QString answeredSummary(const ClarifyingQuestionContent &question);
// Every requested secret has a value that is not blank.
bool secretsComplete(const SecretFieldContent &request, const QHash<QString, QString> &values);

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::ConversationTranscriptSegment)
