#include "VexlorOS/local_runtime/LocalInteractionTools.h"

#include "VexlorOS/local_runtime/LocalToolArguments.h"

#include <QStringList>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

namespace Arguments = LocalToolArguments;

// A fresh identifier in the upper-case hyphenated form the control plane shows.
QString newIdentifier(const QString &prefix)
{
    // Only the UUID is put in upper case; the prefix keeps its own, as in "q_" before the digits.
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

bool LocalInteractionTools::isStatusWord(const QString &text)
{
    return text == u"pending" || text == u"in_progress" || text == u"completed" || text == u"cancelled";
}

LocalToolResult LocalInteractionTools::askQuestion(const QString &argumentsJSON, const LocalRunnerEventQueue &queue)
{
    const JSONObject arguments = Arguments::parse(argumentsJSON);
    const auto prompt = Arguments::nonEmptyText(arguments, u"prompt"_s);
    if (!prompt)
        return LocalToolResult::failure(u"ask_question: missing prompt"_s);
    const auto options = Arguments::listOfObjects(arguments, u"options"_s);
    if (!options || options->empty())
        return LocalToolResult::failure(u"ask_question: missing options"_s);
    JSONArray taken;
    for (const JSONObject *option : *options) {
        auto id = Arguments::nonEmptyText(*option, u"id"_s);
        auto label = Arguments::nonEmptyText(*option, u"label"_s);
        // An option without both texts is dropped and the question still goes out with the others:
        // three options, one lacking a label, give two.
        if (id && label)
            taken.push_back(JSONObject{{u"id"_s, *id}, {u"label"_s, *label}});
    }
    if (taken.empty())
        return LocalToolResult::failure(u"ask_question: options need id and label"_s);

    JSONObject payload{
        {u"questionId"_s, newIdentifier(u"q_"_s)}, {u"prompt"_s, *prompt}, {u"options"_s, std::move(taken)}};
    // Forwarded only as a real boolean. The text "true" is left out, and the question is asked
    // without the member.
    if (auto it = arguments.find(u"multiSelect"_s); it != arguments.end() && it->second.isBool())
        payload.insert_or_assign(u"multiSelect"_s, *it->second.asBool());
    queue(u"question"_s, std::move(payload));
    return LocalToolResult::success(u"awaiting_question"_s);
}

LocalToolResult LocalInteractionTools::requestSecrets(const QString &argumentsJSON, const LocalRunnerEventQueue &queue)
{
    const JSONObject arguments = Arguments::parse(argumentsJSON);
    const auto secrets = Arguments::listOfObjects(arguments, u"secrets"_s);
    if (!secrets || secrets->empty())
        return LocalToolResult::failure(u"request_secrets: missing secrets"_s);
    JSONArray taken;
    for (const JSONObject *secret : *secrets) {
        auto key = Arguments::nonEmptyText(*secret, u"key"_s);
        auto name = Arguments::nonEmptyText(*secret, u"name"_s);
        // Both are required, because a secret without either cannot be requested; the description
        // below is optional and its absence drops nothing.
        if (!key || !name)
            continue;
        JSONObject entry{{u"key"_s, *key}, {u"name"_s, *name}};
        if (auto description = Arguments::nonEmptyText(*secret, u"description"_s))
            entry.insert_or_assign(u"description"_s, *description);
        taken.push_back(std::move(entry));
    }
    if (taken.empty())
        return LocalToolResult::failure(u"request_secrets: secrets need key and name"_s);

    // A field id given by the model is kept, so a repeated request can name the same field;
    // otherwise each call gets a new one.
    const QString fieldId = Arguments::nonEmptyText(arguments, u"fieldId"_s).value_or(newIdentifier(u"sf_"_s));
    queue(u"secrets"_s, JSONObject{{u"fieldId"_s, fieldId}, {u"secrets"_s, std::move(taken)}});
    return LocalToolResult::success(u"awaiting_secret"_s);
}

LocalToolResult LocalInteractionTools::updateTodos(const QString &argumentsJSON, const LocalRunnerEventQueue &queue)
{
    const JSONObject arguments = Arguments::parse(argumentsJSON);
    const auto todos = Arguments::listOfObjects(arguments, u"todos"_s);
    if (!todos)
        return LocalToolResult::failure(u"update_todos: missing todos"_s);
    JSONArray taken;
    for (const JSONObject *todo : *todos) {
        auto id = Arguments::nonEmptyText(*todo, u"id"_s);
        auto content = Arguments::nonEmptyText(*todo, u"content"_s);
        auto status = Arguments::text(*todo, u"status"_s);
        if (!id || !content || !status || !isStatusWord(*status))
            continue;
        JSONObject entry{{u"id"_s, *id}, {u"content"_s, *content}, {u"status"_s, *status}};
        if (auto it = todo->find(u"priority"_s); it != todo->end() && it->second.isNumber())
            entry.insert_or_assign(u"priority"_s, *it->second.asNumber());
        taken.push_back(std::move(entry));
    }
    // Taken now, because the next line moves the array into the payload.
    const auto count = taken.size();
    queue(u"todos"_s, JSONObject{{u"todos"_s, std::move(taken)}});
    return LocalToolResult::success(u"todos:"_s + QString::number(count));
}

LocalToolResult LocalInteractionTools::updatePlan(const QString &argumentsJSON, const LocalRunnerEventQueue &queue)
{
    const JSONObject arguments = Arguments::parse(argumentsJSON);
    const auto steps = Arguments::listOfObjects(arguments, u"steps"_s);
    if (!steps)
        return LocalToolResult::failure(u"update_plan: missing steps"_s);
    JSONArray taken;
    for (const JSONObject *step : *steps) {
        auto id = Arguments::nonEmptyText(*step, u"id"_s);
        // The id is the one thing a step must have. A missing label or an unknown status is left
        // out and the step stays.
        if (!id)
            continue;
        JSONObject entry{{u"id"_s, *id}};
        if (auto label = Arguments::nonEmptyText(*step, u"label"_s))
            entry.insert_or_assign(u"label"_s, *label);
        if (auto status = Arguments::text(*step, u"status"_s); status && isStatusWord(*status))
            entry.insert_or_assign(u"status"_s, *status);
        taken.push_back(std::move(entry));
    }
    JSONObject payload{{u"steps"_s, std::move(taken)}};
    if (auto title = Arguments::nonEmptyText(arguments, u"title"_s))
        payload.insert_or_assign(u"title"_s, *title);
    queue(u"plan"_s, std::move(payload));
    return LocalToolResult::success(u"plan_updated"_s);
}

QString LocalInteractionTools::answerSummary(const JSONObject &data)
{
    // Free text wins even when options were chosen as well.
    if (auto freeText = Arguments::nonEmptyText(data, u"freeText"_s))
        return *freeText;
    if (auto it = data.find(u"optionIds"_s); it != data.end() && it->second.isArray()) {
        QStringList ids;
        for (const JSONValue &element : *it->second.asArray()) {
            // Elements that are not strings are skipped, so "a", 7 and "b" give "a, b".
            if (const QString *id = element.asString())
                ids.append(*id);
        }
        QString joined = ids.join(u", "_s);
        // The joined text is tested rather than the list, so a single empty id also falls through
        // to "answered".
        if (!joined.isEmpty())
            return joined;
    }
    return u"answered"_s;
}

QString LocalInteractionTools::storedSecretNames(const JSONObject &data)
{
    QStringList names;
    if (auto it = data.find(u"secrets"_s); it != data.end() && it->second.isArray()) {
        for (const JSONValue &element : *it->second.asArray()) {
            const JSONObject *secret = element.asObject();
            // Null means the element is not an object; such elements and empty objects add no
            // name.
            if (!secret || secret->empty())
                continue;
            // Only the name is read from each entry, which keeps any other member out of the
            // follow-up message.
            if (auto name = Arguments::text(*secret, u"name"_s))
                names.append(*name);
        }
    }
    if (names.isEmpty())
        return u"values"_s;
    return names.join(u", "_s);
}

} // namespace vexlor
