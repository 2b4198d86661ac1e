#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlor {

namespace detail {

// Memory the system hands out zeroed (calloc), left as it is for elements made without a value: a
// table of millions of empty slots is then not written whole when it is made, its pages come
// zeroed as they are first touched.
template <class T> struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U> ZeroedAllocator(const ZeroedAllocator<U> &) noexcept {}
    T *allocate(std::size_t count)
    {
        if (void *memory = std::calloc(count, sizeof(T)))
            return static_cast<T *>(memory);
        throw std::bad_alloc();
    }
    void deallocate(T *memory, std::size_t) noexcept { std::free(memory); }
    template <class U> void construct(U *) noexcept {}
    template <class U, class... Arguments> void construct(U *at, Arguments &&...arguments)
    {
        ::new (static_cast<void *>(at)) U(std::forward<Arguments>(arguments)...);
    }
    bool operator==(const ZeroedAllocator &) const = default;
};

} // namespace detail

// The ids of the events a store has taken in, to drop an event that arrives again: live and then
// in a replay page, twice across a reconnect, or long after. An id is known exactly, unit for
// unit; the durable sequence number plays no part, so a live copy without one and a replayed copy
// with one are the same event.
//
// A conversation keeps every id for its life, so the set is kept compact: the ids are stored one
// after another as UTF-8 in one buffer (ids are short ASCII texts), found through an open-addressing
// table of 32-bit positions. Each id costs its length plus 12 to 20 bytes (more while a buffer
// grows), against some eighty for a QSet<QString> entry. The set remembers the order ids came in,
// so it can be cut down to the newest ones.
//
// The table grows a little at a time: a larger one takes over at once for the ids that come, and
// each insert moves a few of the ids the smaller one holds into it, so no insert of a flood of
// events ever rebuilds a table of a million ids in one go (some 150 ms on the window's thread).
class EventIdSet {
public:
    // Records the id; false when it was there already.
    bool insert(QStringView id);
    bool contains(QStringView id) const;
    qsizetype size() const { return qsizetype(m_ends.size()); }
    bool isEmpty() const { return m_ends.empty(); }
    // Keeps only the `count` ids that came in last.
    void keepNewest(qsizetype count);
    // The bytes the set holds on the heap (its buffer, positions and table), for the memory check.
    std::size_t heapBytes() const;

private:
    // An id's bytes: UTF-8, except that a lone surrogate is written as its own three bytes (as
    // UTF-8 writes any other unit of the basic plane), so distinct ids never share a form.
    static void encode(QStringView id, std::string &out);
    static std::uint64_t hashOf(std::string_view bytes) noexcept;
    std::string_view idAt(std::size_t index) const noexcept;
    // 0 for an empty slot, else the id's index + 1.
    using Slots = std::vector<std::uint32_t, detail::ZeroedAllocator<std::uint32_t>>;
    // The slot of `slots` (by default the table's) holding `bytes`, or the empty slot where it
    // would go.
    static std::size_t slotOf(const Slots &slots, std::string_view bytes, std::uint64_t hash,
                              const EventIdSet &set) noexcept;
    std::size_t slotOf(std::string_view bytes, std::uint64_t hash) const noexcept;
    // Whether `bytes` is held (in either table while the table grows).
    bool holds(std::string_view bytes, std::uint64_t hash) const noexcept;
    void rebuildTable(std::size_t slotCount);
    // Moves up to `count` ids of the smaller table into the larger one.
    void moveOver(std::size_t count);

    std::string m_bytes;               // every id's bytes, oldest first
    std::vector<std::uint32_t> m_ends; // where each id's bytes end in m_bytes
    Slots m_slots;
    // While the table grows: the smaller table, which still finds the ids it held, and how many of
    // those (the oldest) are in m_slots already.
    Slots m_smaller;
    std::size_t m_movedOver = 0;
    std::size_t m_smallerHolds = 0;
    mutable std::string m_scratch; // the bytes of the id being looked up
};

} // namespace vexlor
