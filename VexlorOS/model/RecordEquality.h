#pragma once

// Equality of wire records, field by field in declaration order from the record's field table
// (Fields.h), stopping at the first field that differs. It is what `= default` would do, except
// that texts compare by canonical equivalence (TextEquality.h), also inside optionals, lists and
// the keys and values of maps.

#include "VexlorOS/model/TextEquality.h"

#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace vexlor {

namespace detail {

// Wire values of any other type (numbers, enumerations, records, JSONObject) bring their own ==.
template <class T> bool wireEqual(const T &a, const T &b)
{
    return a == b;
}
inline bool wireEqual(const QString &a, const QString &b)
{
    return textEqual(a, b);
}
template <class T> bool wireEqual(const std::optional<T> &a, const std::optional<T> &b);
template <class T> bool wireEqual(const std::vector<T> &a, const std::vector<T> &b);
template <class V> bool wireEqual(const std::map<QString, V> &a, const std::map<QString, V> &b);

template <class T> bool wireEqual(const std::optional<T> &a, const std::optional<T> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || wireEqual(*a, *b);
}

template <class T> bool wireEqual(const std::vector<T> &a, const std::vector<T> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!wireEqual(a[i], b[i]))
            return false;
    return true;
}

template <class V> bool wireEqual(const std::map<QString, V> &a, const std::map<QString, V> &b)
{
    return textKeyedMapsEqual(a, b, [](const V &x, const V &y) { return wireEqual(x, y); });
}

} // namespace detail

template <class Record> bool recordEqual(const Record &a, const Record &b)
{
    return std::apply(
        [&](const auto &...field) { return (detail::wireEqual(a.*field.member, b.*field.member) && ...); },
        Record::vexlorFields());
}

} // namespace vexlor

// The equality of a record with a field table: `VEXLOR_RECORD_EQUALITY(Session)` in place of
// `bool operator==(const Session &) const = default;`.
#define VEXLOR_RECORD_EQUALITY(Type)                                                                                   \
    bool operator==(const Type &other) const                                                                           \
    {                                                                                                                  \
        return ::vexlor::recordEqual(*this, other);                                                                    \
    }
