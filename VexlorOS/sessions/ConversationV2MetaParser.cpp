#include "VexlorOS/sessions/ConversationV2MetaParser.h"

#include "VexlorOS/model/JSONReaders.h"

#include <QUuid>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace ConversationV2MetaParser {

namespace {

// An empty object is treated like no object, so callers need just one null check.
const JSONObject *nonEmptyObject(const JSONValue &value)
{
    const JSONObject *object = value.asObject();
    return object && !object->empty() ? object : nullptr;
}

// A count that is not finite or does not fit 64 bits reads as absent.
std::optional<qint64> integerAt(const JSONObject &map, const QString &key)
{
    const auto number = json::numberAt(map, key);
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    // Drops the fraction towards zero: 12.9 reads as 12, -0.5 as 0.
    const double truncated = std::trunc(*number);
    // The upper bound is exclusive because 2^63 is exact as a double but one past the largest
    // qint64; converting a double outside the range is undefined behaviour.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(truncated);
}

} // namespace

// The prompt comes from the metadata, and from the row's text only when the metadata has no such
// string. An empty prompt there is not replaced by the text: it rejects the question.
std::optional<ClarifyingQuestionContent> parseClarifyingQuestion(const std::optional<JSONObject> &meta,
                                                                 const std::optional<QString> &text)
{
    if (!meta)
        return std::nullopt;
    ClarifyingQuestionContent question;
    if (const QString *id = json::stringAt(*meta, u"questionId"_s))
        question.questionId = *id;
    if (const QString *prompt = json::stringAt(*meta, u"prompt"_s))
        question.prompt = *prompt;
    else if (text)
        question.prompt = *text;
    if (question.questionId.isEmpty() || question.prompt.isEmpty())
        return std::nullopt;
    if (const JSONArray *options = json::arrayAt(*meta, u"options"_s)) {
        for (const JSONValue &element : *options) {
            const JSONObject *option = nonEmptyObject(element);
            if (!option)
                continue;
            const QString *id = json::stringAt(*option, u"id"_s);
            const QString *label = json::stringAt(*option, u"label"_s);
            if (id && label)
                question.options.push_back({*id, *label});
        }
    }
    // No usable option, no question: a lone option with an id but no label leaves the list empty.
    if (question.options.empty())
        return std::nullopt;
    question.multiSelect = json::boolAt(*meta, u"multiSelect"_s).value_or(false);
    if (const JSONArray *answered = json::arrayAt(*meta, u"answeredOptionIds"_s)) {
        // Non-string elements are dropped; the ids are not matched against the options.
        for (const JSONValue &element : *answered)
            if (const QString *id = element.asString())
                question.answeredOptionIds.push_back(*id);
    }
    return question;
}

std::optional<SecretFieldContent> parseSecretField(const std::optional<JSONObject> &meta)
{
    if (!meta || meta->empty())
        return std::nullopt;
    const QString *fieldId = json::stringAt(*meta, u"fieldId"_s);
    if (!fieldId || fieldId->isEmpty())
        return std::nullopt;
    SecretFieldContent field;
    field.fieldId = *fieldId;
    if (const JSONArray *secrets = json::arrayAt(*meta, u"secrets"_s)) {
        for (const JSONValue &element : *secrets) {
            const JSONObject *secret = nonEmptyObject(element);
            if (!secret)
                continue;
            const QString *key = json::stringAt(*secret, u"key"_s);
            const QString *name = json::stringAt(*secret, u"name"_s);
            // A missing key or name drops this secret only; the others stay.
            if (!key || !name)
                continue;
            std::optional<QString> description;
            if (const QString *text = json::stringAt(*secret, u"description"_s))
                description = *text;
            field.secrets.push_back({*key, *name, description});
        }
    }
    // Covers a missing list as well as one whose elements were all skipped.
    if (field.secrets.empty())
        return std::nullopt;
    field.isSubmitted = json::boolAt(*meta, u"isSubmitted"_s).value_or(false);
    return field;
}

