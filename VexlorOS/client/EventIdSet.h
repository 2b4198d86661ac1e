#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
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
// after another as UTF-8 in blocks of bytes (ids are short ASCII texts), found through an
// open-addressing table of 32-bit positions. Each id costs its length plus 12 to 20 bytes, against
// some eighty for a QSet<QString> entry. The set remembers the order ids came in, so it can be cut
// down to the newest ones.
//
// Nothing it holds is ever copied to grow: the bytes go to blocks of their own (each up to 1 MiB,
// placed at a multiple of that in the positions), the positions to a deque. And the table grows a
// little at a time: a larger one takes over at once for the ids that come, and each insert moves
// over the ids of a few slots of the smaller one, in the order of its slots (so the larger one is
// written a page after another), so no insert of a flood of events ever copies or rebuilds the
// millions of ids held in one go (some 150 ms on the window's thread).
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
    // Moves the ids of up to `count` slots of the smaller table into the larger one.
    void moveOver(std::size_t count);

    // The bytes of every id, oldest first, in blocks: block `i` holds the positions from
    // i * blockSpan on (an id longer than that has a block of its own, spanning as many). An id
    // that does not fit in what is left of the last block begins the next one.
    static constexpr std::size_t blockSpan = std::size_t(1) << 20;
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
    };
    std::vector<Block> m_blocks;
    // For each span of blocks, the block holding it and where that block begins in the positions.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_spans;
    std::uint32_t m_written = 0;      // the position after the last id's bytes
    std::deque<std::uint32_t> m_ends; // the position where each id's bytes end
    void append(std::string_view bytes);
    Slots m_slots;
    // While the table grows: the smaller table, which still finds the ids it held, and how many of
    // its slots have been moved over to m_slots.
    Slots m_smaller;
    std::size_t m_movedOver = 0;
    mutable std::string m_scratch; // the bytes of the id being looked up
};

} // namespace vexlor
