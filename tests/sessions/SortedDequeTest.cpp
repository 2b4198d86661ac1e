/*
 * Runs the sorted deque containers side by side with std::map and std::set, which serve as the
 * model of correct behaviour. Each step makes a key, applies the same random change to both, then
 * compares lookups and the whole contents. Since both agree after every step, a difference points
 * at the change just made. The generator is seeded with the loop's number, which the trace reports
 * with a failure.
 */
#include "VexlorOS/sessions/SortedDeque.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace vexlor;

namespace sorted_deque_test {

namespace {

using Key = std::pair<long long, long long>;

// Keys as the answer order makes them: mostly after every other (the stream's next), now and
// then one that lands before others (a read's place), and now and then one already there.
Key nextKey(std::mt19937 &random, const std::vector<Key> &made)
{
    // Of ten rolls, 0 repeats an earlier key, 1 and 2 make a small random one, and 3 to 9 continue
    // from the last key. With nothing made yet, a roll of 0 falls through to the random key.
    const int roll = int(random() % 10);
    if (!made.empty() && roll == 0)
        return made[random() % made.size()];
    if (roll <= 2)
        return Key(static_cast<long long>(random() % 50), static_cast<long long>(random() % 4));
    // Builds on the key made last, not the greatest one. If five keys are made and the last is
    // (12, 3), the next is (12, 6) or (13, 6).
    return Key(made.empty() ? 0 : made.back().first + static_cast<long long>(random() % 2),
               static_cast<long long>(made.size() + 1));
}

template <class Map, class Model> void expectSameMap(const Map &map, const Model &model)
{
    // The ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(map.size(), model.size());
    EXPECT_TRUE(std::equal(map.begin(), map.end(), model.begin(), model.end(),
                           [](const auto &a, const auto &b) { return a.first == b.first && a.second == b.second; }));
}

} // namespace

// Every change a std::map takes, made to both with the same keys, leaves them holding the same
// entries in the same order, and every lookup answers alike.
TEST(SortedDequeTest, MapAnswersAsAStdMapThroughRandomChanges)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        SortedDequeMap<Key, int> map;
        std::map<Key, int> model;
        std::vector<Key> made;
        for (int step = 0; step < 400; ++step) {
            const Key key = nextKey(random, made);
            made.push_back(key);
            // The step number marks when an entry was added, which shows whether a repeated key
            // kept its first value.
            const int value = step;
            switch (random() % 7) {
            case 0:
            case 1:
            case 2: {
                // Emplacing a held key must change nothing: a key added at step 3 and tried again
                // at step 9 still gives 3.
                const auto [at, added] = map.emplace(key, value);
                const auto [modelAt, modelAdded] = model.emplace(key, value);
                EXPECT_EQ(added, modelAdded);
                EXPECT_EQ(at->second, modelAt->second);
                break;
            }
            case 3:
                EXPECT_EQ(map.erase(key), model.erase(key));
                break;
            case 4: {
                // Moved to another key, as an event moves to its place in the log.
                const Key to = nextKey(random, made);
                auto node = map.extract(key);
                auto modelNode = model.extract(key);
                // An absent key gives an empty node, and both sides must agree on that before
                // either node's key is touched.
                ASSERT_EQ(bool(node), bool(modelNode));
                // If the new key is already held, the entry goes back under its old one. Renamed
                // anyway, it would be refused on insertion and lost with its node.
                if (node && !model.contains(to)) {
                    node.key() = to;
                    modelNode.key() = to;
                }
                // The node may be empty here, and inserting an empty one must leave the map as it
                // was.
                map.insert(std::move(node));
                model.insert(std::move(modelNode));
                break;
            }
            case 5:
                // Removes scattered entries at once: at step 12 those with values 2, 7, 12 and so
                // on go.
                EXPECT_EQ(std::erase_if(map, [&](const auto &entry) { return entry.second % 5 == int(step % 5); }),
                          std::erase_if(model, [&](const auto &entry) { return entry.second % 5 == int(step % 5); }));
                break;
            default:
                break;
            }
            EXPECT_EQ(map.contains(key), model.contains(key));
            const auto lower = map.lower_bound(key);
            const auto modelLower = model.lower_bound(key);
            // An ASSERT, because the code below dereferences both iterators once one is known not
            // to be the end.
            ASSERT_EQ(lower == map.end(), modelLower == model.end());
            if (lower != map.end()) {
                EXPECT_EQ(lower->first, modelLower->first);
            }
            const auto upper = map.upper_bound(key);
            const auto modelUpper = model.upper_bound(key);
            ASSERT_EQ(upper == map.end(), modelUpper == model.end());
            if (upper != map.end()) {
                EXPECT_EQ(upper->first, modelUpper->first);
            }
            if (model.contains(key))
                EXPECT_EQ(map.at(key), model.at(key));
            else
                EXPECT_THROW((void)map.at(key), std::out_of_range);
            expectSameMap(map, model);
        }
    }
}

TEST(SortedDequeTest, SetAnswersAsAStdSetThroughRandomChanges)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        SortedDequeSet<Key> set;
        std::set<Key> model;
        std::vector<Key> made;
        for (int step = 0; step < 400; ++step) {
            const Key key = nextKey(random, made);
            made.push_back(key);
            // One step in three erases and two insert, so the set tends to grow while erasing
            // still meets held and absent keys.
            if (random() % 3 == 0) {
                EXPECT_EQ(set.erase(key), model.erase(key));
            } else {
                const auto [at, added] = set.insert(key);
                EXPECT_EQ(added, model.insert(key).second);
                // The returned position must point at the key even when it was already there and
                // nothing was added.
                EXPECT_EQ(*at, key);
            }
            EXPECT_EQ(set.contains(key), model.contains(key));
            const auto lower = set.lower_bound(key);
            ASSERT_EQ(lower == set.end(), model.lower_bound(key) == model.end());
            if (lower != set.end()) {
                EXPECT_EQ(*lower, *model.lower_bound(key));
            }
            ASSERT_TRUE(std::equal(set.begin(), set.end(), model.begin(), model.end()));
        }
        // A set made from a sorted range of another holds the same keys.
        const SortedDequeSet<Key> copy(model.begin(), model.end());
        EXPECT_TRUE(std::equal(copy.begin(), copy.end(), model.begin(), model.end()));
    }
}

} // namespace sorted_deque_test
