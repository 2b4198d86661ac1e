// Transcript metadata readers on arbitrary JSON: they never fail, and a block they do make has
// what its row needs to show (an id and a prompt with options, a field with secrets, pills, steps
// with text, noteworthy progress, to-dos with text).

#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/sessions/ConversationV2MetaParser.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

void checkBlock(const ConversationV2Content &block)
{
    if (const auto *question = block.asClarifyingQuestion()) {
        VEXLOR_FUZZ_CHECK(!question->questionId.isEmpty() && !question->prompt.isEmpty(),
                          "a question without id or prompt");
        VEXLOR_FUZZ_CHECK(!question->options.empty(), "a question without options");
    } else if (const auto *field = block.asSecretField()) {
        VEXLOR_FUZZ_CHECK(!field->fieldId.isEmpty() && !field->secrets.empty(), "a secret field without id or secrets");
    } else if (const auto *pills = block.asSuggestionPills()) {
        VEXLOR_FUZZ_CHECK(!pills->empty(), "a row of no pills");
    } else if (const auto *plan = block.asPlan()) {
        for (const PlanStepContent &step : plan->steps)
            VEXLOR_FUZZ_CHECK(!step.text.isEmpty() && !step.id.isEmpty(), "a plan step without text or id");
        VEXLOR_FUZZ_CHECK(!plan->steps.empty() || plan->title, "a plan without steps or title");
    } else if (const auto *indexing = block.asIndexing()) {
        VEXLOR_FUZZ_CHECK(indexing->isNoteworthy(), "indexing progress that is not worth a row");
    } else if (const auto *todos = block.asTodos()) {
        VEXLOR_FUZZ_CHECK(!todos->empty(), "an empty to-do list");
        for (const TodoItemContent &todo : *todos)
            VEXLOR_FUZZ_CHECK(!todo.text.isEmpty() && !todo.id.isEmpty(), "a to-do without text or id");
    }
}

std::optional<QString> line(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(text);
}

} // namespace

VEXLOR_FUZZ_PROPERTY(transcript_meta)
{
    // Input: the row kind, a line break, the row text, a line break, the metadata as JSON. An
    // empty kind or text is an absent one.
    const qsizetype kindEnd = input.indexOf('\n');
    const QByteArrayView afterKind = kindEnd < 0 ? QByteArrayView() : input.sliced(kindEnd + 1);
    const qsizetype textEnd = afterKind.indexOf('\n');
    const std::optional<QString> kind = line(kindEnd < 0 ? input : input.first(kindEnd));
    const std::optional<QString> text = line(textEnd < 0 ? afterKind : afterKind.first(textEnd));
    const QByteArrayView json = textEnd < 0 ? QByteArrayView() : afterKind.sliced(textEnd + 1);

    std::optional<JSONObject> meta;
    try {
        meta = decodeJSON<JSONObject>(json);
    } catch (const DecodeError &) {
    }

    const auto block = ConversationV2MetaParser::parse(meta, kind, text);
    if (block)
        checkBlock(*block);
    if (!kind && (!meta || meta->empty()))
        VEXLOR_FUZZ_CHECK(!block, "a block made from nothing");
    // Each reader alone, whatever the kind says.
    if (auto question = ConversationV2MetaParser::parseClarifyingQuestion(meta, text))
        checkBlock(ConversationV2Content::clarifyingQuestion(std::move(*question)));
    if (auto field = ConversationV2MetaParser::parseSecretField(meta))
        checkBlock(ConversationV2Content::secretField(std::move(*field)));
    if (auto pills = ConversationV2MetaParser::parseSuggestionPills(meta))
        checkBlock(ConversationV2Content::suggestionPills(std::move(*pills)));
    if (auto plan = ConversationV2MetaParser::parsePlanProjection(meta, text))
        checkBlock(ConversationV2Content::plan(std::move(*plan)));
    if (auto todos = ConversationV2MetaParser::parseTodoProjection(meta, text))
        checkBlock(ConversationV2Content::todos(std::move(*todos)));
    (void)ConversationV2MetaParser::parseIndexingProgress(meta);
    (void)transcriptKindForEntryKind(kind);
}
