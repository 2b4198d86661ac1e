/*
 * Turns projects into the texts, status and counts shown in list rows and in the detail view. Wire
 * records become products first, so rows and details from either source share rowModelFromProduct.
 * Wording follows attachment and availability, except that a project's own subtitle replaces the
 * generated one. A row's status kind comes from the product's list signal, not from the
 * availability mapping in this code.
 */
#include "VexlorOS/projects/WorkspaceRowModel.h"

#include "VexlorOS/model/AccessibleText.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

bool isAttached(WorkspaceProductAvailability availability, bool repoAttached)
{
    // A pending repository counts as not attached even when the flag is already true.
    return repoAttached && availability != WorkspaceProductAvailability::repoPending;
}

const QString noRepositoryYet = u"No repository attached yet"_s;

// The text of an attached project that cannot be used normally; title and subtitle share it.
std::optional<QString> stateText(WorkspaceProductAvailability availability)
{
    switch (availability) {
    case WorkspaceProductAvailability::degraded:
        return u"Can't reach project storage"_s;
    case WorkspaceProductAvailability::unavailable:
        return u"Unavailable"_s;
    case WorkspaceProductAvailability::removed:
        return u"Removed"_s;
    case WorkspaceProductAvailability::writeDenied:
        return u"Can't update shared project"_s;
    // These two have no text here, which leaves the wording to each caller's own fallback.
    case WorkspaceProductAvailability::ready:
    case WorkspaceProductAvailability::repoPending:
        break;
    }
    return std::nullopt;
}

} // namespace

namespace WorkspaceAvailabilityCopy {

QString title(WorkspaceProductAvailability availability, std::optional<bool> repoAttached)
{
    // An unknown attachment is taken as attached, so then only repoPending gives this title.
    if (!isAttached(availability, repoAttached.value_or(true)))
        return u"No repository attached"_s;
    if (availability == WorkspaceProductAvailability::ready)
        return u"Ready"_s;
    return stateText(availability).value_or(u"No repository attached"_s);
}

VexlorStatusKind statusKind(WorkspaceProductAvailability availability, bool repoAttached)
{
    // Comes before the switch, so a removed project is a warning while unattached and a danger
    // only when attached.
    if (!isAttached(availability, repoAttached))
        return VexlorStatusKind::warning;
    switch (availability) {
    case WorkspaceProductAvailability::ready:
        return VexlorStatusKind::idle;
    case WorkspaceProductAvailability::unavailable:
    case WorkspaceProductAvailability::removed:
        return VexlorStatusKind::danger;
    case WorkspaceProductAvailability::degraded:
    case WorkspaceProductAvailability::writeDenied:
    case WorkspaceProductAvailability::repoPending:
        break;
    }
    return VexlorStatusKind::warning;
}

QString subtitle(WorkspaceProductAvailability availability, const std::optional<QString> &subtitle,
                 qint64 activeSessions, qint64 totalSessions, bool shortForm, bool repoAttached)
{
    // The project's own subtitle wins over every state text, even for an unavailable or unattached
    // project.
    if (subtitle && !subtitle->isEmpty())
        return *subtitle;
    // Tests the bare flag, unlike title(). A repoPending project whose flag is true passes this
    // check, finds no state text and gets the same wording from the fallback at the end.
    if (!repoAttached)
        return noRepositoryYet;
    if (availability == WorkspaceProductAvailability::ready) {
        if (shortForm)
            return u"Ready"_s;
        // With 2 active of 5 sessions this reads "2 active · 5 total".
        return QString::number(activeSessions) + u" active · "_s + QString::number(totalSessions) + u" total"_s;
    }
    return stateText(availability).value_or(noRepositoryYet);
}

} // namespace WorkspaceAvailabilityCopy

std::optional<qint64> WorkspaceRowModel::badgeCount() const
{
    // Active sessions take precedence over the total: 3 active of 7 shows 3, 0 active of 7 shows
    // 7, and with none at all there is no badge.
    if (activeSessions > 0)
        return activeSessions;
    if (totalSessions > 0)
        return totalSessions;
    return std::nullopt;
}

std::optional<QString> WorkspaceRowModel::statusMessage() const
{
    switch (availability) {
    case WorkspaceProductAvailability::degraded:
    case WorkspaceProductAvailability::unavailable:
    case WorkspaceProductAvailability::removed:
    case WorkspaceProductAvailability::writeDenied:
        // The row's subtitle is already resolved by rowModelFromProduct, so the message is the
        // project's own subtitle if it has one, and otherwise the generated text.
        if (!subtitle.isEmpty())
            return subtitle;
        break;
    case WorkspaceProductAvailability::ready:
    case WorkspaceProductAvailability::repoPending:
        break;
    }
    return std::nullopt;
}

WorkspaceRowModel WorkspaceRowModel::fromWire(const Workspace &workspace)
{
    return rowModelFromProduct(WorkspaceProduct::fromWire(workspace));
}

WorkspaceRowModel rowModelFromProduct(const WorkspaceProduct &product)
{
    WorkspaceRowModel row;
    row.id = product.id;
    row.displayName = product.displayName;
    row.subtitle =
        WorkspaceAvailabilityCopy::subtitle(product.availability, product.subtitle, product.counts.activeSessions,
                                            product.counts.totalSessions, false, product.repoAttached);
    row.availability = product.availability;
    // Follows the signal rather than statusKind(), so a signal sent by the control plane decides
    // even where availability alone would suggest another kind.
    row.statusKind = statusKindFromListSignal(product.listSignal);

    // Collected in speaking order: running state, subtitle, availability title, repository, then
    // URL.
    QStringList spoken;
    if (product.counts.activeSessions > 0)
        spoken << u"Running"_s;
    spoken << row.subtitle << WorkspaceAvailabilityCopy::title(product.availability, product.repoAttached);
    if (product.repoFullName)
        spoken << *product.repoFullName;
    if (product.hosting) {
        if (const auto url = product.hosting->primaryURLString())
            spoken << *url;
    }
    // An empty string compares equal to a null one, so this also drops an empty repository name
    // before the parts are joined.
    spoken.removeAll(QString());
    row.accessibilityValue = spokenSummary(spoken);

    if (product.hosting) {
        row.hostingURLString = product.hosting->primaryURLString();
        // hasURL() is true exactly when the URL string above is present, so the two are set
        // together and the generic "URL" label never reaches a row.
        if (product.hosting->hasURL())
            row.hostingDisplayLabel = product.hosting->displayLabel();
    }
    row.repoFullName = product.repoFullName;
    row.repoAttached = product.repoAttached;
    row.updatedAt = product.updatedAt;
    row.activeSessions = product.counts.activeSessions;
    row.totalSessions = product.counts.totalSessions;
    return row;
}

WorkspaceDetailModel WorkspaceDetailModel::fromProduct(const WorkspaceProduct &product)
{
    // Filled by position, so the order must match the struct. The counts are passed whole because
    // the row keeps only the active and total sessions.
    return {rowModelFromProduct(product), product.counts, product.createdAt,
            product.availability == WorkspaceProductAvailability::removed, product.hosting};
}

WorkspaceDetailModel WorkspaceDetailModel::fromWire(const Workspace &workspace)
{
    return fromProduct(WorkspaceProduct::fromWire(workspace));
}

} // namespace vexlor
