/*
 * Keeps the row order apart from the keys: a lookup goes from key to slot and from slot to row
 * index. Edits rewrite the row order first and then index again the rows that may have changed
 * place, without touching the hash for them. Slots of removed rows wait in a free list until new
 * rows take them.
 */
#include "VexlorOS/design/widgets/VexlorRowSlots.h"

#include <algorithm>
#include <numeric>

namespace vexlor {

bool VexlorRowSlots::assign(const std::vector<QString> &keys)
{
    QHash<QString, int> slotOfKey;
    slotOfKey.reserve(qsizetype(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i)
        slotOfKey.insert(keys[i], int(i));
    m_slotOfKey = std::move(slotOfKey);
    m_slotOfRow.resize(keys.size());
    std::iota(m_slotOfRow.begin(), m_slotOfRow.end(), 0);
    m_indexOfSlot = m_slotOfRow;
    m_keyOfSlot = keys;
    m_freeSlots.clear();
    return m_slotOfKey.size() == qsizetype(keys.size());
}

int VexlorRowSlots::indexOf(const QString &key) const
{
    const auto slot = m_slotOfKey.constFind(key);
    return slot == m_slotOfKey.constEnd() ? -1 : m_indexOfSlot[size_t(*slot)];
}

void VexlorRowSlots::replace(size_t first, size_t count, const std::vector<QString> &keys)
{
    const size_t end = first + count;
    // Outgoing keys leave the hash before incoming ones enter, so a key in both sets keeps its new
    // entry.
    for (size_t i = first; i < end; ++i) {
        const int slot = m_slotOfRow[i];
        m_slotOfKey.remove(m_keyOfSlot[size_t(slot)]);
        m_keyOfSlot[size_t(slot)].clear();
        m_freeSlots.push_back(slot);
    }
    std::vector<int> slots(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        if (m_freeSlots.empty()) {
            slots[i] = int(m_indexOfSlot.size());
            // Filled in by the last loop, once the row order is settled.
            m_indexOfSlot.push_back(0);
            m_keyOfSlot.emplace_back();
        } else {
            slots[i] = m_freeSlots.back();
            m_freeSlots.pop_back();
        }
        m_keyOfSlot[size_t(slots[i])] = keys[i];
        m_slotOfKey.insert(keys[i], slots[i]);
    }
    const auto at = m_slotOfRow.begin() + std::ptrdiff_t(first);
    m_slotOfRow.erase(at, at + std::ptrdiff_t(count));
    m_slotOfRow.insert(m_slotOfRow.begin() + std::ptrdiff_t(first), slots.begin(), slots.end());
    // The rows of the range, and those after it when they moved.
    const size_t last = keys.size() == count ? first + count : m_slotOfRow.size();
    // Two rows for two at 3 index rows 3 and 4 again; one row for two, everything from 3 on.
    for (size_t i = first; i < last; ++i)
        m_indexOfSlot[size_t(m_slotOfRow[i])] = int(i);
}

void VexlorRowSlots::move(size_t from, size_t to)
{
    const auto begin = m_slotOfRow.begin();
    const auto at = [&](size_t i) { return begin + std::ptrdiff_t(i); };
    // From 3 to 1, a b c d becomes a d b c; from 1 to 3, a c d b.
    if (from > to)
        std::rotate(at(to), at(from), at(from + 1));
    else
        std::rotate(at(from), at(from + 1), at(to + 1));
    // Only the rows between changed places, and their slots with them.
    for (size_t i = std::min(from, to); i <= std::max(from, to); ++i)
        m_indexOfSlot[size_t(m_slotOfRow[i])] = int(i);
}

} // namespace vexlor
