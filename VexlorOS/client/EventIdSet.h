#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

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
    // The slot of `slots` holding `bytes`, or the empty slot where it would go.
    std::size_t slotOf(const std::vector<std::uint32_t> &slots, std::string_view bytes,
                       std::uint64_t hash) const noexcept;
    void place(std::vector<std::uint32_t> &slots, std::size_t index);
    void rebuildTable(std::size_t slotCount);
    // Moves a few more ids into the larger table while the smaller one is still in use.
    void migrate(std::size_t count);

    std::string m_bytes;                // every id's bytes, oldest first
    std::vector<std::uint32_t> m_ends;  // where each id's bytes end in m_bytes
    std::vector<std::uint32_t> m_slots; // 0 for an empty slot, else the id's index + 1
    // While the table grows: the table it outgrew, which still finds the ids not moved over yet
    // (those before `m_migrated` are in the new one), so that no insert rehashes every id at once.
    std::vector<std::uint32_t> m_oldSlots;
    std::size_t m_migrated = 0;
    std::size_t m_oldCount = 0;
    mutable std::string m_scratch; // the bytes of the id being looked up
};

} // namespace vexlor
