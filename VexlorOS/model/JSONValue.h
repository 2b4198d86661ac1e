#pragma once

#include "VexlorOS/model/TextEquality.h"

#include <QString>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vexlor {

class JSONValue;

namespace detail {
// The frozen form of one decoded free-form object (JSONArena.h): one block holding its values in
// a compact tape and its text as UTF-8, shared by every copy.
struct JSONArena;
void retainArena(const JSONArena *arena) noexcept;
void releaseArena(const JSONArena *arena) noexcept;
const std::vector<std::pair<QString, JSONValue>> &thawedMembers(const JSONArena &arena);

// An owning reference to a frozen object; copies share it.
class JSONArenaRef {
public:
    JSONArenaRef() = default;
    explicit JSONArenaRef(const JSONArena *adopted) noexcept : m_arena(adopted) {}
    JSONArenaRef(const JSONArenaRef &other) noexcept : m_arena(other.m_arena)
    {
        if (m_arena)
            retainArena(m_arena);
    }
    JSONArenaRef(JSONArenaRef &&other) noexcept : m_arena(std::exchange(other.m_arena, nullptr)) {}
    JSONArenaRef &operator=(JSONArenaRef other) noexcept
    {
        std::swap(m_arena, other.m_arena);
        return *this;
    }
    ~JSONArenaRef()
    {
        if (m_arena)
            releaseArena(m_arena);
    }
    const JSONArena *get() const noexcept { return m_arena; }
    explicit operator bool() const noexcept { return m_arena != nullptr; }
    void swap(JSONArenaRef &other) noexcept { std::swap(m_arena, other.m_arena); }

private:
    const JSONArena *m_arena = nullptr;
};
} // namespace detail

// A free-form JSON object with the interface of a std::map<QString, JSONValue>: members are kept
// sorted by key, so iteration (and therefore encoding) is in key order and equality ignores the
// order in which members were received.
//
// The members live in one sorted vector rather than one tree node each: a decoded page holds
// thousands of small objects, and one allocation per object instead of one per member is most of
// the cost of reading them. Unlike std::map, adding or erasing a member invalidates iterators and
// references to other members.
//
// A decoded object is frozen: it keeps the parsed members in one shared block (a compact tape and
// the UTF-8 text, one allocation for the whole object however deep) and makes the member list of
// QStrings and values only when it is first read, once for all copies. Copying a frozen object
// shares the block. The first change through a non-const member makes the object an ordinary
// owned one (copy on write); references taken from it before that change no longer belong to it.
class JSONObject {
public:
    using key_type = QString;
    using mapped_type = JSONValue;
    using value_type = std::pair<QString, JSONValue>;
    using container_type = std::vector<value_type>;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = value_type &;
    using const_reference = const value_type &;
    using iterator = container_type::iterator;
    using const_iterator = container_type::const_iterator;

    JSONObject() = default;
    // As std::map: of several members with one key, the first is kept.
    JSONObject(std::initializer_list<value_type> members);
    template <class InputIt> JSONObject(InputIt first, InputIt last);

    // Takes members in any order; of several with one key the LAST is kept, as a JSON reader does.
    static JSONObject fromMembers(container_type members);

    // Reading a frozen object may make its member list (see above), so these may allocate.
    size_type size() const;
    bool empty() const noexcept;
    void clear() noexcept;
    void reserve(size_type count);

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    const_iterator cbegin() const;
    const_iterator cend() const;

    iterator lower_bound(const QString &key);
    const_iterator lower_bound(const QString &key) const;
    iterator find(const QString &key);
    const_iterator find(const QString &key) const;
    bool contains(const QString &key) const;
    size_type count(const QString &key) const;

    JSONValue &at(const QString &key);
    const JSONValue &at(const QString &key) const;
    JSONValue &operator[](const QString &key);
    JSONValue &operator[](QString &&key);

    template <class V> std::pair<iterator, bool> insert_or_assign(const QString &key, V &&value);
    template <class V> std::pair<iterator, bool> insert_or_assign(QString &&key, V &&value);
    template <class... Args> std::pair<iterator, bool> try_emplace(const QString &key, Args &&...args);
    template <class... Args> std::pair<iterator, bool> try_emplace(QString &&key, Args &&...args);
    template <class K, class V> std::pair<iterator, bool> emplace(K &&key, V &&value);
    std::pair<iterator, bool> insert(const value_type &member);
    std::pair<iterator, bool> insert(value_type &&member);
    template <class InputIt> void insert(InputIt first, InputIt last);