std::optional<std::vector<SuggestionPillContent>> parseSuggestionPills(const std::optional<JSONObject> &meta)
{
    if (!meta)
        return std::nullopt;
    std::vector<SuggestionPillContent> pills;
    if (const JSONArray *array = json::arrayAt(*meta, u"pills"_s)) {
        for (const JSONValue &element : *array) {
            const JSONObject *pill = nonEmptyObject(element);
            if (!pill)
                continue;
            const QString *id = json::stringAt(*pill, u"id"_s);
            const QString *label = json::stringAt(*pill, u"label"_s);
            if (!id || !label)
                continue;
            std::optional<QString> action;
            if (const QString *text = json::stringAt(*pill, u"action"_s))
                action = *text;
            pills.push_back({*id, *label, action});
        }
    }
    if (pills.empty())
        return std::nullopt;
    return pills;
}

std::optional<PlanStepContent> parseStepItem(const JSONValue &value, std::initializer_list<QString> alternativeTextKeys)
{
    const JSONObject *object = value.asObject();
    if (!object)
        return std::nullopt;
    PlanStepContent step;
    // The id keys the step's row: an empty one would give every such step the same key, so it
    // counts as no id and the step gets one of its own.
    const QString *id = json::stringAt(*object, u"id"_s);
    // A made id is random, so parsing the same element again gives a step that compares unequal to
    // the first.
    if (id && !id->isEmpty())
        step.id = *id;
    else
        step.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (const QString *text = json::stringAt(*object, u"text"_s)) {
        step.text = *text;
    } else {
        // Tried in the order given, and the first string found ends the search even if empty. With
        // title and label both set, a plan step takes the title.
        for (const QString &key : alternativeTextKeys)
            if (const QString *alternative = json::stringAt(*object, key)) {
                step.text = *alternative;
                break;
            }
    }
    if (step.text.isEmpty())
        return std::nullopt;
    const QString *status = json::stringAt(*object, u"status"_s);
    // An element without a status thus counts as unfinished.
    step.status = status ? *status : u"pending"_s;
    return step;
}

std::optional<PlanProjectionContent> parsePlanProjection(const std::optional<JSONObject> &meta,
                                                         const std::optional<QString> &text)
{
    if (!meta)
        return std::nullopt;
    PlanProjectionContent plan;
    if (const JSONArray *steps = json::arrayAt(*meta, u"steps"_s)) {
        for (const JSONValue &element : *steps)
            // A run on this computer names a step's words "label", as its plan tool asks the model to.
            if (auto step = parseStepItem(element, {u"title"_s, u"label"_s}))
                plan.steps.push_back(std::move(*step));
    }
    const QString *title = json::stringAt(*meta, u"title"_s);
    // Presence is what counts here: text that is set but empty still keeps a plan without steps.
    if (plan.steps.empty() && !text && !title)
        return std::nullopt;
    if (const QString *planId = json::stringAt(*meta, u"planId"_s))
        plan.planId = *planId;
    // The metadata's title wins, even when empty; the row's text stands in when there is none.
    if (title)
        plan.title = *title;
    else
        plan.title = text;
    return plan;
}

std::optional<IndexingEngineContent> parseIndexingEngine(const JSONValue &value)
{
    const JSONObject *object = nonEmptyObject(value);
    if (!object)
        return std::nullopt;
    const QString *state = json::stringAt(*object, u"state"_s);
    // State is the one required field; the numbers may all be missing, and fraction() then goes by
    // state alone.
    if (!state)
        return std::nullopt;
    IndexingEngineContent engine;
    engine.state = *state;
    engine.percent = json::numberAt(*object, u"percent"_s);
    engine.processed = integerAt(*object, u"processed"_s);
    engine.total = integerAt(*object, u"total"_s);
    return engine;
}

