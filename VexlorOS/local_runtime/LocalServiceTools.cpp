/*
 * Turns a tool call's JSON arguments into one awaited request to the control plane, and its
 * outcome into text for the model. The three coroutines take the same path: lock the weak services
 * pointer, check the arguments, send the request, then build the result. Bad arguments end the
 * call before anything is sent. An exception from the request is caught and kept, then worded by
 * one shared helper behind the tool's own prefix. Apart from the transcript entry queued for a
 * shown image, nothing outlasts a call here.
 */
#include "VexlorOS/local_runtime/LocalServiceTools.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/local_runtime/LocalText.h"
#include "VexlorOS/local_runtime/LocalToolArguments.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace Arguments = LocalToolArguments;

// Rethrows the stored exception so that the handlers can pick the wording by its type; the
// specific types stand before std::exception, which would otherwise take any of them that derive
// from it. `failure` must not be null, as rethrowing a null pointer is undefined: the callers test
// it first.
QString LocalServiceTools::describeFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const VexlorAPIError &error) {
        // An error without a message still tells the model something: its code.
        return error.message.isEmpty() ? error.code : error.message;
    } catch (const NetworkError &error) {
        return error.description;
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return u"unknown error"_s;
    }
}

QCoro::Task<LocalToolResult> LocalServiceTools::showImage(LocalServiceToolContext context, QString toolCallId,
                                                          QString toolName, QString argumentsJSON,
                                                          LocalToolExecutor executor)
{
    // The locked pointer lives in the coroutine's frame, so the services stay alive while the
    // upload is suspended.
    const std::shared_ptr<LocalRunnerServicing> services = context.services.lock();
    if (!services)
        co_return LocalToolResult::failure(u"show_image unavailable"_s);
    const JSONObject arguments = Arguments::parse(argumentsJSON);
    const auto path = Arguments::text(arguments, u"path"_s);
    // A missing path skips the loader and ends in the same failure as an unreadable image, which
    // then names "<missing path>". Past that check `path` is therefore set, and the success text
    // can dereference it.
    const auto image = path ? executor.loadImage(*path) : std::nullopt;
    if (!image)
        co_return LocalToolResult::failure(u"show_image: cannot read image at "_s + path.value_or(u"<missing path>"_s) +
                                           u" (png/jpeg/gif/webp up to 8 MB)"_s);

    std::exception_ptr failure;
    AttachmentUploadResponse uploaded;
    try {
        // The last argument depends only on the session and the tool call: session "s1" and call
        // "c7" give "runner-shot-s1-c7", and the same again if that call is repeated.
        uploaded = co_await services->sessionAttachmentUpload(
            context.sessionId, image->bytes, image->fileName, image->mimeType,
            u"runner-shot-"_s + context.sessionId + u"-"_s + toolCallId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return LocalToolResult::failure(u"show_image: upload failed: "_s + describeFailure(failure));

    // A caption that is absent or only whitespace gives way to the file name, so the entry has a
    // text of its own.
    QString text = Arguments::text(arguments, u"caption"_s).value_or(QString()).trimmed();
    if (text.isEmpty())
        text = u"Showed: "_s + image->fileName;
    JSONObject meta{
        {u"toolCallId"_s, toolCallId}, {u"name"_s, toolName}, {u"ok"_s, true}, {u"attachmentId"_s, uploaded.id}};
    // Queued only after the upload succeeded, since the entry refers to the image by the id that
    // the upload returned.
    context.queue(u"transcript"_s,
                  JSONObject{{u"type"_s, u"activity_summary"_s}, {u"text"_s, text}, {u"meta"_s, std::move(meta)}});
    co_return LocalToolResult::success(u"Image "_s + *path + u" is now displayed to the user."_s);
}

QCoro::Task<LocalToolResult> LocalServiceTools::recallMemory(LocalServiceToolContext context, QString argumentsJSON)
{
    const std::shared_ptr<LocalRunnerServicing> services = context.services.lock();
    if (!services)
        co_return LocalToolResult::failure(u"mnemra_recall unavailable"_s);
    const auto query = Arguments::nonEmptyText(Arguments::parse(argumentsJSON), u"query"_s);
    if (!query)
        co_return LocalToolResult::failure(u"mnemra_recall: missing query"_s);

    MemorySearchRequest request;
    request.limit = recallLimit;
    request.purpose = u"local_runner_recall"_s;
    request.query = *query;
    std::exception_ptr failure;
    MemorySearchResponse response;
    try {
        response = co_await services->memorySearch(context.workspaceId, std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return LocalToolResult::failure(u"mnemra_recall failed: "_s + describeFailure(failure));
    // Finding nothing is a successful answer, so the model doesn't take it for a broken search.
    if (response.hits.empty())
        co_return LocalToolResult::success(u"No memories found for: "_s + *query);

    QStringList lines;
    for (const MemorySearchHit &hit : response.hits) {
        // Each hit becomes one list entry, its snippet cut to the limit before the path is added,
        // so a long snippet can't push the path out.
        QString line = u"- "_s + prefixCharacters(hit.snippet, recallSnippetCharacters);
        if (hit.path)
            line += u" ("_s + *hit.path + u")"_s;
        lines.append(line);
    }
    co_return LocalToolResult::success(lines.join(u'\n'));
}

QCoro::Task<LocalToolResult> LocalServiceTools::spawnSubagent(LocalServiceToolContext context, QString toolCallId,
                                                              QString argumentsJSON)
{
    const std::shared_ptr<LocalRunnerServicing> services = context.services.lock();
    if (!services)
        co_return LocalToolResult::failure(u"spawn_subagent unavailable"_s);
    const JSONObject arguments = Arguments::parse(argumentsJSON);
    const auto prompt = Arguments::nonEmptyText(arguments, u"prompt"_s);
    if (!prompt)
        co_return LocalToolResult::failure(u"spawn_subagent: missing prompt"_s);

    SubagentLaunchRequest request;
    // Only the exact word asks for a writing subagent; anything else stays read-only.
    request.mode =
        Arguments::text(arguments, u"mode"_s) == u"writing"_s ? SubagentMode::writing : SubagentMode::readOnly;
    request.prompt = *prompt;
    request.title = Arguments::nonEmptyText(arguments, u"title"_s);
    std::exception_ptr failure;
    Subagent launched;
    try {
        // As with the image upload, the last argument is fixed by session and tool call, here with
        // its own prefix: "local-spawn-s1-c7".
        launched = co_await services->subagentLaunch(context.sessionId, std::move(request),
                                                     u"local-spawn-"_s + context.sessionId + u"-"_s + toolCallId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return LocalToolResult::failure(u"spawn_subagent failed: "_s + describeFailure(failure));
    // Without a title the id stands in for it: "subagent:a1 launched (runs in cloud) a1".
    co_return LocalToolResult::success(u"subagent:"_s + launched.id + u" launched (runs in cloud) "_s +
                                       launched.title.value_or(launched.id));
}

} // namespace vexlor
