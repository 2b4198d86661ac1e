#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace vexlor {

// A sorted map kept in a deque: the members of std::map an ordered index of a conversation uses,
// at the memory of its entries and little more. A map's node is an allocation of its own, three
// pointers and its colour on top of the entry, each outliving the short-lived allocations made
// around it; a vector's growth lets go of its whole old buffer at every doubling, a hole the heap
// keeps. A deque grows a block of a few entries at a time and moves none of them.
// Meant for keys that mostly come in their order: one that comes after every other is added at
// the end, one that lands before others moves those after it. Inserting or erasing invalidates
// iterators and references, unlike a map: no caller holds one across a change.
//
// It is a deque (std::erase_if and the algorithms take it as one) whose members that would break
// the order are hidden behind those of a map.
template <class Key, class T> class SortedDequeMap : public std::deque<std::pair<Key, T>> {
    using Base = std::deque<std::pair<Key, T>>;

public:
    using key_type = Key;
    using mapped_type = T;
    using value_type = std::pair<Key, T>;
    using iterator = typename Base::iterator;
    using const_iterator = typename Base::const_iterator;

    // What `extract` takes out: put back with `insert`, with its key changed or not.
    class node_type {
    public:
        node_type() = default;
        explicit operator bool() const { return m_value.has_value(); }
        bool empty() const { return !m_value; }
        Key &key() { return m_value->first; }
        T &mapped() { return m_value->second; }

    private:
        friend class SortedDequeMap;
        explicit node_type(value_type &&value) : m_value(std::move(value)) {}
        std::optional<value_type> m_value;
    };

    iterator lower_bound(const Key &key) { return std::lower_bound(this->begin(), this->end(), key, Less{}); }
    const_iterator lower_bound(const Key &key) const
    {
        return std::lower_bound(this->begin(), this->end(), key, Less{});
    }
    iterator upper_bound(const Key &key) { return std::upper_bound(this->begin(), this->end(), key, Less{}); }
    const_iterator upper_bound(const Key &key) const
    {
        return std::upper_bound(this->begin(), this->end(), key, Less{});
    }
    iterator find(const Key &key)
    {
        const iterator at = lower_bound(key);
        return at != this->end() && !(key < at->first) ? at : this->end();
    }
    const_iterator find(const Key &key) const
    {
        const const_iterator at = lower_bound(key);
        return at != this->end() && !(key < at->first) ? at : this->end();
    }
    bool contains(const Key &key) const { return find(key) != this->end(); }
    size_t count(const Key &key) const { return contains(key) ? 1 : 0; }
    T &at(const Key &key)
    {
        const iterator it = find(key);
        if (it == this->end())
            throw std::out_of_range("SortedDequeMap::at");
        return it->second;
    }
    const T &at(const Key &key) const
    {
        const const_iterator it = find(key);
        if (it == this->end())
            throw std::out_of_range("SortedDequeMap::at");
        return it->second;
    }

    // As std::map's: nothing changes when the key is there already.
    template <class... Args> std::pair<iterator, bool> emplace(const Key &key, Args &&...args)
    {
        const iterator at = placeFor(key);
        if (at != this->end() && !(key < at->first))
            return {at, false};
        return {Base::emplace(at, std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<Args>(args)...)),
                true};
    }
    std::pair<iterator, bool> insert(value_type value)
    {
        const iterator at = placeFor(value.first);
        if (at != this->end() && !(value.first < at->first))
            return {at, false};
        return {Base::insert(at, std::move(value)), true};
    }
    void insert(node_type &&node)
    {
        if (node.m_value)
            insert(std::move(*std::exchange(node.m_value, std::nullopt)));
    }

    node_type extract(const Key &key)
    {
        const iterator it = find(key);
        if (it == this->end())
            return {};
        node_type node(std::move(*it));
        Base::erase(it);
        return node;
    }
    size_t erase(const Key &key)
    {
        const iterator it = find(key);
        if (it == this->end())
            return 0;
        Base::erase(it);
        return 1;
    }
    iterator erase(const_iterator it) { return Base::erase(it); }

private:
    struct Less {
        bool operator()(const value_type &value, const Key &key) const { return value.first < key; }
        bool operator()(const Key &key, const value_type &value) const { return key < value.first; }
    };
    // Where `key` goes: at the end without a search when it comes after every key.
    iterator placeFor(const Key &key)
    {
        if (this->empty() || this->back().first < key)
            return this->end();
        return lower_bound(key);
    }

    // The deque's own ways to add and take out, which know no order, are not this map's.
    using Base::assign;
    using Base::emplace_back;
    using Base::emplace_front;
    using Base::push_back;
    using Base::push_front;
    using Base::resize;
};

// A sorted set kept in a deque, as `SortedDequeMap` keeps a map.
template <class Key> class SortedDequeSet : public std::deque<Key> {
    using Base = std::deque<Key>;

public:
    using key_type = Key;
    using value_type = Key;
    using iterator = typename Base::iterator;
    using const_iterator = typename Base::const_iterator;

    SortedDequeSet() = default;
    // From a sorted range without repeats (another set's).
    template <class It> SortedDequeSet(It first, It last) : Base(first, last) {}

    // As a set's, every iterator is a const one: a key changed in place would break the order.
    const_iterator begin() const { return Base::cbegin(); }
    const_iterator end() const { return Base::cend(); }
    auto rbegin() const { return Base::crbegin(); }
    auto rend() const { return Base::crend(); }

    const_iterator lower_bound(const Key &key) const { return std::lower_bound(this->begin(), this->end(), key); }
    const_iterator upper_bound(const Key &key) const { return std::upper_bound(this->begin(), this->end(), key); }
    const_iterator find(const Key &key) const
    {
        const const_iterator at = lower_bound(key);
        return at != this->end() && !(key < *at) ? at : this->end();
    }
    bool contains(const Key &key) const { return find(key) != this->end(); }
    size_t count(const Key &key) const { return contains(key) ? 1 : 0; }

    std::pair<const_iterator, bool> insert(const Key &key)
    {
        if (this->empty() || this->back() < key) {
            Base::push_back(key);
            return {std::prev(this->cend()), true};
        }
        const const_iterator at = lower_bound(key);
        if (!(key < *at))
            return {at, false};
        return {Base::insert(at, key), true};
    }
    size_t erase(const Key &key)
    {
        const const_iterator it = find(key);
        if (it == this->end())
            return 0;
        Base::erase(it);
        return 1;
    }
    const_iterator erase(const_iterator it) { return Base::erase(it); }

private:
    using Base::assign;
    using Base::emplace;
    using Base::emplace_back;
    using Base::emplace_front;
    using Base::push_back;
    using Base::push_front;
    using Base::resize;
};

} // namespace vexlor
