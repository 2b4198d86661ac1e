#include "VexlorOS/design/widgets/VexlorRowSlots.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <string>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

std::vector<QString> keys(const QString &prefix, int count)
{
    std::vector<QString> made;
    for (int i = 0; i < count; ++i)
        made.push_back(prefix + QString::number(i));
    return made;
}

// Every key of `rows` at its index, and each of `gone` nowhere.
void expectIndexed(const VexlorRowSlots &slots, const std::vector<QString> &rows, const std::vector<QString> &gone,
                   const std::string &after)
{
    SCOPED_TRACE(after);
    ASSERT_EQ(slots.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(slots.indexOf(rows[i]), int(i)) << rows[i].toStdString();
        ASSERT_EQ(slots.key(i), rows[i]);
        ASSERT_TRUE(slots.contains(rows[i]));
    }
    for (const QString &key : gone) {
        if (std::find(rows.begin(), rows.end(), key) != rows.end())
            continue;
        ASSERT_EQ(slots.indexOf(key), -1) << key.toStdString();
        ASSERT_FALSE(slots.contains(key));
    }
}

} // namespace

// Ranges replaced by more, fewer or no rows, at the start, the middle and the end, with keys of
// the range coming back at other places, and moves up and down: each key is found at its row and
// each key that left is found nowhere, while freed slots are taken again by later keys.
TEST(RowSlots, EveryKeyIsFoundAtItsRowAfterEachChange)
{
    VexlorRowSlots slots;
    std::vector<QString> rows = keys(u"a"_s, 8);
    std::vector<QString> seen = rows;
    slots.assign(rows);
    expectIndexed(slots, rows, seen, "assign");

    struct Replace {
        const char *name;
        size_t first, count;
        std::vector<QString> keys;
    };
    const Replace replaces[] = {
        {"two new rows in the middle for one", 3, 1, {u"b0"_s, u"b1"_s}},
        {"a range's keys back in another order", 2, 3, {u"b1"_s, u"a2"_s, u"b0"_s}},
        {"rows appended", 8, 0, keys(u"c"_s, 5)},
        {"rows removed at the start", 0, 4, {}},
        {"as many rows for as many, one key kept", 2, 3, {u"d0"_s, u"a5"_s, u"d1"_s}},
        {"every row for one", 0, 9, {u"e0"_s}},
        {"a list grown again from one", 1, 0, keys(u"f"_s, 12)},
    };
    for (const Replace &r : replaces) {
        slots.replace(r.first, r.count, r.keys);
        rows.erase(rows.begin() + std::ptrdiff_t(r.first), rows.begin() + std::ptrdiff_t(r.first + r.count));
        rows.insert(rows.begin() + std::ptrdiff_t(r.first), r.keys.begin(), r.keys.end());
        seen.insert(seen.end(), r.keys.begin(), r.keys.end());
        expectIndexed(slots, rows, seen, r.name);
    }

    const std::pair<size_t, size_t> moves[] = {{0, 12}, {12, 0}, {4, 5}, {9, 1}, {6, 6}};
    for (const auto &[from, to] : moves) {
        slots.move(from, to);
        const auto begin = rows.begin();
        if (from > to)
            std::rotate(begin + std::ptrdiff_t(to), begin + std::ptrdiff_t(from), begin + std::ptrdiff_t(from + 1));
        else
            std::rotate(begin + std::ptrdiff_t(from), begin + std::ptrdiff_t(from + 1), begin + std::ptrdiff_t(to + 1));
        expectIndexed(slots, rows, seen, "move " + std::to_string(from) + " to " + std::to_string(to));
    }

    slots.assign(keys(u"g"_s, 3));
    expectIndexed(slots, keys(u"g"_s, 3), seen, "assign again");
}
