#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/JSONValue.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

using Members = std::vector<std::pair<QString, JSONValue>>;

// What a std::map with the same members holds: the reference the object must agree with.
std::map<QString, JSONValue> lastWins(const Members &members)
{
    std::map<QString, JSONValue> reference;
    for (const auto &[key, value] : members)
        reference.insert_or_assign(key, value);
    return reference;
}

void expectSame(const JSONObject &object, const std::map<QString, JSONValue> &reference, const char *label)
{
    ASSERT_EQ(object.size(), reference.size()) << label;
    auto it = object.begin();
    for (const auto &[key, value] : reference) {
        EXPECT_EQ(it->first, key) << label;
        EXPECT_EQ(it->second, value) << label << " at " << key.toStdString();
        ++it;
    }
}

} // namespace

TEST(JSONObject, MembersAreKeptInKeyOrderAndTheLastDuplicateWins)
{
    struct Case {
        const char *label;
        Members members;
    };
    const Case cases[] = {
        {"empty", {}},
        {"one", {{u"a"_s, 1}}},
        {"already in order", {{u"a"_s, 1}, {u"b"_s, 2}, {u"c"_s, 3}}},
        {"reversed", {{u"c"_s, 3}, {u"b"_s, 2}, {u"a"_s, 1}}},
        {"adjacent duplicates", {{u"a"_s, 1}, {u"a"_s, 2}, {u"b"_s, 3}}},
        {"duplicates apart", {{u"b"_s, 1}, {u"a"_s, 2}, {u"b"_s, 3}, {u"c"_s, 4}, {u"b"_s, 5}}},
        {"duplicate of the last key only", {{u"a"_s, 1}, {u"z"_s, 2}, {u"z"_s, JSONValue()}}},
        // UTF-16 code unit order, as QString compares: upper case before lower, a prefix first.
        {"case and prefixes", {{u"ab"_s, 1}, {u"a"_s, 2}, {u"B"_s, 3}, {u"é"_s, 4}, {u""_s, 5}}},
        {"nested values", {{u"m"_s, JSONObject{{u"y"_s, 1}, {u"x"_s, 2}}}, {u"l"_s, JSONArray{1, u"t"_s}}}},
    };
    for (const auto &c : cases)
        expectSame(JSONObject::fromMembers(c.members), lastWins(c.members), c.label);

    // The decoder reads the same way, and encodes in key order.
    EXPECT_EQ(encodeJSONValue(decodeJSONValue(QByteArrayView(R"({"b":1,"a":2,"b":3,"c":{"z":0,"y":1},"b":4})"))),
              QByteArray(R"({"a":2,"b":4,"c":{"y":1,"z":0}})"));
    EXPECT_EQ(encodeJSON(decodeJSON<JSONObject>(QByteArrayView(R"({"k":1,"k":2})"))), QByteArray(R"({"k":2})"));
}

TEST(JSONObject, ALongUnorderedObjectMatchesTheMap)
{
    // Enough members, in a scrambled order with repeats, to leave the small-object paths.
    Members members;
    for (int i = 0; i < 300; ++i)
        members.emplace_back(QString::number((i * 7919) % 101), i);
    expectSame(JSONObject::fromMembers(members), lastWins(members), "scrambled");
}

TEST(JSONObject, BehavesAsAMap)
{
    // An initializer list keeps the first of repeated keys, as std::map does.
    JSONObject object{{u"b"_s, 2}, {u"a"_s, 1}, {u"b"_s, 3}};
    ASSERT_EQ(object.size(), 2u);
    EXPECT_EQ(object.at(u"b"_s), JSONValue(2));
    EXPECT_TRUE(object.contains(u"a"_s));
    EXPECT_EQ(object.count(u"c"_s), 0u);
    EXPECT_EQ(object.find(u"c"_s), object.end());
    EXPECT_THROW((void)object.at(u"c"_s), std::out_of_range);
    EXPECT_THROW((void)std::as_const(object).at(u"c"_s), std::out_of_range);

    // operator[] adds a null member; insert_or_assign replaces; emplace and try_emplace do not.
    EXPECT_TRUE(object[u"c"_s].isNull());
    EXPECT_EQ(object.size(), 3u);
    EXPECT_FALSE(object.insert_or_assign(u"a"_s, u"x"_s).second);
    EXPECT_EQ(object.at(u"a"_s), JSONValue(u"x"_s));
    EXPECT_TRUE(object.insert_or_assign(u"0"_s, true).second);
    EXPECT_FALSE(object.emplace(u"a"_s, 5).second);
    EXPECT_FALSE(object.try_emplace(u"a"_s, 5).second);
    EXPECT_EQ(object.at(u"a"_s), JSONValue(u"x"_s));
    EXPECT_TRUE(object.insert({u"d"_s, 4}).second);

    std::vector<QString> keys;
    for (const auto &[key, value] : object)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<QString>{u"0"_s, u"a"_s, u"b"_s, u"c"_s, u"d"_s}));

    EXPECT_EQ(object.erase(u"a"_s), 1u);
    EXPECT_EQ(object.erase(u"a"_s), 0u);
    auto next = object.erase(object.find(u"0"_s));
    EXPECT_EQ(next->first, u"b"_s);
    EXPECT_EQ(object.size(), 3u);

    // Equality ignores the order members were given in.
    EXPECT_EQ((JSONObject{{u"x"_s, 1}, {u"y"_s, 2}}), (JSONObject{{u"y"_s, 2}, {u"x"_s, 1}}));
    EXPECT_NE((JSONObject{{u"x"_s, 1}}), (JSONObject{{u"x"_s, 2}}));
    EXPECT_NE((JSONObject{{u"x"_s, 1}}), (JSONObject{{u"x"_s, 1}, {u"y"_s, 1}}));
    EXPECT_TRUE(JSONObject{}.empty());
}

TEST(JSONObject, TextIsReadAsQtReadsUTF8)
{
    // Multi-byte characters at every offset around the sixteen-byte and sixty-four-byte steps of
    // the reader, in values and keys, must read exactly as QString::fromUtf8 reads them.
    const char *const characters[] = {"é", "—", "…", "→", "😀", "\xef\xbf\xbf", "\xf4\x8f\xbf\xbf", "\x7f"};
    for (const char *character : characters) {
        for (size_t length : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 31u, 33u, 63u, 64u, 65u, 100u}) {
            for (size_t at : {size_t(0), length / 2, length}) {
                std::string text(length, 'a');
                text.insert(at, character);
                text += character;
                const QString expected = QString::fromUtf8(text.data(), qsizetype(text.size()));
                const std::string json = "{\"" + text + "\":\"" + text + "\"}";
                const JSONValue value = decodeJSONValue(QByteArrayView(json.data(), qsizetype(json.size())));
                ASSERT_TRUE(value.isObject());
                ASSERT_EQ(value.asObject()->size(), 1u);
                EXPECT_EQ(value.asObject()->begin()->first, expected) << text;
                EXPECT_EQ(value.asObject()->begin()->second, JSONValue(expected)) << text;
            }
        }
    }
    // Escaped characters arrive unescaped, then read the same way.
    EXPECT_EQ(*decodeJSONValue(QByteArrayView(R"("a\u00e9\ud83d\ude00b")")).asString(), u"aé😀b"_s);
}
