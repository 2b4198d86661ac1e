#pragma once

#include "VexlorOS/navigation/DeepLinkTarget.h"

#include <QString>
#include <QUrl>

#include <map>

namespace vexlor {

// Turns any link that reaches the application (its own scheme or https: the window's URL-open
// event, the launch argument, a notification, the account and GitHub browser callbacks) into one
// DeepLinkTarget. It never fails: a link it cannot use becomes `Unavailable`.
//
// Ids taken from a link (session, subagent, project) end up in routes and in request paths, so a
// link whose id is ".", "..", or holds a "/" or a control character is `Unavailable` too. An id
// written as an empty query item ("workspaceId=") names nothing: an optional one is left out and
// the target opens without it, a required one is missing and the link is `Unavailable`.
class DeepLinkRouter {
public:
    using QueryMap = std::map<QString, QString>;

    explicit DeepLinkRouter(QString scheme) : m_scheme(std::move(scheme)) {}

    const QString &scheme() const { return m_scheme; }

    DeepLinkTarget parse(const QUrl &url) const;

    // A GitHub App callback; the camel-case name wins over the snake-case one.
    static DeepLinkTarget readAddRepoCallbackQuery(const QueryMap &query);

    // The query items that carry a value, percent-decoded, in order; an item without "=" has none.
    // A repeated name keeps its first value.
    static QueryMap queryMap(const QUrl &url);

    // Whether `id` may become a route field or a request path segment.
    static bool isUsableId(const QString &id);

private:
    QString m_scheme;
};

} // namespace vexlor
