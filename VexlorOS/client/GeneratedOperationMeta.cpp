/*
 * Turns the compile-time operation table into Qt strings for run-time use and maps a row's
 * credential text to the requirement a request states. operationIds() is built from all(), so
 * index i names the same operation in both. Both return references to function-local statics,
 * which callers share.
 */
#include "VexlorOS/client/GeneratedOperationMeta.h"

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

QString text(std::string_view view)
{
    // The size is passed because a string_view need not end in a null character.
    return QString::fromLatin1(view.data(), qsizetype(view.size()));
}

} // namespace

VexlorAuthRequirement GeneratedOperationMeta::authRequirement() const
{
    // Kinds are compared as whole strings, and one that matches no branch ends as deployment, so a
    // new kind that needs the model key must get a branch here.
    if (auth == u"none_or_deployment")
        return VexlorAuthRequirement::noneOrDeployment;
    if (auth == u"model_key")
        return VexlorAuthRequirement::modelKey;
    if (auth == u"deployment_plus_model" || auth == u"deployment_plus_model_if_resolve" ||
        auth == u"deployment_plus_model_if_compact" || auth == u"deployment_plus_model_validate")
        return VexlorAuthRequirement::deploymentPlusModel;
    // "deployment" and "deployment_plus_candidate_key_body"
    return VexlorAuthRequirement::deployment;
}

const std::vector<GeneratedOperationMeta> &GeneratedOperationMeta::all()
{
    static const std::vector<GeneratedOperationMeta> rows = [] {
        std::vector<GeneratedOperationMeta> built;
        built.reserve(generatedOperationRows.size());
        for (const GeneratedOperationRow &row : generatedOperationRows)
            built.push_back({text(row.operationId), text(row.method), text(row.path), text(row.auth),
                             row.hasIdempotency, row.isSse, text(row.successCode)});
        return built;
    }();
    return rows;
}

const QStringList &GeneratedOperationMeta::operationIds()
{
    static const QStringList ids = [] {
        QStringList built;
        built.reserve(qsizetype(all().size()));
        for (const GeneratedOperationMeta &meta : all())
            built.append(meta.operationId);
        return built;
    }();
    return ids;
}

} // namespace vexlor
