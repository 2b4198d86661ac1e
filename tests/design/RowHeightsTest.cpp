#include "VexlorOS/design/widgets/VexlorRowHeights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using namespace vexlor;

namespace {

// The sums the slow way, from the heights alone.
struct PlainSums {
    std::vector<int> heights;
    int spacing = 0;

    int top(size_t index) const
    {
        int sum = 0;
        for (size_t i = 0; i < index; ++i)
            sum += heights[i] + spacing;
        return sum;
    }
    int total() const { return heights.empty() ? 0 : top(heights.size()) - spacing; }
    int indexAt(int y) const
    {
        int found = heights.empty() ? -1 : 0;
        for (size_t i = 0; i < heights.size(); ++i)
            if (top(i) <= y)
                found = int(i);
        return found;
    }
};

// Every sum of `sums` against the plain ones, at every row and at offsets all around them.
void expectSameSums(const VexlorRowHeights &sums, const PlainSums &plain, const std::string &after)
{
    SCOPED_TRACE(after);
    ASSERT_EQ(sums.size(), plain.heights.size());
    for (size_t i = 0; i < plain.heights.size(); ++i)
        ASSERT_EQ(sums.height(i), plain.heights[i]) << "row " << i;
    for (size_t i = 0; i <= plain.heights.size(); ++i)
        ASSERT_EQ(sums.top(i), plain.top(i)) << "top of row " << i;
    ASSERT_EQ(sums.total(), plain.total());
    for (int y = -5; y <= plain.total() + 5; ++y)
        ASSERT_EQ(sums.indexAt(y), plain.indexAt(y)) << "at " << y;
}

} // namespace

// Rows that start at an offset, rows in the spacing, zero-height rows that share their top, and
// offsets above the first row and below the last.
TEST(RowHeights, TheRowAtAnOffsetIsTheLastThatStartsThere)
{
    struct Case {
        const char *name;
        std::vector<int> heights;
        int spacing;
        int y;
        int row;
    };
    const Case cases[] = {
        {"no rows", {}, 12, 0, -1},
        {"above the first row", {10, 20}, 0, -7, 0},
        {"on the first row's top", {10, 20}, 0, 0, 0},
        {"on a row's last point", {10, 20}, 0, 9, 0},
        {"on the second row's top", {10, 20}, 0, 10, 1},
        {"in the spacing below a row", {10, 20}, 4, 12, 0},
        {"where the spacing ends", {10, 20}, 4, 14, 1},
        {"below the last row", {10, 20}, 4, 500, 1},
        {"zero-height rows share a top: the last of them", {10, 0, 0, 5}, 0, 10, 3},
        {"a single row", {30}, 8, 29, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VexlorRowHeights sums;
        sums.setSpacing(c.spacing);
        sums.assign(c.heights);
        EXPECT_EQ(sums.indexAt(c.y), c.row);
    }
}

TEST(RowHeights, TheTotalLeavesNoSpacingAfterTheLastRow)
{
    VexlorRowHeights sums;
    sums.setSpacing(12);
    EXPECT_EQ(sums.total(), 0);
    sums.assign({50});
    EXPECT_EQ(sums.total(), 50);
    EXPECT_EQ(sums.top(1), 62) << "where a row after the last would start";
    sums.assign({50, 30, 20});
    EXPECT_EQ(sums.total(), 124);
    sums.setSpacing(0);
    EXPECT_EQ(sums.total(), 100);
    EXPECT_EQ(sums.top(2), 80);
}

// Each change keeps every sum what the heights alone give: one height, a range replaced by more,
// fewer or no rows, a row moved up or down, the spacing changed, over lists whose sizes are and
// are not powers of two (the tree's nodes cover ranges by their lowest bit).
TEST(RowHeights, EveryChangeKeepsTheSumsOfTheHeights)
{
    std::mt19937 random(7);
    const auto height = [&] { return int(random() % 40); }; // zero-height rows too
    const auto heights = [&](size_t count) {
        std::vector<int> made(count);
        std::generate(made.begin(), made.end(), height);
        return made;
    };

    VexlorRowHeights sums;
    PlainSums plain;
    plain.heights = heights(13);
    sums.assign(plain.heights);
    expectSameSums(sums, plain, "assign 13");

    plain.spacing = 6;
    sums.setSpacing(6);
    expectSameSums(sums, plain, "spacing 6");

    struct Replace {
        size_t first, count, added;
    };
    // From 13 rows: 16, 16, 20, 17, 11, 20 (appended), 20, 8 (the end removed), 16.
    const Replace replaces[] = {{0, 0, 3},  {5, 2, 2}, {4, 1, 5},  {0, 3, 0}, {10, 7, 1},
                                {11, 0, 9}, {0, 0, 0}, {7, 13, 1}, {0, 8, 16}};
    for (const Replace &r : replaces) {
        const std::vector<int> added = heights(r.added);
        sums.replace(r.first, r.count, added);
        plain.heights.erase(plain.heights.begin() + std::ptrdiff_t(r.first),
                            plain.heights.begin() + std::ptrdiff_t(r.first + r.count));
        plain.heights.insert(plain.heights.begin() + std::ptrdiff_t(r.first), added.begin(), added.end());
        expectSameSums(sums, plain,
                       "replace " + std::to_string(r.count) + " from " + std::to_string(r.first) + " by " +
                           std::to_string(r.added));
    }

    const std::pair<size_t, size_t> moves[] = {{0, 15}, {15, 0}, {3, 4}, {9, 2}, {7, 7}, {14, 15}};
    for (const auto &[from, to] : moves) {
        sums.move(from, to);
        const auto begin = plain.heights.begin();
        if (from > to)
            std::rotate(begin + std::ptrdiff_t(to), begin + std::ptrdiff_t(from), begin + std::ptrdiff_t(from + 1));
        else
            std::rotate(begin + std::ptrdiff_t(from), begin + std::ptrdiff_t(from + 1), begin + std::ptrdiff_t(to + 1));
        expectSameSums(sums, plain, "move " + std::to_string(from) + " to " + std::to_string(to));
    }

    for (size_t i : {size_t(0), size_t(7), size_t(8), size_t(15)}) {
        const int to = height() + 1;
        sums.set(i, to);
        plain.heights[i] = to;
        expectSameSums(sums, plain, "set row " + std::to_string(i));
    }
    sums.set(3, plain.heights[3]);
    expectSameSums(sums, plain, "set a row to its own height");

    sums.replace(0, sums.size(), {});
    plain.heights.clear();
    expectSameSums(sums, plain, "every row replaced by none");
}
