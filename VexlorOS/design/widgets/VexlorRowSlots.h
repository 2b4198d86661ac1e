#pragma once

#include <QHash>
#include <QString>

#include <cstddef>
#include <vector>

namespace vexlor {

// Each row's index by its key, for a list whose rows are replaced by ranges and moved one at a
// time. A key holds a slot while its row is in the list, and the slot holds the row's index, so
// rows that only shift are indexed again without their keys hashed: a change costs the keys it
// adds or removes plus the rows whose index it changes. Keys are distinct.
class VexlorRowSlots {
public:
    // The rows at once: row i is the one of keys[i].
    // False when a key is repeated: the slots then hold the last row of each key.
    bool assign(const std::vector<QString> &keys);

    size_t size() const { return m_slotOfRow.size(); }
    // The index of the row of `key`, or -1.
    int indexOf(const QString &key) const;
    bool contains(const QString &key) const { return m_slotOfKey.contains(key); }
    const QString &key(size_t index) const { return m_keyOfSlot[size_t(m_slotOfRow[index])]; }

    // The `count` rows from `first` on give way to rows of `keys`. Each of `keys` is new or held by
    // a row of that range (which may come back at another place); no row outside the range holds
    // one. The rows after the range are indexed again only when the range changed its length.
    void replace(size_t first, size_t count, const std::vector<QString> &keys);
    // The row at `from` moves to `to`, the rows between shifting by one towards `from`.
    void move(size_t from, size_t to);

private:
    QHash<QString, int> m_slotOfKey;
    std::vector<int> m_slotOfRow; // by row index
    std::vector<int> m_indexOfSlot;
    std::vector<QString> m_keyOfSlot;
    std::vector<int> m_freeSlots;
};

} // namespace vexlor
