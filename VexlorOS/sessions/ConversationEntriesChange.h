#pragma once

#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QMetaType>

#include <optional>
#include <span>

namespace vexlor {

// What one assignment of a conversation's entries did, so that a screen rebinds only the rows that
// changed: a streamed delta touches one entry, a new event appends, a page or an event that lands
// among the newest rows replaces the rows from there, anything else is a reset.
struct ConversationEntriesChange {
    enum class Kind { reset, appended, changed, replaced };
    Kind kind = Kind::reset;
    // appended: the index of the first new entry; changed: the index of the changed entry;
    // replaced: the index of the first entry that differs (those before it are as they were).
    qsizetype index = 0;

    bool operator==(const ConversationEntriesChange &) const = default;

    // How `next` differs from `previous`; nothing when they are equal. Entries carried over from
    // `previous` share their texts, so an unchanged entry compares cheaply.
    static std::optional<ConversationEntriesChange> between(std::span<const ConversationTranscriptEntry> previous,
                                                            std::span<const ConversationTranscriptEntry> next);
    // The same, with what `samePrefix` gives for the two already known.
    static std::optional<ConversationEntriesChange> between(std::span<const ConversationTranscriptEntry> previous,
                                                            std::span<const ConversationTranscriptEntry> next,
                                                            size_t same);
    // A change of the entries from `kept` on as the whole list has it, the entries before `kept`
    // being as they were (`emptyBefore`: there were none from `kept` on).
    static ConversationEntriesChange after(ConversationEntriesChange change, qsizetype kept, bool emptyBefore);
    // How many leading entries the two have in common.
    static size_t samePrefix(std::span<const ConversationTranscriptEntry> previous,
                             std::span<const ConversationTranscriptEntry> next);
};

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::ConversationEntriesChange)
