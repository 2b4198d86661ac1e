#pragma once

#include "VexlorOS/model/JSONValue.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QHash>
#include <QString>

#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vexlor {

// The record of answers the store keeps: question id → chosen option ids.
using AskAnswers = std::map<QString, std::vector<QString>>;
using AskAnswer = std::pair<QString, std::vector<QString>>;

// Compares two texts by Unicode scalar values, after canonical composition when either holds
// anything but plain Latin text; for the ASCII timestamps and ids of the control plane this is
// byte order. Negative, zero or positive.
int compareTranscriptText(QStringView a, QStringView b);

// The transcript order: by createdAt, then by id, both as text; stable. Rows of answers without item
// id (`answerRank`) whose dates tie with each other follow the log.
bool transcriptOrderLess(const ConversationTranscriptEntry &a, const ConversationTranscriptEntry &b);

// Sorts in place. A list that is already in order (the usual case after a single event) costs
// one pass.
void sortTranscriptEntries(std::vector<ConversationTranscriptEntry> &entries);

// Where `rows` may be cut, at or before `from`, so that the rows before the cut stay first and in
// place when the rows after it, with `added` among them, are sorted: the rows before `ordered`
// are in transcript order, those from it on may belong anywhere. Costs a binary search per row
// `added` or not yet in order.
size_t orderedCut(std::span<const ConversationTranscriptEntry> rows, size_t from, size_t ordered,
                  std::span<const ConversationTranscriptEntry> added);

// One row per clarifying question, answers applied from the record, then the transcript order.
std::vector<ConversationTranscriptEntry> normalizeTranscriptEntries(std::vector<ConversationTranscriptEntry> entries,
                                                                    const AskAnswers &answers);

// Combines two rows of the same question (existing first).
ConversationTranscriptEntry mergeQuestionEntries(const ConversationTranscriptEntry &existing,
                                                 const ConversationTranscriptEntry &incoming);

std::vector<ConversationTranscriptEntry> markQuestionAnswered(std::vector<ConversationTranscriptEntry> entries,
                                                              const QString &questionId,
                                                              const std::vector<QString> &optionIds);

// The answer a stored user prompt records ("kind" "ask_question_answer"), or nothing.
std::optional<AskAnswer> askAnswerFromItem(const TranscriptItem &item);
// Every answer of a page; a later answer to the same question replaces an earlier one.
AskAnswers askAnswersFromItems(const std::vector<TranscriptItem> &items);

// The answer recorded in the data of a "question.answered" event.
std::optional<AskAnswer> askAnswerFromMeta(const JSONObject &meta);

// Stored for a question known to be answered when no option ids are known.
const std::vector<QString> &placeholderAnswer();

} // namespace vexlor
