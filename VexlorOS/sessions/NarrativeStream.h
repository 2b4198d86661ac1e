#pragma once

#include "VexlorOS/sessions/BufferReserve.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QString>

#include <memory>
#include <optional>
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

// A narrative text from this many characters on is cleaned on a worker before its event is taken:
// at megabytes the cleaning and its copies would hold up the window's thread for frames.
inline constexpr qsizetype longNarrativeText = 256 * 1024;

// One narrative call worked out ahead: `appendToNarrative` on a row as it stands now, or
// `resetNarrative` of a raw text. Made on the window's thread, `run` once on a worker, then offered
// to the window's thread with a `PreparedNarrativeScope`: a call made there under it with the same
// buffers takes the result instead of doing the work. Any other call does its own work, so a row
// that changed meanwhile is still cleaned right.
class NarrativeWorkAhead {
public:
    static NarrativeWorkAhead append(const ConversationTranscriptEntry &row, const QString &delta);
    static NarrativeWorkAhead reset(const QString &raw, bool streaming);

    void run();

    // Whether the call `appendToNarrative(entry, delta)` or `resetNarrative(…, raw, streaming)` is
    // this one; if so, the entry takes the result (once).
    bool takeAppend(ConversationTranscriptEntry &entry, QStringView delta);
    bool takeReset(ConversationTranscriptEntry &entry, const QString &raw, bool streaming);

private:
    enum class Kind { append, reset };
    NarrativeWorkAhead(Kind kind, QString input, bool streaming);
    void give(ConversationTranscriptEntry &entry);

    Kind m_kind;
    // The delta or the raw text. Held, as are the row's buffers below, so that an identical data
    // pointer proves identical content.
    QString m_input;
    bool m_streaming;
    // The row it was worked out from (appends only).
    QString m_text;
    std::optional<QString> m_rawBuf;
    std::shared_ptr<NarrativeStreamCache> m_streamCache;
    // What the row holds after the call.
    QString m_resultText;
    std::optional<QString> m_resultRawBuf;
    std::shared_ptr<NarrativeStreamCache> m_resultStreamCache;
    bool m_ready = false;
};

// While it lives, narrative calls on this thread look at `work` first.
class PreparedNarrativeScope {
public:
    explicit PreparedNarrativeScope(NarrativeWorkAhead &work);
    ~PreparedNarrativeScope();
    PreparedNarrativeScope(const PreparedNarrativeScope &) = delete;
    PreparedNarrativeScope &operator=(const PreparedNarrativeScope &) = delete;

private:
    NarrativeWorkAhead *m_outer;
};

} // namespace vexlor::detail