    iterator erase(const_iterator position);
    iterator erase(const_iterator first, const_iterator last);
    size_type erase(const QString &key);

    void swap(JSONObject &other) noexcept;

    bool operator==(const JSONObject &other) const;

    // Whether this object still shares its decoded block (nothing has been changed through it).
    bool isFrozen() const noexcept { return bool(m_arena); }
    // A frozen object over `arena`, which the object adopts. Used by the decoder.
    static JSONObject frozen(const detail::JSONArena *arena) noexcept;

private:
    template <class K, class... Args> std::pair<iterator, bool> tryEmplaceKey(K &&key, Args &&...args);
    // The members to read: this object's own, or the shared ones of its frozen block.
    const container_type &members() const { return m_arena ? frozenMembers() : m_members; }
    const container_type &frozenMembers() const;
    // Makes the object its own before a change.
    void detach()
    {
        if (m_arena)
            thaw();
    }
    void thaw();
    // Puts members in key order; of several with one key the last is kept.
    static void orderMembers(container_type &list);
    friend const container_type &detail::thawedMembers(const detail::JSONArena &arena);

    container_type m_members; // sorted by key, keys unique; empty while frozen
    detail::JSONArenaRef m_arena;
};

using JSONArray = std::vector<JSONValue>;

// One free-form JSON value: event data, transcript metadata, error details, tool arguments.
// Numbers are always doubles; integral values are written back as integers (see JSONWriter).
class JSONValue {
public:
    enum class Kind { String, Number, Bool, Object, Array, Null };

    JSONValue() = default; // null
    JSONValue(std::nullptr_t) {}
    JSONValue(QString text) : m_value(std::move(text)) {}
    JSONValue(const char16_t *text) : m_value(QString::fromUtf16(text)) {}
    JSONValue(const char *) = delete; // would silently become a bool; use u"…"_s
    JSONValue(double number) : m_value(number) {}
    JSONValue(int number) : m_value(double(number)) {}
    JSONValue(qint64 number) : m_value(double(number)) {}
    JSONValue(bool flag) : m_value(flag) {}
    JSONValue(JSONObject object) : m_value(std::move(object)) {}
    JSONValue(JSONArray array) : m_value(std::move(array)) {}

    Kind kind() const noexcept { return static_cast<Kind>(m_value.index()); }
    bool isNull() const noexcept { return kind() == Kind::Null; }
    bool isString() const noexcept { return kind() == Kind::String; }
    bool isNumber() const noexcept { return kind() == Kind::Number; }
    bool isBool() const noexcept { return kind() == Kind::Bool; }
    bool isObject() const noexcept { return kind() == Kind::Object; }
    bool isArray() const noexcept { return kind() == Kind::Array; }

    // Typed views: nullptr when the value is of another kind.
    const QString *asString() const noexcept { return std::get_if<QString>(&m_value); }
    const double *asNumber() const noexcept { return std::get_if<double>(&m_value); }
    const bool *asBool() const noexcept { return std::get_if<bool>(&m_value); }
    const JSONObject *asObject() const noexcept { return std::get_if<JSONObject>(&m_value); }
    const JSONArray *asArray() const noexcept { return std::get_if<JSONArray>(&m_value); }
    JSONObject *asObject() noexcept { return std::get_if<JSONObject>(&m_value); }
    JSONArray *asArray() noexcept { return std::get_if<JSONArray>(&m_value); }

    // Same kind and equal payloads: texts by canonical equivalence (TextEquality.h), numbers as
    // IEEE doubles (0.0 == -0.0, NaN != NaN).
    bool operator==(const JSONValue &other) const;

private:
    // Index order matches Kind.
    std::variant<QString, double, bool, JSONObject, JSONArray, std::monostate> m_value{std::monostate{}};
};

// ---- JSONObject, now that JSONValue is complete ----

namespace detail {
// The order of QString's operator< (UTF-16 code units, then length), inline: a decoded object
// compares its keys once each to put them in order.
inline std::u16string_view keyView(const QString &key) noexcept
{
    return {reinterpret_cast<const char16_t *>(key.constData()), size_t(key.size())};
}
inline bool keyLess(const QString &a, const QString &b) noexcept
{
    return keyView(a) < keyView(b);
}
inline bool keyEqual(const QString &a, const QString &b) noexcept
{
    return keyView(a) == keyView(b);
}

struct JSONMemberKeyLess {
    bool operator()(const JSONObject::value_type &member, const QString &key) const
    {
        return keyLess(member.first, key);
    }
};
} // namespace detail

