/*
 * Holds the structured blocks as plain value types and wraps one of them in ConversationV2Content,
 * a tagged union. Values enter through the named factories and are read by asking for kind() or by
 * trying an accessor, which gives null when the block is of another case. The blocks compare
 * member by member, so two are equal only when their ids, texts and statuses all match. The
 * interaction gate at the end is a separate small enum that says what, if anything, blocks the
 * composer.
 */
#pragma once

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace vexlor {

// The structured blocks a transcript row may carry besides plain text. They are made only by
// ConversationV2MetaParser::parse.

struct AskOption {
    QString id;
    QString label;
    bool operator==(const AskOption &) const = default;
};

// The parser yields one only with a non-empty id and prompt and at least one option.
struct ClarifyingQuestionContent {
    QString questionId;
    QString prompt;
    std::vector<AskOption> options;
    bool multiSelect = false;
    // Copied from the metadata without checking them against options; any entry at all marks the
    // question answered.
    std::vector<QString> answeredOptionIds;

    bool isAnswered() const { return !answeredOptionIds.empty(); }
    bool operator==(const ClarifyingQuestionContent &) const = default;
};

struct SecretFieldSpecContent {
    QString key;
    QString name;
    std::optional<QString> description;
    bool operator==(const SecretFieldSpecContent &) const = default;
};

// Names the secrets asked for; the type has no place for their values.
struct SecretFieldContent {
    QString fieldId;
    std::vector<SecretFieldSpecContent> secrets;
    bool isSubmitted = false;
    bool operator==(const SecretFieldContent &) const = default;
};

struct SuggestionPillContent {
    QString id;
    QString label;
    // Absent or blank means the label itself is sent.
    std::optional<QString> action;

    // What is sent as the user's reply when the pill is tapped.
    QString submitText() const;
    bool operator==(const SuggestionPillContent &) const = default;
};

struct PlanStepContent {
    QString id;
    QString text;
    // The parser fills in "pending" when the metadata gives none.
    QString status;

    bool isFinished() const;
    bool operator==(const PlanStepContent &) const = default;
};

// May have no steps: the parser accepts a title or the row's text alone.
struct PlanProjectionContent {
    std::optional<QString> planId;
    std::optional<QString> title;
    std::vector<PlanStepContent> steps;
    bool operator==(const PlanProjectionContent &) const = default;
};

struct IndexingPillContent {
    QString id;
    QString name;
    QString status;

    // "Mnemra · running"
    QString displayText() const;
    bool operator==(const IndexingPillContent &) const = default;
};

// One project engine's progress: Mnemra (memory) or Trabex (code index).
struct IndexingEngineContent {
    // Kept as received; the methods below match it against fixed lower-case words.
    QString state;
    // On a scale of 0 to 100; fraction() divides it and clamps the result.
    std::optional<double> percent;
    std::optional<qint64> processed;
    std::optional<qint64> total;

    QString statusLabel() const;
    QString statusKey() const;
    // Progress from 0 to 1.
    double fraction() const;
    bool isNoteworthy() const;
    bool operator==(const IndexingEngineContent &) const = default;
};

struct IndexingProgressContent {
    // An engine is absent when the metadata lacks it or gives it no state.
    std::optional<IndexingEngineContent> mnemra;
    std::optional<IndexingEngineContent> trabex;

    bool isNoteworthy() const;
    // Memory engine first, then code index; only noteworthy engines get a pill.
    std::vector<IndexingPillContent> pills() const;
    bool operator==(const IndexingProgressContent &) const = default;
};

struct TodoItemContent {
    QString id;
    QString text;
    QString status;

    bool isDone() const;
    bool operator==(const TodoItemContent &) const = default;
};

// One block. The case is the variant's alternative; use the is…/as… helpers to read it.
class ConversationV2Content {
public:
    enum class Kind { clarifyingQuestion, secretField, suggestionPills, plan, indexing, todos };

    static ConversationV2Content clarifyingQuestion(ClarifyingQuestionContent value) { return {std::move(value)}; }
    static ConversationV2Content secretField(SecretFieldContent value) { return {std::move(value)}; }
    static ConversationV2Content suggestionPills(std::vector<SuggestionPillContent> value)
    {
        return {std::move(value)};
    }
    static ConversationV2Content plan(PlanProjectionContent value) { return {std::move(value)}; }
    static ConversationV2Content indexing(IndexingProgressContent value) { return {std::move(value)}; }
    static ConversationV2Content todos(std::vector<TodoItemContent> value) { return {std::move(value)}; }

    Kind kind() const noexcept { return static_cast<Kind>(m_value.index()); }

    const ClarifyingQuestionContent *asClarifyingQuestion() const
    {
        return std::get_if<ClarifyingQuestionContent>(&m_value);
    }
    const SecretFieldContent *asSecretField() const { return std::get_if<SecretFieldContent>(&m_value); }
    const std::vector<SuggestionPillContent> *asSuggestionPills() const
    {
        return std::get_if<std::vector<SuggestionPillContent>>(&m_value);
    }
    const PlanProjectionContent *asPlan() const { return std::get_if<PlanProjectionContent>(&m_value); }
    const IndexingProgressContent *asIndexing() const { return std::get_if<IndexingProgressContent>(&m_value); }
    const std::vector<TodoItemContent> *asTodos() const { return std::get_if<std::vector<TodoItemContent>>(&m_value); }
    // The one mutable accessor: it lets a caller change a question in place, for instance its
    // answered ids.
    ClarifyingQuestionContent *asClarifyingQuestion() { return std::get_if<ClarifyingQuestionContent>(&m_value); }

    bool operator==(const ConversationV2Content &) const = default;

private:
    using Value = std::variant<ClarifyingQuestionContent, SecretFieldContent, std::vector<SuggestionPillContent>,
                               PlanProjectionContent, IndexingProgressContent, std::vector<TodoItemContent>>;
    // Private, so outside code makes a new block through the factories.
    ConversationV2Content(Value value) : m_value(std::move(value)) {}
    Value m_value;
};

// Whether a question or a secret request is waiting for the user.
enum class ConversationInteractionGate { open, awaitingQuestion, awaitingSecret };

// Why the composer's action is blocked; nothing when the gate is open.
std::optional<QString> blockingMessage(ConversationInteractionGate gate);
inline bool isBlocking(ConversationInteractionGate gate)
{
    return gate != ConversationInteractionGate::open;
}

} // namespace vexlor
