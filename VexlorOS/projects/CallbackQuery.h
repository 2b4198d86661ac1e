#pragma once

#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace vexlor::CallbackQuery {

// The query items of a browser callback URL in their percent-encoded form and in order: a name and
// its value, or no value for an item without "=". Nothing for a URL that is not valid.
std::vector<std::pair<QString, std::optional<QString>>> encodedItems(const QUrl &url);

// The decoded items that carry a value; of a repeated name the first counts. One rule for every
// callback reader, so a link that repeats a name reads the same everywhere.
std::map<QString, QString> values(const QUrl &url);

// The value under `name`, if any.
std::optional<QString> valueOf(const std::map<QString, QString> &values, const QString &name);

} // namespace vexlor::CallbackQuery
