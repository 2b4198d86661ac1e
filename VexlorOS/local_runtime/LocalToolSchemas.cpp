/*
 * Builds the JSON list of tools a model is offered, each entry a function definition whose
 * parameters are a JSON Schema object. Small helpers make the leaf schemas and wrap them into
 * arrays and nested objects; toolDefinition then puts the result into the function envelope, and
 * all() collects the envelopes. No state is kept between calls. The schemas only describe
 * arguments: nothing here checks what a model sends back.
 */
#include "VexlorOS/local_runtime/LocalToolSchemas.h"

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

JSONValue typed(const QString &type)
{
    return JSONObject{{u"type"_s, type}};
}

JSONValue string()
{
    return typed(u"string"_s);
}
JSONValue integer()
{
    return typed(u"integer"_s);
}
JSONValue boolean()
{
    return typed(u"boolean"_s);
}

// Takes the schema by value, so the caller's copy stays as it was. It must hold an object, as
// those from the helpers here do, because asObject() is dereferenced without a check. A
// description already present is replaced.
JSONValue described(JSONValue schema, const QString &description)
{
    schema.asObject()->insert_or_assign(u"description"_s, description);
    return schema;
}

// The values keep the order given: read_only and writing become {"type": "string", "enum":
// ["read_only", "writing"]}.
JSONValue enumerated(const QStringList &values)
{
    JSONArray list;
    for (const QString &value : values)
        list.emplace_back(value);
    return JSONObject{{u"type"_s, u"string"_s}, {u"enum"_s, std::move(list)}};
}

// An empty list gives an empty array, so "required" is still written for a tool that needs no
// arguments.
JSONArray names(const QStringList &required)
{
    JSONArray list;
    for (const QString &name : required)
        list.emplace_back(name);
    return list;
}

// Serves both the top-level parameters of a tool and the objects inside arrays. The names in
// `required` are not compared with the keys of `properties`, so renaming a property means changing
// both by hand.
JSONValue objectSchema(JSONObject properties, const QStringList &required)
{
    return JSONObject{
        {u"type"_s, u"object"_s}, {u"properties"_s, std::move(properties)}, {u"required"_s, names(required)}};
}

JSONValue arrayOf(JSONValue items)
{
    return JSONObject{{u"type"_s, u"array"_s}, {u"items"_s, std::move(items)}};
}

QStringList statusWords()
{
    return {u"pending"_s, u"in_progress"_s, u"completed"_s, u"cancelled"_s};
}

} // namespace

JSONValue LocalToolSchemas::toolDefinition(const QString &name, const QString &description, JSONObject properties,
                                           const QStringList &required)
{
    JSONObject function{{u"name"_s, name},
                        {u"description"_s, description},
                        {u"parameters"_s, objectSchema(std::move(properties), required)}};
    return JSONObject{{u"type"_s, u"function"_s}, {u"function"_s, std::move(function)}};
}

