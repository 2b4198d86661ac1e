/*
 * Splits the query while it is still percent-encoded and decodes names and values only afterwards,
 * so an encoded "&" or "=" inside a value cannot break its item apart.
 */
#include "VexlorOS/projects/CallbackQuery.h"

namespace vexlor::CallbackQuery {

std::vector<std::pair<QString, std::optional<QString>>> encodedItems(const QUrl &url)
{
    std::vector<std::pair<QString, std::optional<QString>>> items;
    if (!url.isValid())
        return items;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &item : query.split(u'&', Qt::SkipEmptyParts)) {
        // Only the first "=" separates: "state=a=b" gives the value "a=b", and "state=" an empty
        // value rather than none.
        const qsizetype equals = item.indexOf(u'=');
        if (equals < 0)
            items.emplace_back(item, std::nullopt);
        else
            items.emplace_back(item.left(equals), item.mid(equals + 1));
    }
    return items;
}

std::map<QString, QString> values(const QUrl &url)
{
    // Names are compared after decoding.
    std::map<QString, QString> decoded;
    for (const auto &[name, value] : encodedItems(url))
        if (value)
            decoded.try_emplace(QUrl::fromPercentEncoding(name.toUtf8()), QUrl::fromPercentEncoding(value->toUtf8()));
    return decoded;
}

std::optional<QString> valueOf(const std::map<QString, QString> &values, const QString &name)
{
    const auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
}

} // namespace vexlor::CallbackQuery
