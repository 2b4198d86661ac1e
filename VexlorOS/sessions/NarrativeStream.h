#pragma once

#include "VexlorOS/sessions/BufferReserve.h"
#include "VexlorOS/sessions/ConversationTextCleaning.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QCoroTask>
#include <QString>

#include <functional>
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
// text[0, textCheckpoint) are settled for good: the checkpoint sits where neither a thinking tag
// nor an internal identifier nor the spacing rules can reach across (in prose, just after a "safe"
// character: punctuation other than ':' and '<', never a letter, digit, underscore or space), and
// codeState says where the text stands in its code there.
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
    CodeScanState codeState;
    // How far the text has written the buffer it shares with the rows: it goes on writing there,
    // past the characters they hold, instead of copying itself whole for every change once a row
    // holds it. A long answer then costs no copy of it with every delta.
    SharedGrowth growth;
    // Larger buffers for the raw text and the text, made ready before they outgrow their own.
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

// From this many characters on, an answer text is cleaned on a worker before its event is taken:
// at megabytes the cleaning and its copies would hold up the window's thread for frames.
inline constexpr qsizetype longNarrativeText = 256 * 1024;

// What the narrative calls given a long text (`longNarrativeText`) did when made ahead, on copies
// of the rows, on a worker: for each, the row as it stood, the text given and the row after. While
// a `PreparedNarrativeScope` offers them, the same call on the window's thread, on a row that holds
// the same, takes the row after instead of doing the work again; any other call does its own work.
// A handle: copies share the calls.
class PreparedNarratives {
public:
    // Runs `apply` on this thread, keeping what its narrative calls given a long text did.
    static PreparedNarratives record(const std::function<void()> &apply);
    bool isEmpty() const { return !m_calls || m_calls->empty(); }
    // How many of the calls no call has taken yet.
    qsizetype untaken() const;

    struct Call;

private:
    friend class PreparedNarrativeScope;
    std::shared_ptr<std::vector<Call>> m_calls;
};

// Makes the prepared narratives of a run of events; runs on a worker, owns what it reads.
using NarrativeWork = std::function<PreparedNarratives()>;

// Runs `work` on a worker; an empty result when there is none.
QCoro::Task<PreparedNarratives> prepareOnAWorker(std::optional<NarrativeWork> work);

// While it lives, narrative calls on this thread look at the prepared calls first.
class PreparedNarrativeScope {
public:
    explicit PreparedNarrativeScope(const PreparedNarratives &prepared);
    ~PreparedNarrativeScope();
    PreparedNarrativeScope(const PreparedNarrativeScope &) = delete;
    PreparedNarrativeScope &operator=(const PreparedNarrativeScope &) = delete;

private:
    std::vector<PreparedNarratives::Call> *m_outer;
};

} // namespace vexlor::detail
