// The decoder takes shortcuts for the common shape of control-plane bodies (members in
// declaration order, keys that repeat across a page); these check that other shapes decode the same.

#include "RecordTestSupport.h"

#include "VexlorOS/model/SessionTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

TEST(DecoderPaths, MemberOrderDoesNotMatter)
{
    // Every member of a session, with unknown members and a lower-case twin mixed in.
    std::vector<std::string> members = {R"("automationId":"a")",
                                        R"("childrenRunning":false)",
                                        R"("createdAt":"c")",
                                        R"("id":"s")",
                                        R"("lastReadAt":"r")",
                                        R"("lifecycleStatus":"busy")",
                                        R"("listSignal":"running")",
                                        R"("model":{"variant":"v","providerID":"p","modelID":"m"})",
                                        R"("parentID":"P")",
                                        R"("parentId":"wrong")",
                                        R"("runtime":"cloud")",
                                        R"("syncStatus":"setup")",
                                        R"("title":"T")",
                                        R"("updatedAt":"u")",
                                        R"("workspaceId":"w")",
                                        R"("zzz":1)",
                                        R"("aaa":[true])"};
    auto body = [&] {
        std::string json = "{";
        for (const auto &member : members)
            json += (json.size() > 1 ? "," : "") + member;
        return json + "}";
    };
    std::sort(members.begin(), members.end());
    const Session sorted = decodeJSON<Session>(QByteArrayView(body()));
    EXPECT_EQ(sorted.parentID, u"P"_s);
    EXPECT_EQ(sorted.model.variant, u"v"_s);
    std::mt19937 shuffle(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(members.begin(), members.end(), shuffle);
        EXPECT_EQ(decodeJSON<Session>(QByteArrayView(body())), sorted) << body();
    }
}

TEST(DecoderPaths, ARepeatedKeyTakesItsLastValueWhole)
{
    // Records are decoded in place: a repeated member must not keep what the earlier one set, for
    // a required record, an optional record and a text alike.
    const QByteArray json =
        R"({"createdAt":"c","id":"s","lifecycleStatus":"busy","listSignal":"running",)"
        R"("model":{"modelID":"m1","providerID":"p1","variant":"v1"},"syncStatus":"setup","title":"first",)"
        R"("location":{"directory":"d","workspaceId":"w1"},"location":{"workspaceId":"w2"},)"
        R"("updatedAt":"u","workspaceId":"w","model":{"modelID":"m2","providerID":"p2"},"title":"second"})";
    const auto session = decodeJSON<Session>(QByteArrayView(json));
    EXPECT_EQ(session.model, (ModelRef{.modelID = u"m2"_s, .providerID = u"p2"_s}));
    ASSERT_TRUE(session.location);
    EXPECT_EQ(session.location->workspaceId, u"w2"_s);
    EXPECT_FALSE(session.location->directory);
    EXPECT_EQ(session.title, u"second"_s);
}

QString keyOf(int i)
{
    const QString number = QString::number(i);
    if (i % 7 == 0)
        return u"schlüssel_"_s + number;
    if (i % 5 == 0)
        return u"a_rather_long_key_that_is_longer_than_thirty_two_bytes_"_s + number;
    return u"k"_s + number;
}

TEST(DecoderPaths, ManyDistinctAndRepeatedMapKeysKeepTheirValues)
{
    // More distinct keys than any key cache could hold, each seen twice in separate objects,
    // with long and non-ASCII keys among them.
    QByteArray json = "[";
    for (int pass = 0; pass < 2; ++pass) {
        json += pass ? ",{" : "{";
        for (int i = 0; i < 3000; ++i) {
            if (i)
                json += ',';
            json += '"' + keyOf(i).toUtf8() + "\":" + QByteArray::number(i);
        }
        json += '}';
    }
    json += ']';
    const auto objects = decodeJSON<std::vector<JSONObject>>(QByteArrayView(json));
    ASSERT_EQ(objects.size(), 2u);
    for (const auto &object : objects) {
        ASSERT_EQ(object.size(), 3000u);
        for (int i = 0; i < 3000; ++i) {
            const QString key = keyOf(i);
            const auto found = object.find(key);
            ASSERT_NE(found, object.end()) << key.toStdString();
            EXPECT_EQ(found->second, JSONValue(double(i)));
        }
    }
}

TEST(DecoderPaths, TextOfEveryLengthWithAndWithoutNonASCII)
{
    // ASCII text takes a shortcut past the UTF-8 decoder; a multi-byte character anywhere, in the
    // word-sized body or the tail, must send it through the full decoder.
    for (int length = 0; length <= 40; ++length) {
        for (int at = -1; at < length; ++at) {
            QByteArray text(length, 'a');
            for (int i = 0; i < length; ++i)
                text[i] = char('a' + i % 26);
            if (at >= 0)
                text.replace(at, 1, "\xE2\x80\x94"); // an em dash
            const QByteArray json = "{\"label\":\"" + text + "\",\"id\":\"" + text + "\"}";
            const auto option = decodeJSON<ClarifyingQuestionOption>(QByteArrayView(json));
            EXPECT_EQ(option.label, QString::fromUtf8(text)) << json.constData();
            EXPECT_EQ(option.id, option.label);
        }
    }
}

} // namespace
