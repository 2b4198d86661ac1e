#pragma once

#include "VexlorOS/sessions/BufferReserve.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QString>

#include <vector>

namespace vexlor::detail {

// The thinking-free part of raw[from…], as cleanAssistantText would show it, with what is needed
// to resume from a later position.
struct ThinkingScan {
    // The visible text: thinking removed, cut before an opening tag, em dashes replaced.
    QString visible;
    // Where each run of `visible` came from: (position in visible, position in raw).
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    // Raw position just after an opening tag whose block has not closed; -1 when none.
    qsizetype unclosedTagEnd = -1;
    // The visible text can never change again: an opening tag formed where a block was removed.
    bool frozen = false;

    // The raw position of visible[index].
    qsizetype rawPosition(qsizetype index) const;
};

ThinkingScan cleanThinking(QStringView raw, qsizetype from);

// Where the cleaning of a streaming narrative stands. raw[0, rawCheckpoint) and
// text[0, textCheckpoint) are settled for good: the checkpoint sits just after a "safe" character
// (punctuation other than ':' and '<', never a letter, digit, underscore or space), across which
// neither a thinking tag nor an internal identifier nor the spacing rules can reach.
struct NarrativeStreamCache {
    // The rawBuf and text this state describes. Holding them keeps their buffers alive, so an
    // identical data pointer proves identical content.
    QString raw;
    QString text;
    qsizetype rawCheckpoint = 0;
    qsizetype textCheckpoint = 0;
    qsizetype unclosedTagEnd = -1;
    qsizetype closeSearchedTo = 0;
    bool frozen = false;
    // The text's previous buffer, handed to the rows when the text was last copied. Once they let
    // go of it, the next copy is written into it: a long answer then costs no fresh pages with
    // every delta.
    QString spare;
    // Larger buffers for the raw text and the text, made ready before they outgrow their own (two
    // for the text: it and its spare outgrow theirs one after the other).
    BufferReserve rawReserve;
    BufferReserve textReserve;
};

// The shown text of a narrative whose raw text is `raw`: cleaned, then scrubbed.
QString narrativeText(QStringView raw);

// Sets the entry's text from scratch for raw text `raw`. With `streaming`, rawBuf becomes `raw`
// and a stream cache is attached; otherwise rawBuf and the cache are dropped.
void resetNarrative(ConversationTranscriptEntry &entry, QString raw, bool streaming);

// Appends `delta` to a streaming narrative's rawBuf (or to its text when it has none) and brings
// its text up to date. Costs about the delta when the entry's cache is valid and the caller
// handed over the only copy of the entry.
void appendToNarrative(ConversationTranscriptEntry &entry, QStringView delta);

// Whether the entry's cache describes its current rawBuf and text.
bool hasValidStreamCache(const ConversationTranscriptEntry &entry);

} // namespace vexlor::detail
