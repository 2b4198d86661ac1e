#pragma once

#include <cstddef>
#include <vector>

namespace vexlor {

// The heights of a list's rows and their sums: where a row starts, how tall all of them are and
// which row lies at an offset, each in O(log n). A Fenwick tree holds each row's height plus the
// spacing after it, so the sum of the rows before a row is that row's top. Changing one height
// costs O(log n); replacing or moving rows costs the rows from the first one that changed on.
class VexlorRowHeights {
public:
    // All the rows at once.
    void assign(std::vector<int> heights);
    // The space after every row but the last.
    void setSpacing(int spacing);
    int spacing() const { return m_spacing; }

    size_t size() const { return m_heights.size(); }
    bool empty() const { return m_heights.empty(); }
    int height(size_t index) const { return m_heights[index]; }
    void set(size_t index, int height);
    // The `count` rows from `first` on give way to rows of `heights`.
    void replace(size_t first, size_t count, const std::vector<int> &heights);
    // The row at `from` moves to `to`, the rows between shifting by one towards `from`.
    void move(size_t from, size_t to);

    // How far below the first row's top row `index` starts (`index` may be size(): where a row
    // after the last would start, the spacing after the last included).
    int top(size_t index) const;
    // From the first row's top to the last row's bottom.
    int total() const;
    // The last row that starts at or above `y`: the first row for a `y` above the first row, the
    // last for one below the last; -1 without rows.
    int indexAt(int y) const;

private:
    // The tree again for the rows from `first` on; the nodes before it hold rows before it only.
    void rebuildFrom(size_t first);

    std::vector<int> m_heights;
    std::vector<int> m_tree; // m_tree[i] sums the rows (i - lowest bit of i, i], 1-based
    int m_spacing = 0;
};

} // namespace vexlor
