#pragma once

#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/sessions/ConversationV2Content.h"
#include "VexlorOS/sessions/OptionalOnHeap.h"

#include <QString>

#include <memory>
#include <optional>

namespace vexlor {

namespace detail {
struct NarrativeStreamCache;
}

// One row of a conversation's transcript, as the conversation screen draws it.
struct ConversationTranscriptEntry {
    QString id;
    TranscriptItemType type = TranscriptItemType::systemNotice;
    bool isStreaming = false;
    // Already cleaned by the reducer.
    QString text;
    // Compared as text for ordering; never parsed.
    QString createdAt;
    std::optional<QString> subagentId;
    std::optional<QString> modelDisplayName;
    OptionalOnHeap<ConversationV2Content> v2;
    std::optional<QString> attachmentId;
    std::optional<QString> messageId;
    // The raw text of a narrative received so far; present only while it streams.
    std::optional<QString> rawBuf;
    // A row of an answer written without item id (under the session's answer row id or the stored
    // form's): where the answer stands among them in the log, so that answers dated alike keep
    // the log's order.
    std::optional<qint64> answerRank;

    // Where the reducer left off cleaning a streaming narrative, so that each text delta costs
    // the delta, not the whole text again. It describes exactly the `rawBuf` and `text` it was
    // made for and is ignored once either changes; it takes no part in equality.
    std::shared_ptr<detail::NarrativeStreamCache> streamCache;

    bool isActivityRow() const;
    bool isHiddenInTranscript() const;
    bool isSuggestionPillsRow() const;
    QString kindLabel() const;
    // What a reader hears of the entry: an answer or a notice whole (made only when a reader asks),
    // a block's texts bounded.
    QString accessibilityLabel() const;
    // The same for an entry shown as `shownText` (an answer's markdown as the words it renders to):
    // a reader hears what the row shows, not the marks it was written with. An entry with a block
    // is spoken from its block, as accessibilityLabel() speaks it.
    QString accessibilityLabel(const QString &shownText) const;
    // The same with an answer's or a notice's text bounded too, for a name given as a row binds.
    QString boundedAccessibilityLabel() const;

    bool operator==(const ConversationTranscriptEntry &other) const;

private:
    QString labelOf(const QString &shownText, bool bounded) const;
};

// "You", "Agent", "Progress"… for a row kind without a block.
QString kindLabel(TranscriptItemType type);

// The trimmed, non-blank string at `key` of a stored item's metadata, or nothing.
std::optional<QString> transcriptMetaString(const TranscriptItem &item, const QString &key);

// Empty after trimming white space and line breaks.
bool isBlank(QStringView text);

} // namespace vexlor
