#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>

namespace vexlor {

namespace ConversationEventReducer {

// Hides the model's thinking: complete <think>…</think> (or <thinking>) blocks go, an opening tag
// whose block has not closed yet cuts the text there, and em dashes become hyphens. Not trimmed.
// One linear pass: hostile output with thousands of unclosed tags costs no more than its length.
QString cleanAssistantText(QStringView text);

// Removes the service's internal identifiers ("sess_01J8…", "tr_9f8e7d"…) where they stand in
// prose and tidies the spacing they leave; trimmed. Code (a span between backticks, a fenced block)
// is left exactly as written: "x = sub_total + att_1" in an answer is someone's program.
QString scrubInternalIds(QStringView text);

// The same two for a text held in a QString: a text they leave as it is (most answers: no thinking
// tag, no em dash, no identifier, no doubled space) comes back sharing its characters. A stored
// answer of megabytes was copied twice here on the way to the screen.
QString cleanAssistantText(const QString &text);
QString scrubInternalIds(const QString &text);

// The text a status notice shows for a status word, or nothing for words that need no row.
std::optional<QString> statusNoticeText(const QString &text);

// The three patterns of thinking blocks and internal identifiers, compiled once, case-insensitive.
// An identifier the service issues is one of its prefixes and underscore-joined groups of letters
// and digits, with a digit among them ("sess_1", "sa_9", "tr_00101"): a word such as "sub_total"
// or "SESS_ID" is a name someone wrote, not one of the service's.
const QRegularExpression &internalIdPattern();
const QRegularExpression &thinkingBlockPattern();
const QRegularExpression &openingThinkTagPattern();

} // namespace ConversationEventReducer

namespace detail {

// Where a text stands as markdown reads its code, one character at a time: in prose, in a code
// span (a run of backticks up to a run as long, or to the end of its paragraph: an opening run
// whose closing run has not come yet holds code, as a fence not yet closed does), or in a fenced
// block (a line starting with three or more backticks or tildes, up to a line of at least as many
// of them and nothing else, or to the end of the text). Each character is known to be code or
// prose as it is read, never later: a text read in pieces is read as it is whole.
struct CodeScanState {
    enum class Mode : quint8 { prose, span, fence };
    Mode mode = Mode::prose;
    // A run of backticks (or, at a line's start, tildes) being read, and whether it began the line.
    char16_t runChar = 0;
    qsizetype run = 0;
    bool runAtLineStart = false;
    // The open span's backticks, or the open fence's character and run.
    char16_t fenceChar = 0;
    qsizetype length = 0;
    // Only spaces and tabs since the line began (the text's own start counts as one).
    bool lineStart = true;
    // In prose, after a backslash: a backtick then is only a backtick.
    bool escaped = false;
    // In a fence, this line so far is a closing run and spaces.
    bool closing = false;

    bool operator==(const CodeScanState &) const = default;
};

// Reads one character; true when it belongs to code.
bool readCode(CodeScanState &state, QChar c);

// What scrubInternalIds does before its final trim, for a text that goes on from `state` (which
// it moves on to where the text ends); code stays as written. It never reaches across a "safe"
// character of prose, nor across code (see NarrativeStream.cpp), which lets a streaming narrative
// be scrubbed piece by piece.
QString scrubWithoutTrim(QStringView text, CodeScanState &state);
// The same for a text from its start.
QString scrubWithoutTrim(QStringView text);

// Position and length of the first opening or closing thinking tag at or after `from`; -1 if none.
qsizetype findOpeningThinkTag(QStringView text, qsizetype from, qsizetype *length);
qsizetype findClosingThinkTag(QStringView text, qsizetype from, qsizetype *length);

// The longest closing tag, "</thinking>".
constexpr qsizetype longestClosingThinkTag = 11;

} // namespace detail

} // namespace vexlor
