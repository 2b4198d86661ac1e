/*
 * Parses a link URL into a DeepLinkTarget, with Unavailable standing for a link that leads
 * nowhere. parse accepts the app's own scheme or https, splits the URL into host, path segments
 * and query map, and tries the host forms before the path forms. Session, subagent and automations
 * targets from either form pass through checked, which rejects unusable ids. GitHub and OAuth
 * callback values are carried as they came, without that check.
 */
#include "VexlorOS/navigation/DeepLinkRouter.h"

#include <QStringList>

#include <vector>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

using QueryMap = DeepLinkRouter::QueryMap;
using T = DeepLinkTarget;

// Keeps an item written as "name=" as an empty string, distinct from nullopt for a missing one;
// idItem drops that distinction for ids.
std::optional<QString> lookup(const QueryMap &query, const QString &name)
{
    const auto found = query.find(name);
    if (found == query.end())
        return std::nullopt;
    return found->second;
}

// An id named by a query item. Written with "=" and nothing after it, it names nothing and counts
// as absent: an optional id left empty opens its target without it, and a required one left empty
// makes the link unavailable, as when it is missing.
std::optional<QString> idItem(const QueryMap &query, const QString &name)
{
    std::optional<QString> value = lookup(query, name);
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

// The order of the list is the priority. Presence decides, not content, so an empty but present
// value also wins.
std::optional<QString> firstOf(std::initializer_list<std::optional<QString>> values)
{
    for (const auto &value : values)
        if (value)
            return value;
    return std::nullopt;
}

// Every id of a target must be usable; an optional project id only when present.
DeepLinkTarget checked(DeepLinkTarget target)
{
    // An absent project id passes, while a present one must be usable. Targets other than the
    // three below are returned unchanged.
    auto usable = [](const std::optional<QString> &id) { return !id || DeepLinkRouter::isUsableId(*id); };
    bool ok = true;
    if (const auto *c = target.as<T::Conversation>())
        ok = DeepLinkRouter::isUsableId(c->sessionId) && usable(c->workspaceId);
    else if (const auto *s = target.as<T::Subagent>())
        ok = DeepLinkRouter::isUsableId(s->sessionId) && DeepLinkRouter::isUsableId(s->subagentId) &&
             usable(s->workspaceId);
    else if (const auto *a = target.as<T::Automations>())
        ok = usable(a->workspaceId);
    return ok ? target : DeepLinkTarget(T::Unavailable{});
}

DeepLinkTarget oauth(const QueryMap &q)
{
    return T::VexlorOAuth{lookup(q, u"state"_s), lookup(q, u"code"_s), lookup(q, u"error"_s)};
}

DeepLinkTarget automations(const QueryMap &q)
{
    return T::Automations{idItem(q, u"workspaceId"_s)};
}

// The host forms "session", "la" and "live-activity": a session, or one of its subagents when the
// link names a subagent id.
DeepLinkTarget sessionRule(const QString &sessionId, const QueryMap &q)
{
    if (sessionId.isEmpty())
        return T::Unavailable{};
    if (const auto subagentId = idItem(q, u"subagentId"_s))
        return T::Subagent{sessionId, *subagentId, idItem(q, u"workspaceId"_s)};
    return T::Conversation{sessionId, idItem(q, u"workspaceId"_s)};
}

// Returns nullopt when the host is not one of these forms, which tells parse to try the path
// instead. That differs from Unavailable, which ends the search with a link that names nothing
// usable.
std::optional<DeepLinkTarget> matchHost(const QString &host, const QStringList &segments, const QueryMap &q)
{
    const std::optional<QString> first = segments.isEmpty() ? std::nullopt : std::optional(segments.first());
    if (host == u"github-callback" || host == u"github")
        return DeepLinkRouter::readAddRepoCallbackQuery(q);
    if (host == u"oauth")
        return oauth(q);
    if (host == u"settings")
        return T::Settings{};
    if (host == u"automations")
        return automations(q);
    if (host == u"key")
        return T::KeyOnboard{};
    // The path segment comes before the query: host "session" with path "/s1" and "sessionId=s2"
    // opens s1. With neither, the empty string makes sessionRule answer Unavailable.
    if (host == u"session")
        return sessionRule(firstOf({first, idItem(q, u"sessionId"_s)}).value_or(QString()), q);
    if (host == u"subagent") {
        // Here the path names the subagent and the query its session: path "/a7" with "session=s1"
        // gives session s1, subagent a7.
        const QString subagentId = firstOf({first, idItem(q, u"subagentId"_s)}).value_or(QString());
        const QString sessionId = firstOf({idItem(q, u"session"_s), idItem(q, u"sessionId"_s)}).value_or(QString());
        if (subagentId.isEmpty() || sessionId.isEmpty())
            return T::Unavailable{};
        return T::Subagent{sessionId, subagentId, idItem(q, u"workspaceId"_s)};
    }
    if (host == u"la" || host == u"live-activity")
        return sessionRule(firstOf({first, idItem(q, u"sessionId"_s), idItem(q, u"session"_s)}).value_or(QString()), q);
    return std::nullopt;
}

DeepLinkTarget matchSegments(const QStringList &segments, const QueryMap &q)
{
    // Needs at least one segment; parse returns before this call when the path has none.
    const QString &first = segments.first();
    const auto workspaceId = idItem(q, u"workspaceId"_s);
    if (first == u"workspaces")
        return T::Workspaces{};
    if (first == u"add-repo" || first == u"github")
        return DeepLinkRouter::readAddRepoCallbackQuery(q);
    if (first == u"oauth" || first == u"oauth-callback")
        return oauth(q);
    if (first == u"settings")
        return T::Settings{};
    if (first == u"key")
        return T::KeyOnboard{};
    if (first == u"automations")
        return automations(q);
    if (first == u"sessions") {
        if (segments.size() < 2)
            return T::Unavailable{};
        // "/sessions/s1/subagents/a2" has four segments and opens subagent a2 of s1. With the last
        // one missing it falls through to the conversation s1.
        if (segments.size() >= 4 && segments[2] == u"subagents")
            return T::Subagent{segments[1], segments[3], workspaceId};
        return T::Conversation{segments[1], workspaceId};
    }
    if (first == u"session") {
        if (segments.size() < 2)
            return T::Unavailable{};
        return T::Conversation{segments[1], workspaceId};
    }
    if (first == u"subagent") {
        if (segments.size() < 2)
            return T::Unavailable{};
        const QString sessionId = firstOf({idItem(q, u"session"_s), idItem(q, u"sessionId"_s)}).value_or(QString());
        if (sessionId.isEmpty())
            return T::Unavailable{};
        return T::Subagent{sessionId, segments[1], workspaceId};
    }
    if (first == u"live-activity" || first == u"la") {
        // Unlike the host form, the query's session id wins over the path.
        std::optional<QString> sessionId = idItem(q, u"sessionId"_s);
        // Segments are never empty, because parse skips empty parts. So "/la/s1" opens s1, and
        // "/la/s1?sessionId=s2" opens s2.
        if (!sessionId && segments.size() >= 2)
            sessionId = segments[1];
        if (!sessionId)
            return T::Unavailable{};
        if (const auto subagentId = idItem(q, u"subagentId"_s))
            return T::Subagent{*sessionId, *subagentId, workspaceId};
        return T::Conversation{*sessionId, workspaceId};
    }
    return T::Unavailable{};
}

} // namespace

