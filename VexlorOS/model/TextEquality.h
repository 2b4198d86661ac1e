#pragma once

// Equality of wire texts: two texts are equal when they are canonically equivalent Unicode, so
// "é" sent as one character equals "e" followed by a combining acute accent. Records, free-form
// values and the keys of their maps compare texts this way; the texts themselves are kept exactly
// as received (nothing is normalised when decoding), so what is read is written back unchanged.
//
// Nearly every comparison is between identical texts or ASCII ones (ids, timestamps, raw values),
// which cost no more than an exact comparison: only two texts that differ and are not both ASCII
// are brought to their canonical decomposition.

#include <QString>
#include <QStringView>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexlor {

namespace detail {
// The slow half of textEqual, for two texts that differ code unit for code unit.
bool canonicallyEquivalent(QStringView a, QStringView b);
// The canonical decomposition of a text with non-ASCII characters; the text itself otherwise.
QString canonicalForm(const QString &text);
} // namespace detail

inline bool textEqual(QStringView a, QStringView b)
{
    // QStringView's == compares the lengths first and then the units.
    return a == b || detail::canonicallyEquivalent(a, b);
}

// Maps with text keys (std::map<QString, V>, JSONObject): the same number of entries, and for every
// key of one the other holds an equivalent key with an equal value. Both iterate in key order, so
// maps whose keys are equal unit for unit compare in one pass; only when a key differs are the
// keys brought to their canonical form and matched up.
template <class Map, class ValueEqual> bool textKeyedMapsEqual(const Map &a, const Map &b, ValueEqual valueEqual)
{
    if (a.size() != b.size())
        return false;
    auto left = a.begin();
    auto right = b.begin();
    for (; left != a.end(); ++left, ++right) {
        if (QStringView(left->first) != QStringView(right->first))
            break;
        if (!valueEqual(left->second, right->second))
            return false;
    }
    if (left == a.end())
        return true;
    // Some key differs: match the rest by canonical form. Two keys of one map that are equivalent
    // to each other are matched in their (exact) key order.
    using Value = std::remove_cvref_t<decltype(left->second)>;
    using Member = std::pair<QString, const Value *>;
    const auto canonical = [](auto from, auto to) {
        std::vector<Member> members;
        for (; from != to; ++from)
            members.emplace_back(detail::canonicalForm(from->first), &from->second);
        std::stable_sort(members.begin(), members.end(),
                         [](const Member &x, const Member &y) { return x.first < y.first; });
        return members;
    };
    const std::vector<Member> rest = canonical(left, a.end());
    const std::vector<Member> others = canonical(right, b.end());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i].first != others[i].first || !valueEqual(*rest[i].second, *others[i].second))
            return false;
    }
    return true;
}

} // namespace vexlor
