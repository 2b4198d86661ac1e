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

// Removes internal identifiers ("sess_…", "tr_…"…) and tidies the spacing they leave; trimmed.
QString scrubInternalIds(QStringView text);

// The same two for a text held in a QString: a text they leave as it is (most answers: no thinking
// tag, no em dash, no identifier, no doubled space) comes back sharing its characters. A stored
// answer of megabytes was copied twice here on the way to the screen.
QString cleanAssistantText(const QString &text);
QString scrubInternalIds(const QString &text);

// The text a status notice shows for a status word, or nothing for words that need no row.
std::optional<QString> statusNoticeText(const QString &text);

// The three patterns of thinking blocks and internal identifiers, compiled once, case-insensitive.
const QRegularExpression &internalIdPattern();
const QRegularExpression &thinkingBlockPattern();
const QRegularExpression &openingThinkTagPattern();

} // namespace ConversationEventReducer

namespace detail {

// What scrubInternalIds does before its final trim; it never reaches across a "safe" character
// (see NarrativeStream.cpp), which lets a streaming narrative be scrubbed piece by piece.
QString scrubWithoutTrim(QStringView text);

// Position and length of the first opening or closing thinking tag at or after `from`; -1 if none.
qsizetype findOpeningThinkTag(QStringView text, qsizetype from, qsizetype *length);
qsizetype findClosingThinkTag(QStringView text, qsizetype from, qsizetype *length);

// The longest closing tag, "</thinking>".
constexpr qsizetype longestClosingThinkTag = 11;

} // namespace detail

} // namespace vexlor