bool DeepLinkRouter::isUsableId(const QString &id)
{
    // "." and ".." have a special meaning as path segments, so they cannot serve as ids.
    if (id.isEmpty() || id == u"." || id == u"..")
        return false;
    // A segment cannot contain a slash after the split, but a query value can, decoded from "%2F".
    for (const QChar c : id)
        if (c == u'/' || c.category() == QChar::Other_Control)
            return false;
    return true;
}

DeepLinkRouter::QueryMap DeepLinkRouter::queryMap(const QUrl &url)
{
    QueryMap map;
    // Stays encoded until the items are split, so "state=a%26b" yields the value "a&b" rather than
    // two items. The named string must also outlive the views taken from it below.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QStringView item : QStringView(query).split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        // Skips an item without "=", including the single empty item that an empty query splits
        // into.
        if (equals < 0)
            continue;
        // Only the first "=" separates, so "a=b=c" gives "b=c" for a. Percent decoding leaves "+"
        // as a plus sign, not a space.
        const QString name = QUrl::fromPercentEncoding(item.first(equals).toUtf8());
        const QString value = QUrl::fromPercentEncoding(item.sliced(equals + 1).toUtf8());
        // The first of several items with the same name wins: "id=1&id=2" keeps 1.
        map.try_emplace(name, value);
    }
    return map;
}

DeepLinkTarget DeepLinkRouter::readAddRepoCallbackQuery(const QueryMap &query)
{
    // Each of these two ids and actions is accepted in camel case or snake case, camel case first.
    return T::AddRepo{
        lookup(query, u"state"_s), firstOf({lookup(query, u"installationId"_s), lookup(query, u"installation_id"_s)}),
        firstOf({lookup(query, u"setupAction"_s), lookup(query, u"setup_action"_s)}), lookup(query, u"error"_s)};
}

DeepLinkTarget DeepLinkRouter::parse(const QUrl &url) const
{
    if (!url.isValid())
        return T::Unavailable{};
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty() || (scheme != m_scheme.toLower() && scheme != u"https"))
        return T::Unavailable{};

    const QString host = url.host(QUrl::FullyDecoded).toLower();
    // Dropping empty parts makes doubled and trailing slashes harmless: "/sessions//s1/" gives
    // "sessions" and "s1".
    const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    const QueryMap q = queryMap(url);

    if (auto target = matchHost(host, segments, q))
        return checked(std::move(*target));
    // A link with no path opens the project list, unless its host is "add-repo". That host is
    // tested only here, so with a path the segments decide.
    if (segments.isEmpty())
        return host == u"add-repo" ? readAddRepoCallbackQuery(q) : DeepLinkTarget(T::Workspaces{});
    return checked(matchSegments(segments, q));
}

} // namespace vexlor
