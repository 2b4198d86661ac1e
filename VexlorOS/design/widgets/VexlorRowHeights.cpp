#include "VexlorOS/design/widgets/VexlorRowHeights.h"

#include <algorithm>

namespace vexlor {

namespace {

size_t lowestBit(size_t i)
{
    return i & (~i + 1);
}

} // namespace

void VexlorRowHeights::assign(std::vector<int> heights)
{
    m_heights = std::move(heights);
    m_tree.clear();
    rebuildFrom(0);
}

void VexlorRowHeights::setSpacing(int spacing)
{
    m_spacing = spacing;
    rebuildFrom(0);
}

void VexlorRowHeights::rebuildFrom(size_t first)
{
    // A node covers itself plus the nodes i - 1, i - 2, i - 4… below its lowest bit, all of which
    // come before it: rebuilt in order, each reads only nodes already right.
    const size_t n = m_heights.size();
    m_tree.resize(n + 1);
    m_tree[0] = 0;
    for (size_t i = first + 1; i <= n; ++i) {
        const size_t lowest = lowestBit(i);
        int sum = m_heights[i - 1] + m_spacing;
        for (size_t step = 1; step < lowest; step *= 2)
            sum += m_tree[i - step];
        m_tree[i] = sum;
    }
}

void VexlorRowHeights::set(size_t index, int height)
{
    const int delta = height - m_heights[index];
    if (delta == 0)
        return;
    m_heights[index] = height;
    for (size_t i = index + 1; i < m_tree.size(); i += lowestBit(i))
        m_tree[i] += delta;
}

void VexlorRowHeights::replace(size_t first, size_t count, const std::vector<int> &heights)
{
    const auto begin = m_heights.begin() + std::ptrdiff_t(first);
    m_heights.erase(begin, begin + std::ptrdiff_t(count));
    m_heights.insert(m_heights.begin() + std::ptrdiff_t(first), heights.begin(), heights.end());
    rebuildFrom(first);
}

void VexlorRowHeights::move(size_t from, size_t to)
{
    const auto begin = m_heights.begin();
    const auto at = [&](size_t i) { return begin + std::ptrdiff_t(i); };
    if (from > to)
        std::rotate(at(to), at(from), at(from + 1));
    else
        std::rotate(at(from), at(from + 1), at(to + 1));
    rebuildFrom(std::min(from, to));
}

int VexlorRowHeights::top(size_t index) const
{
    int sum = 0;
    for (size_t i = index; i > 0; i -= lowestBit(i))
        sum += m_tree[i];
    return sum;
}

int VexlorRowHeights::total() const
{
    return empty() ? 0 : top(size()) - m_spacing;
}

int VexlorRowHeights::indexAt(int y) const
{
    // Down the tree from its highest power of two: the most rows whose sum stays at or above y.
    const size_t n = m_heights.size();
    if (n == 0)
        return -1;
    int remaining = y;
    size_t index = 0;
    size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    for (; step > 0; step /= 2) {
        if (index + step <= n && m_tree[index + step] <= remaining) {
            index += step;
            remaining -= m_tree[index];
        }
    }
    return int(std::min(index, n - 1));
}

} // namespace vexlor