inline JSONObject JSONObject::frozen(const detail::JSONArena *arena) noexcept
{
    JSONObject object;
    object.m_arena = detail::JSONArenaRef(arena);
    return object;
}
inline JSONObject::size_type JSONObject::size() const
{
    return members().size();
}
inline bool JSONObject::empty() const noexcept
{
    // A frozen object is never empty: an empty one is decoded as a plain empty object.
    return !m_arena && m_members.empty();
}
inline void JSONObject::clear() noexcept
{
    m_arena = detail::JSONArenaRef();
    m_members.clear();
}
inline void JSONObject::reserve(size_type count)
{
    detach();
    m_members.reserve(count);
}
inline JSONObject::iterator JSONObject::begin()
{
    detach();
    return m_members.begin();
}
inline JSONObject::iterator JSONObject::end()
{
    detach();
    return m_members.end();
}
inline JSONObject::const_iterator JSONObject::begin() const
{
    return members().begin();
}
inline JSONObject::const_iterator JSONObject::end() const
{
    return members().end();
}
inline JSONObject::const_iterator JSONObject::cbegin() const
{
    return members().cbegin();
}
inline JSONObject::const_iterator JSONObject::cend() const
{
    return members().cend();
}
inline bool JSONObject::contains(const QString &key) const
{
    return find(key) != end();
}
inline JSONObject::size_type JSONObject::count(const QString &key) const
{
    return contains(key) ? 1 : 0;
}
// An iterator may have been taken from the shared members of a frozen object: it is carried over
// to the object's own members by its position.
inline JSONObject::iterator JSONObject::erase(const_iterator position)
{
    return erase(position, std::next(position));
}
inline JSONObject::iterator JSONObject::erase(const_iterator first, const_iterator last)
{
    const auto from = first - members().begin();
    const auto to = last - members().begin();
    detach();
    return m_members.erase(m_members.begin() + from, m_members.begin() + to);
}
inline void JSONObject::swap(JSONObject &other) noexcept
{
    m_members.swap(other.m_members);
    m_arena.swap(other.m_arena);
}

inline JSONObject::JSONObject(std::initializer_list<value_type> members) : JSONObject(members.begin(), members.end()) {}

template <class InputIt> JSONObject::JSONObject(InputIt first, InputIt last)
{
    insert(first, last);
}

inline JSONObject JSONObject::fromMembers(container_type members)
{
    JSONObject object;
    object.m_members = std::move(members);
    orderMembers(object.m_members);
    return object;
}

inline void JSONObject::orderMembers(container_type &list)
{
    // Wire objects are mostly small and often already in key order: check before sorting.
    const size_type count = list.size();
    bool ordered = true;
    for (size_type i = 1; i < count; ++i) {
        if (!detail::keyLess(list[i - 1].first, list[i].first)) {
            ordered = false;
            break;
        }
    }
    if (ordered)
        return;
    // Sorts positions rather than members (stable, so repeated keys keep their arrival order),
    // then moves each member once into its place. Small objects sort on the stack.
    constexpr size_type smallCount = 32;
    size_type smallOrder[smallCount];
    std::vector<size_type> largeOrder;
    size_type *order = smallOrder;
    if (count > smallCount) {
        largeOrder.resize(count);
        order = largeOrder.data();
    }
    for (size_type i = 0; i < count; ++i)
        order[i] = i;
    const auto before = [&](size_type a, size_type b) { return detail::keyLess(list[a].first, list[b].first); };
    if (count <= smallCount) {
        for (size_type i = 1; i < count; ++i) {
            const size_type at = order[i];
            size_type j = i;
            for (; j > 0 && before(at, order[j - 1]); --j)
                order[j] = order[j - 1];
            order[j] = at;
        }
    } else {
        std::stable_sort(order, order + count, before);
    }
    container_type sorted;
    sorted.reserve(count);
    for (size_type i = 0; i < count; ++i) {
        // Of a run of equal keys, the last to arrive wins.
        if (i + 1 < count && detail::keyEqual(list[order[i]].first, list[order[i + 1]].first))
            continue;
        sorted.push_back(std::move(list[order[i]]));
    }
    list = std::move(sorted);
}

inline JSONObject::iterator JSONObject::lower_bound(const QString &key)
{
    detach();
    return std::lower_bound(m_members.begin(), m_members.end(), key, detail::JSONMemberKeyLess{});
}

inline JSONObject::const_iterator JSONObject::lower_bound(const QString &key) const
{
    const auto &list = members();
    return std::lower_bound(list.begin(), list.end(), key, detail::JSONMemberKeyLess{});
}

