#include "VexlorOS/client/EventIdSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vexlor;

namespace {

// Ids are known exactly, unit for unit: ids that differ in case, in a lone surrogate, or only in
// how an accent is spelt are different events.
TEST(EventIdSet, KnowsEachIdExactly)
{
    const QString ids[] = {
        u"evt_1"_s,
        u"EVT_1"_s,
        u""_s,
        u"caf\u00E9"_s,
        u"cafe\u0301"_s,
        QString::fromUtf16(u"x\xD800"),
        QString::fromUtf16(u"x\xD801"),
        QString::fromUtf16(u"x\xDBFF\xDFFF"), // a whole pair
        QString::fromUtf16(u"x\xFFFD"),       // what a lone unit would become as plain UTF-8
        QString(u"a\0b"_s),
    };
    EventIdSet set;
    for (const QString &id : ids) {
        EXPECT_FALSE(set.contains(id)) << qPrintable(id);
        EXPECT_TRUE(set.insert(id)) << qPrintable(id);
        EXPECT_TRUE(set.contains(id)) << qPrintable(id);
        EXPECT_FALSE(set.insert(id)) << qPrintable(id);
    }
    EXPECT_EQ(set.size(), qsizetype(std::size(ids)));
    EXPECT_FALSE(set.contains(u"evt_"_s));
    EXPECT_FALSE(set.contains(u"evt_10"_s));
    EXPECT_FALSE(set.contains(u"a"_s));
}

// The ids' bytes are kept in blocks: ids of every length are known exactly wherever their bytes
// fall, filling a block to its end, beginning the next, or longer than a block (1 MiB).
TEST(EventIdSet, KnowsIdsOfAnyLengthWhereverTheirBytesFall)
{
    std::vector<QString> ids;
    for (int i = 0; i < 400; ++i) {
        ids.push_back(u"id-%1-"_s.arg(i) + QString(i * 37 % 700, u'y'));
        if (i == 150)
            ids.push_back(QString(600000, u'\u00E9')); // 1.2 MB as UTF-8
        if (i == 151)
            ids.emplace_back();
        if (i == 300)
            ids.push_back(QString(600000, u'\u00E9') + u"!"_s);
    }
    EventIdSet set;
    for (const QString &id : ids)
        ASSERT_TRUE(set.insert(id)) << id.size();
    for (const QString &id : ids) {
        ASSERT_TRUE(set.contains(id)) << id.size();
        ASSERT_FALSE(set.insert(id)) << id.size();
        ASSERT_FALSE(set.contains(QString(id + u"y"_s))) << id.size();
    }
    EXPECT_FALSE(set.contains(QString(600000, u'\u00E9').chopped(1)));
    // Cut down to ids from before the second long one: each kept one still known, the others not.
    set.keepNewest(qsizetype(ids.size()) - 200);
    for (size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(set.contains(ids[i]), i >= 200) << i;
    EXPECT_TRUE(set.insert(u"id-0-"_s));
    EXPECT_FALSE(set.insert(ids.back()));
}

// A conversation remembers every id it took in, however many, in little more than their text.
TEST(EventIdSet, KeepsManyIdsCompactly)
{
    constexpr int count = 100000;
    EventIdSet set;
    const auto id = [](int i) { return u"evt_01J7Z%1"_s.arg(i, 10, 10, QChar(u'0')); }; // 20 characters
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(set.insert(id(i))) << i;
        // The table grows a few ids at a time: every id stays known while it moves over.
        ASSERT_TRUE(set.contains(id(i / 2))) << i;
    }
    EXPECT_EQ(set.size(), count);
    for (int i = 0; i < count; i += 7)
        ASSERT_FALSE(set.insert(id(i))) << i;
    EXPECT_FALSE(set.contains(id(count)));
    // A QSet<QString> spends some 80 bytes on such an id; this set 20 for its text and at most 20
    // for its position and table slots, and up to as much again while its buffers grow.
    EXPECT_LE(set.heapBytes(), std::size_t(count) * 80);
}

// The table grows a little at a time, the ids of the smaller one moving over a few an insert:
// meanwhile every id is still known, whichever table holds it, a repeat is still refused, and
// cutting the set down keeps the right ones.
TEST(EventIdSet, EveryIdIsKnownWhileTheTableGrows)
{
    EventIdSet set;
    const auto id = [](int i) { return u"e%1"_s.arg(i); };
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(set.insert(id(i))) << i;
        for (const int earlier : {0, i / 3, i / 2, std::max(i - 1, 0), i}) {
            ASSERT_TRUE(set.contains(id(earlier))) << earlier << " after " << i;
            ASSERT_FALSE(set.insert(id(earlier))) << earlier << " after " << i;
        }
        ASSERT_FALSE(set.contains(id(i + 1))) << i;
    }
    EXPECT_EQ(set.size(), 5000);
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(set.contains(id(i))) << i;
    // Cut down just after the table grew (4096 slots, half of them reached: the ids are still
    // moving over), then grown again.
    EventIdSet growing;
    for (int i = 0; i < 2050; ++i)
        growing.insert(id(i));
    growing.keepNewest(1000);
    for (int i = 0; i < 2050; ++i)
        ASSERT_EQ(growing.contains(id(i)), i >= 1050) << i;
    for (int i = 2050; i < 3000; ++i)
        ASSERT_TRUE(growing.insert(id(i))) << i;
    EXPECT_EQ(growing.size(), 1950);
    EXPECT_FALSE(growing.insert(id(1500)));
}

TEST(EventIdSet, KeepNewestKeepsTheLastIdsThatCameIn)
{
    EventIdSet set;
    for (int i = 0; i < 50; ++i)
        set.insert(u"id-%1"_s.arg(i));
    set.insert(u"id-7"_s); // a repeat does not make an id newer
    set.keepNewest(10);
    EXPECT_EQ(set.size(), 10);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(set.contains(u"id-%1"_s.arg(i)), i >= 40) << i;
    // The kept ids stay known and new ones come in as before.
    EXPECT_FALSE(set.insert(u"id-45"_s));
    EXPECT_TRUE(set.insert(u"id-3"_s));
    EXPECT_EQ(set.size(), 11);
    set.keepNewest(1);
    EXPECT_TRUE(set.contains(u"id-3"_s));
    EXPECT_FALSE(set.contains(u"id-49"_s));
    set.keepNewest(5); // more than it holds: nothing changes
    EXPECT_EQ(set.size(), 1);
    set.keepNewest(0);
    EXPECT_TRUE(set.isEmpty());
    EXPECT_TRUE(set.insert(u"id-3"_s));
}

} // namespace
