/*
 * Builds the project value used by the projects screens from a control plane record or from JSON,
 * and writes it back as JSON. Both ways in settle a missing attachment flag from the repository
 * name, but they differ on the list signal: fromWire keeps the record's own, while decode derives
 * it from availability and attachment. JSON passes through a private struct without that signal,
 * so a signal that differs from the default rule does not survive encoding and decoding.
 */
#include "VexlorOS/projects/WorkspaceProduct.h"

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Absent and empty count the same, so an empty string never wins as a URL or proves that a
// repository exists.
bool hasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// The JSON face of a product, in the order its members are written.
struct WorkspaceProductJSON {
    QString id{};
    QString displayName{};
    std::optional<QString> subtitle{};
    std::optional<QString> repoFullName{};
    // Optional here but a plain bool in the product, which lets decode tell a missing member from
    // an explicit false.
    std::optional<bool> repoAttached{};
    WorkspaceProductAvailability availability{};
    WorkspaceCounts counts{};
    std::optional<WorkspaceHostingProduct> hosting{};
    QString createdAt{};
    QString updatedAt{};

    VEXLOR_FIELDS(WorkspaceProductJSON, id, displayName, subtitle, repoFullName, repoAttached, availability, counts,
                  hosting, createdAt, updatedAt)
};

} // namespace

WorkspaceHostingProduct WorkspaceHostingProduct::fromWire(const WorkspaceHosting &hosting)
{
    // Filled by position: the order must follow the struct's declaration, and since all five
    // members share one type, a swap would still compile.
    return {hosting.hostingUrl, hosting.previewUrl, hosting.hostingStatus, hosting.previewStatus, hosting.updatedAt};
}

std::optional<QString> WorkspaceHostingProduct::primaryURLString() const
{
    if (hasText(hostingUrl))
        return hostingUrl;
    if (hasText(previewUrl))
        return previewUrl;
    return std::nullopt;
}

std::optional<QUrl> WorkspaceHostingProduct::primaryURL() const
{
    const auto text = primaryURLString();
    if (!text)
        return std::nullopt;
    // Strict mode rejects malformed text instead of repairing it, so a bad address ends as no URL.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool WorkspaceHostingProduct::hasURL() const
{
    // Looks at the text only, so this can be true while primaryURL() is absent because the text
    // does not parse.
    return hasText(hostingUrl) || hasText(previewUrl);
}

QString WorkspaceHostingProduct::displayLabel() const
{
    // Tests in the same order as primaryURLString(), so the label names the URL that was chosen
    // there.
    if (hasText(hostingUrl))
        return u"Hosting"_s;
    if (hasText(previewUrl))
        return u"Preview"_s;
    return u"URL"_s;
}

WorkspaceProduct WorkspaceProduct::fromWire(const Workspace &workspace)
{
    WorkspaceProduct product;
    product.id = workspace.id;
    product.displayName = workspace.displayName;
    product.subtitle = workspace.subtitle;
    product.repoFullName = workspace.repoFullName;
    // An explicit flag wins even against a repository name. Without one, "acme/app" gives true and
    // an empty or missing name gives false.
    product.repoAttached = workspace.repoAttached.value_or(hasText(workspace.repoFullName));
    product.availability = workspace.availability;
    product.listSignal = workspace.listSignal;
    product.counts = workspace.counts;
    if (workspace.hosting)
        product.hosting = WorkspaceHostingProduct::fromWire(*workspace.hosting);
    product.createdAt = workspace.createdAt;
    product.updatedAt = workspace.updatedAt;
    return product;
}

WorkspaceProduct &WorkspaceProduct::withDefaultListSignal()
{
    // Reads availability and repoAttached as they are now, so both must be set before the call;
    // later changes to them do not update the signal.
    listSignal = defaultListSignal(availability, repoAttached);
    return *this;
}

ListSignal defaultListSignal(WorkspaceProductAvailability availability, bool repoAttached)
{
    // Attachment is checked before availability: a removed project without a repository gives
    // needsDecision, not danger.
    if (!repoAttached)
        return ListSignal::needsDecision;
    switch (availability) {
    case WorkspaceProductAvailability::ready:
        return ListSignal::old;
    case WorkspaceProductAvailability::unavailable:
    case WorkspaceProductAvailability::removed:
        return ListSignal::danger;
    case WorkspaceProductAvailability::degraded:
    case WorkspaceProductAvailability::writeDenied:
    case WorkspaceProductAvailability::repoPending:
        return ListSignal::needsDecision;
    }
    // Reached only by a value outside the named cases, which is treated as needing attention.
    return ListSignal::needsDecision;
}

WorkspaceProduct JSONCoding<WorkspaceProduct>::decode(JSONElement element)
{
    const auto json = JSONCoding<WorkspaceProductJSON>::decode(element);
    WorkspaceProduct product;
    product.id = json.id;
    product.displayName = json.displayName;
    product.subtitle = json.subtitle;
    product.repoFullName = json.repoFullName;
    product.repoAttached = json.repoAttached.value_or(hasText(json.repoFullName));
    product.availability = json.availability;
    product.counts = json.counts;
    product.hosting = json.hosting;
    product.createdAt = json.createdAt;
    product.updatedAt = json.updatedAt;
    product.withDefaultListSignal();
    return product;
}

void JSONCoding<WorkspaceProduct>::encode(JSONWriter &writer, const WorkspaceProduct &product)
{
    // Also filled by position. The plain bool always fills the optional, so an attachment that was
    // derived on decoding is explicit from here on.
    const WorkspaceProductJSON json{product.id,           product.displayName,  product.subtitle, product.repoFullName,
                                    product.repoAttached, product.availability, product.counts,   product.hosting,
                                    product.createdAt,    product.updatedAt};
    JSONCoding<WorkspaceProductJSON>::encode(writer, json);
}

} // namespace vexlor