JSONArray LocalToolSchemas::all()
{
    JSONArray tools;
    tools.push_back(toolDefinition(
        u"shell"_s, u"Run a shell command in the project folder on the user's computer (zsh). Returns stdout+stderr."_s,
        {{u"command"_s, described(string(), u"Command to run"_s)}}, {u"command"_s}));
    // Only the path is required; offset and limit may be left out, which matches the optional
    // parameters of LocalToolExecutor::readFile.
    tools.push_back(toolDefinition(u"read_file"_s, u"Read a UTF-8 text file relative to the project folder."_s,
                                   {{u"path"_s, string()},
                                    {u"offset"_s, described(integer(), u"1-based start line"_s)},
                                    {u"limit"_s, described(integer(), u"Max lines"_s)}},
                                   {u"path"_s}));
    tools.push_back(toolDefinition(u"write_file"_s,
                                   u"Create or overwrite a UTF-8 text file relative to the project folder."_s,
                                   {{u"path"_s, string()}, {u"content"_s, string()}}, {u"path"_s, u"content"_s}));
    // replace_all is not required, so a call may come without it, while
    // LocalToolExecutor::editFile takes a plain bool; whoever decodes the arguments has to settle
    // the value.
    tools.push_back(toolDefinition(
        u"edit_file"_s,
        u"Exact string replacement in a UTF-8 text file. old_string must match exactly (including whitespace) and be "
        u"unique unless replace_all is true."_s,
        {{u"path"_s, string()},
         {u"old_string"_s, string()},
         {u"new_string"_s, string()},
         {u"replace_all"_s, boolean()}},
        {u"path"_s, u"old_string"_s, u"new_string"_s}));
    tools.push_back(toolDefinition(
        u"grep"_s,
        u"Search file contents with ripgrep (falls back to grep). Returns matching lines with file:line prefixes."_s,
        {{u"pattern"_s, described(string(), u"Regex pattern"_s)},
         {u"path"_s, described(string(), u"File or directory; defaults to project root"_s)},
         {u"glob"_s, described(string(), u"Filename filter, e.g. *.swift"_s)}},
        {u"pattern"_s}));
    // The empty last argument makes a call without any arguments valid.
    tools.push_back(toolDefinition(u"list_dir"_s, u"List directory entries relative to the project folder."_s,
                                   {{u"path"_s, described(string(), u"Defaults to project root"_s)}}, {}));
    tools.push_back(
        toolDefinition(u"mnemra_recall"_s,
                       u"Search this project's long-term memory (past sessions and decisions) on the control plane."_s,
                       {{u"query"_s, string()}}, {u"query"_s}));
    tools.push_back(toolDefinition(
        u"show_image"_s,
        u"Display an image file (png/jpeg/gif/webp) from the project directly to the user in the chat. Use this "
        u"instead of describing an image."_s,
        {{u"path"_s, described(string(), u"Image file path relative to the project folder"_s)},
         {u"caption"_s, string()}},
        {u"path"_s}));
    // Each option needs both an id and a label. multiSelect is optional and, unlike replace_all,
    // spelled in camel case; the key is part of what the model sees, so the spelling has to match
    // whatever reads the arguments.
    tools.push_back(toolDefinition(
        u"ask_question"_s,
        u"Ask the user a clarifying multiple-choice question. Only for genuine decisions that block progress; ends "
        u"the turn until they answer."_s,
        {{u"prompt"_s, string()},
         {u"options"_s, arrayOf(objectSchema({{u"id"_s, string()}, {u"label"_s, string()}}, {u"id"_s, u"label"_s}))},
         {u"multiSelect"_s, boolean()}},
        {u"prompt"_s, u"options"_s}));
    // Within each secret the description is optional, and so is fieldId for the call as a whole.
    tools.push_back(toolDefinition(
        u"request_secrets"_s,
        u"Request secret values from the user via a secure chat field (keys/names only; never invent values)."_s,
        {{u"secrets"_s,
          arrayOf(objectSchema({{u"key"_s, string()}, {u"name"_s, string()}, {u"description"_s, string()}},
                               {u"key"_s, u"name"_s}))},
         {u"fieldId"_s, string()}},
        {u"secrets"_s}));
    tools.push_back(toolDefinition(u"update_todos"_s, u"Replace the session todo list projection shown to the user."_s,
                                   {{u"todos"_s, arrayOf(objectSchema({{u"id"_s, string()},
                                                                       {u"content"_s, string()},
                                                                       {u"status"_s, enumerated(statusWords())},
                                                                       {u"priority"_s, integer()}},
                                                                      {u"id"_s, u"content"_s, u"status"_s}))}},
                                   {u"todos"_s}));
    // Looser than update_todos: a step needs only its id, so {"id": "a"} is a valid step with
    // neither label nor status.
    tools.push_back(toolDefinition(
        u"update_plan"_s, u"Update the session plan projection shown to the user."_s,
        {{u"title"_s, string()},
         {u"steps"_s,
          arrayOf(objectSchema({{u"id"_s, string()}, {u"label"_s, string()}, {u"status"_s, enumerated(statusWords())}},
                               {u"id"_s}))}},
        {u"steps"_s}));
    // mode is optional but limited to the two listed words, and the schema names no default.
    tools.push_back(toolDefinition(
        u"spawn_subagent"_s,
        u"Launch a cloud subagent for delegated work in the project's cloud workspace clone (not on this computer)."_s,
        {{u"prompt"_s, string()}, {u"title"_s, string()}, {u"mode"_s, enumerated({u"read_only"_s, u"writing"_s})}},
        {u"prompt"_s}));
    return tools;
}

} // namespace vexlor