std::optional<IndexingProgressContent> parseIndexingProgress(const std::optional<JSONObject> &meta)
{
    if (!meta)
        return std::nullopt;
    IndexingProgressContent progress;
    // A key whose value cannot be read as an engine leaves that engine absent, as if the key were
    // missing.
    if (const auto it = meta->find(u"mnemra"_s); it != meta->end())
        progress.mnemra = parseIndexingEngine(it->second);
    if (const auto it = meta->find(u"trabex"_s); it != meta->end())
        progress.trabex = parseIndexingEngine(it->second);
    if (!progress.mnemra && !progress.trabex)
        return std::nullopt;
    return progress;
}

std::optional<std::vector<TodoItemContent>> parseTodoProjection(const std::optional<JSONObject> &meta,
                                                                const std::optional<QString> &text)
{
    if (meta) {
        if (const JSONArray *todos = json::arrayAt(*meta, u"todos"_s)) {
            std::vector<TodoItemContent> items;
            for (const JSONValue &element : *todos)
                if (auto step = parseStepItem(element, {u"content"_s}))
                    items.push_back({std::move(step->id), std::move(step->text), std::move(step->status)});
            if (!items.empty())
                return items;
        }
    }
    if (!text || text->isEmpty())
        return std::nullopt;
    // The id is fixed, so the same text parsed twice gives equal items.
    return std::vector<TodoItemContent>{{u"todo-text"_s, *text, u"pending"_s}};
}

// The order of the cases settles metadata that fits several: with both questionId and steps, only
// the question is tried.
std::optional<ConversationV2Content> parse(const std::optional<JSONObject> &meta, const std::optional<QString> &kind,
                                           const std::optional<QString> &text)
{
    // Keys only count when there is something to look in.
    const JSONObject *keys = meta && !meta->empty() ? &*meta : nullptr;
    const auto kindIs = [&](QStringView name) { return kind && *kind == name; };
    const auto has = [&](const QString &key) { return keys && json::has(*keys, key); };

    if (kindIs(u"clarifying_question") || has(u"questionId"_s)) {
        if (auto question = parseClarifyingQuestion(meta, text))
            return ConversationV2Content::clarifyingQuestion(std::move(*question));
        return std::nullopt;
    }
    // By keys alone it takes both; the kind name suffices to choose this case, though
    // parseSecretField still needs the metadata.
    if (kindIs(u"secret_field") || (has(u"fieldId"_s) && has(u"secrets"_s))) {
        if (auto field = parseSecretField(meta))
            return ConversationV2Content::secretField(std::move(*field));
        return std::nullopt;
    }
    if (kindIs(u"suggestion_pills") || has(u"pills"_s)) {
        if (auto pills = parseSuggestionPills(meta))
            return ConversationV2Content::suggestionPills(std::move(*pills));
        return std::nullopt;
    }
    if (kindIs(u"plan_projection") || has(u"steps"_s)) {
        if (auto plan = parsePlanProjection(meta, text))
            return ConversationV2Content::plan(std::move(*plan));
        return std::nullopt;
    }
    if (kindIs(u"indexing_progress") || has(u"mnemra"_s) || has(u"trabex"_s)) {
        auto progress = parseIndexingProgress(meta);
        // Engines that are all idle or available give no block; one running, degraded or
        // unavailable engine is enough.
        if (progress && progress->isNoteworthy())
            return ConversationV2Content::indexing(std::move(*progress));
        return std::nullopt;
    }
    if (kindIs(u"todo_projection") || has(u"todos"_s)) {
        if (auto todos = parseTodoProjection(meta, text))
            return ConversationV2Content::todos(std::move(*todos));
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace ConversationV2MetaParser

// An absent or unrecognised kind becomes a system notice, so each entry gets a row type.
TranscriptItemType transcriptKindForEntryKind(const std::optional<QString> &kind)
{
    if (kind)
        if (auto type = fromRaw<TranscriptItemType>(*kind))
            return *type;
    return TranscriptItemType::systemNotice;
}

} // namespace vexlor