inline JSONObject::iterator JSONObject::find(const QString &key)
{
    auto it = lower_bound(key);
    return it != m_members.end() && detail::keyEqual(it->first, key) ? it : m_members.end();
}

inline JSONObject::const_iterator JSONObject::find(const QString &key) const
{
    const auto &list = members();
    auto it = lower_bound(key);
    return it != list.end() && detail::keyEqual(it->first, key) ? it : list.end();
}

inline JSONValue &JSONObject::at(const QString &key)
{
    auto it = find(key);
    if (it == end())
        throw std::out_of_range("JSONObject::at: no such key");
    return it->second;
}

inline const JSONValue &JSONObject::at(const QString &key) const
{
    auto it = find(key);
    if (it == end())
        throw std::out_of_range("JSONObject::at: no such key");
    return it->second;
}

template <class K, class... Args>
std::pair<JSONObject::iterator, bool> JSONObject::tryEmplaceKey(K &&key, Args &&...args)
{
    auto it = lower_bound(key);
    if (it != m_members.end() && detail::keyEqual(it->first, key))
        return {it, false};
    it = m_members.emplace(it, std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                           std::forward_as_tuple(std::forward<Args>(args)...));
    return {it, true};
}

inline JSONValue &JSONObject::operator[](const QString &key)
{
    return tryEmplaceKey(key).first->second;
}
inline JSONValue &JSONObject::operator[](QString &&key)
{
    return tryEmplaceKey(std::move(key)).first->second;
}

template <class V> std::pair<JSONObject::iterator, bool> JSONObject::insert_or_assign(const QString &key, V &&value)
{
    auto result = tryEmplaceKey(key, std::forward<V>(value));
    if (!result.second)
        result.first->second = std::forward<V>(value);
    return result;
}

template <class V> std::pair<JSONObject::iterator, bool> JSONObject::insert_or_assign(QString &&key, V &&value)
{
    auto it = lower_bound(key);
    if (it != m_members.end() && detail::keyEqual(it->first, key)) {
        it->second = std::forward<V>(value);
        return {it, false};
    }
    it = m_members.emplace(it, std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                           std::forward_as_tuple(std::forward<V>(value)));
    return {it, true};
}

template <class... Args>
std::pair<JSONObject::iterator, bool> JSONObject::try_emplace(const QString &key, Args &&...args)
{
    return tryEmplaceKey(key, std::forward<Args>(args)...);
}

template <class... Args> std::pair<JSONObject::iterator, bool> JSONObject::try_emplace(QString &&key, Args &&...args)
{
    return tryEmplaceKey(std::move(key), std::forward<Args>(args)...);
}

template <class K, class V> std::pair<JSONObject::iterator, bool> JSONObject::emplace(K &&key, V &&value)
{
    // As std::map::emplace: an existing member is left alone.
    return tryEmplaceKey(QString(std::forward<K>(key)), std::forward<V>(value));
}

inline std::pair<JSONObject::iterator, bool> JSONObject::insert(const value_type &member)
{
    return tryEmplaceKey(member.first, member.second);
}

inline std::pair<JSONObject::iterator, bool> JSONObject::insert(value_type &&member)
{
    return tryEmplaceKey(std::move(member.first), std::move(member.second));
}

template <class InputIt> void JSONObject::insert(InputIt first, InputIt last)
{
    for (; first != last; ++first)
        insert(*first);
}

inline JSONObject::size_type JSONObject::erase(const QString &key)
{
    detach();
    auto it = find(key);
    if (it == end())
        return 0;
    m_members.erase(it);
    return 1;
}

inline bool JSONObject::operator==(const JSONObject &other) const
{
    // A decoded block holds no NaN, so a block always equals itself.
    if (m_arena && m_arena.get() == other.m_arena.get())
        return true;
    return textKeyedMapsEqual(members(), other.members(),
                              [](const JSONValue &a, const JSONValue &b) { return a == b; });
}

inline bool JSONValue::operator==(const JSONValue &other) const
{
    if (m_value.index() != other.m_value.index())
        return false;
    switch (kind()) {
    case Kind::String:
        return textEqual(*asString(), *other.asString());
    case Kind::Number:
        return *asNumber() == *other.asNumber();
    case Kind::Bool:
        return *asBool() == *other.asBool();
    case Kind::Object:
        return *asObject() == *other.asObject();
    case Kind::Array:
        return *asArray() == *other.asArray();
    case Kind::Null:
        return true;
    }
    return false;
}

} // namespace vexlor
