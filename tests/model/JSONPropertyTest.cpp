// Decoded free-form maps are kept frozen and read on first use; these checks hold them to the
// owned form over generated documents: the same value, the same written bytes, the same value
// again after a round trip, whatever the nesting, escapes, characters and numbers.

#include "VexlorOS/model/ErrorEnvelope.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/JSONValue.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <utility>

using namespace vexlor;

namespace {

class DocumentGenerator {
public:
    explicit DocumentGenerator(unsigned seed) : m_random(seed) {}

    std::string object(int depth)
    {
        std::string out = "{";
        const int count = pick(0, depth > 3 ? 2 : 6);
        for (int i = 0; i < count; ++i) {
            if (i)
                out += ',';
            // A small key alphabet, so keys repeat (the last one wins) and arrive out of order.
            out += key();
            out += ':';
            out += value(depth + 1);
        }
        return out + "}";
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    std::string key()
    {
        static const char *const keys[] = {"\"a\"",    "\"b\"",        "\"B\"",        "\"ab\"",
                                           "\"\"",     "\"\xC3\xA9\"", "\"k\\u00e9\"", "\"\\ud83d\\ude00\"",
                                           "\"text\"", "\"z\\n\""};
        return keys[pick(0, 9)];
    }

    std::string text()
    {
        static const char *const pieces[] = {"plain",   "\\\"",    "\\\\",           "\\/",          "\\b\\f\\n\\r\\t",
                                             "\\u0000", "\\u001f", "\xC3\xA9",       "\xE2\x80\x94", "\xF0\x9F\x98\x80",
                                             "\\u00e9", "\\u2014", "\\ud83d\\ude00", "\xE4\xB8\xAD", " "};
        std::string out = "\"";
        const int count = pick(0, 5);
        for (int i = 0; i < count; ++i)
            out += pieces[pick(0, 14)];
        return out + "\"";
    }

    std::string number()
    {
        static const char *const numbers[] = {"0",
                                              "-0",
                                              "1",
                                              "-1",
                                              "1.5",
                                              "1e3",
                                              "2.5E-3",
                                              "9007199254740993",
                                              "9223372036854775807",
                                              "-9223372036854775808",
                                              "18446744073709551615",
                                              "123456789012345678901234",
                                              "1.7976931348623157e308",
                                              "4.9e-324",
                                              "0.1",
                                              "-123.456e-7"};
        return numbers[pick(0, 15)];
    }

    std::string value(int depth)
    {
        switch (pick(0, depth > 4 ? 5 : 7)) {
        case 0:
            return "null";
        case 1:
            return pick(0, 1) ? "true" : "false";
        case 2:
        case 3:
            return number();
        case 4:
        case 5:
            return text();
        case 6: {
            std::string out = "[";
            const int count = pick(0, 4);
            for (int i = 0; i < count; ++i) {
                if (i)
                    out += ',';
                out += value(depth + 1);
            }
            return out + "]";
        }
        default:
            return object(depth);
        }
    }

    std::mt19937 m_random;
};

} // namespace

TEST(JSONProperty, FrozenMapsReadWriteAndCompareAsOwnedOnes)
{
    DocumentGenerator generator(20261212);
    for (int round = 0; round < 2000; ++round) {
        const std::string json = generator.object(0);
        const QByteArrayView bytes(json.data(), qsizetype(json.size()));
        // The owned form, read eagerly, and the bytes the writer makes of it.
        const JSONValue owned = decodeJSONValue(bytes);
        ASSERT_TRUE(owned.isObject()) << json;
        const QByteArray ownedBytes = encodeJSONValue(owned);

        const auto frozen = decodeJSON<JSONObject>(bytes);
        const JSONObject copy = frozen; // shares the block
        EXPECT_EQ(encodeJSON(frozen), ownedBytes) << json;
        EXPECT_TRUE(copy == *owned.asObject()) << json;
        EXPECT_EQ(frozen.size(), owned.asObject()->size()) << json;

        const auto again = decodeJSON<JSONObject>(QByteArrayView(ownedBytes));
        EXPECT_TRUE(again == frozen) << json;
        EXPECT_EQ(encodeJSON(again), ownedBytes) << json;
        EXPECT_TRUE(decodeJSONValue(QByteArrayView(encodeJSON(again))) == owned) << json;
    }
}

TEST(JSONProperty, AMapEndingTheDocumentKeepsAllItsTexts)
{
    // With no text after it, a frozen map finds where its texts end from its own nesting: the
    // last text may sit deep in its last value, before a value without texts, or be a key.
    const char *const cases[] = {
        R"({"a":"x","b":{"c":[1,2,{"d":"deep"}]}})", R"({"a":[["x"],[1]]})",    R"({"a":[{"b":"x"},{},[]],"c":1.5})",
        R"({"a":[[],[[]]],"b":[true,null]})",        R"({"a":{"b":{"c":{}}}})",
    };
    for (const char *json : cases) {
        const auto frozen = decodeJSON<JSONObject>(QByteArrayView(json));
        EXPECT_EQ(encodeJSON(frozen), encodeJSONValue(decodeJSONValue(QByteArrayView(json)))) << json;
        const QByteArray inArray = "[" + QByteArray(json) + "]";
        const QByteArray expected = "[" + encodeJSON(frozen) + "]";
        EXPECT_EQ(encodeJSON(decodeJSON<std::vector<JSONObject>>(QByteArrayView(inArray))), expected) << json;
    }
}

namespace {
// A record whose free-form maps sit amid other members' texts and numbers.
struct FramedMaps {
    QString lead{};
    std::vector<JSONObject> maps{};
    double n = 0;
    JSONObject z{};
    std::vector<JSONValue> tail{};
    bool operator==(const FramedMaps &) const = default;
    VEXLOR_FIELDS(FramedMaps, lead, maps, n, z, tail)
};
} // namespace

TEST(JSONProperty, MapsFrozenFromInsideADocumentReadAsTheirOwnText)
{
    // Each map is frozen from its stretch of the parsed document, with other texts and numbers
    // before and after it: it must read, write and compare as the same map parsed on its own.
    DocumentGenerator generator(20261213);
    for (int round = 0; round < 500; ++round) {
        const std::string parts[] = {generator.object(0), generator.object(1), generator.object(0)};
        const std::string json = R"({"lead":"text before","maps":[)" + parts[0] + ",{\"k\":[]}," + parts[1] +
                                 R"(],"n":-7,"z":)" + parts[2] + R"(,"tail":["after",2.5,{"x":"y"}]})";
        const auto framed = decodeJSON<FramedMaps>(QByteArrayView(json.data(), qsizetype(json.size())));
        ASSERT_EQ(framed.maps.size(), 3u) << json;
        const JSONObject *frozen[] = {&framed.maps[0], &framed.maps[2], &framed.z};
        for (int i = 0; i < 3; ++i) {
            const JSONValue owned = decodeJSONValue(QByteArrayView(parts[i].data(), qsizetype(parts[i].size())));
            EXPECT_TRUE(*frozen[i] == *owned.asObject()) << parts[i];
            EXPECT_EQ(encodeJSON(*frozen[i]), encodeJSONValue(owned)) << parts[i];
        }
        EXPECT_EQ(encodeJSON(framed.maps[1]), QByteArray(R"({"k":[]})"));
        EXPECT_EQ(framed.lead, QStringLiteral("text before"));
        EXPECT_EQ(encodeJSON(framed.tail), QByteArray(R"(["after",2.5,{"x":"y"}])"));
    }
}

TEST(JSONProperty, AChangedCopyLeavesTheSharedBlockAlone)
{
    const auto frozen = decodeJSON<JSONObject>(QByteArrayView(R"({"b":{"x":[1,"t"]},"a":"keep"})"));
    JSONObject changed = frozen;
    const JSONValue &before = frozen.at(QStringLiteral("a"));
    changed[QStringLiteral("a")] = JSONValue(QStringLiteral("new"));
    changed.erase(QStringLiteral("b"));
    EXPECT_EQ(encodeJSON(changed), QByteArray(R"({"a":"new"})"));
    EXPECT_EQ(before, JSONValue(QStringLiteral("keep")));
    EXPECT_EQ(encodeJSON(frozen), QByteArray(R"({"a":"keep","b":{"x":[1,"t"]}})"));
    EXPECT_FALSE(frozen == changed);

    // An iterator read from the shared members still names its member once the object detaches.
    JSONObject erased = frozen;
    erased.erase(std::as_const(erased).find(QStringLiteral("a")));
    EXPECT_EQ(encodeJSON(erased), QByteArray(R"({"b":{"x":[1,"t"]}})"));
}

TEST(JSONProperty, FrozenMapsOutliveTheMapsTheirMemoryWasSharedWith)
{
    // Small frozen maps share larger allocations, each kept until its last map is gone: a few
    // maps kept from a batch, one of them released on another thread, must read whole after the
    // rest are dropped and later batches fill new allocations. A large map stands alone.
    const auto batch = [](int round) {
        QByteArray json = "[";
        for (int i = 0; i < 400; ++i)
            json += (i ? ",{\"n\":" : "{\"n\":") + QByteArray::number(round * 1000 + i) + R"(,"t":"text )" +
                    QByteArray::number(i) + R"(","a":[1,{"x":null}]})";
        json += R"(,{"big":")" + QByteArray(3000, 'b') + R"("}])";
        return decodeJSON<std::vector<JSONObject>>(QByteArrayView(json));
    };
    std::vector<std::pair<int, JSONObject>> kept;
    JSONObject elsewhere;
    for (int round = 0; round < 3; ++round) {
        auto maps = batch(round);
        ASSERT_EQ(maps.size(), 401u);
        for (int i = 0; i < 400; i += 97)
            kept.emplace_back(round * 1000 + i, std::move(maps[size_t(i)]));
        kept.emplace_back(-1, std::move(maps.back()));
        if (round == 0)
            elsewhere = std::move(maps[1]);
    }
    std::thread([moved = std::move(elsewhere)]() mutable {
        EXPECT_EQ(encodeJSON(moved), QByteArray(R"({"a":[1,{"x":null}],"n":1,"t":"text 1"})"));
        moved = JSONObject();
    }).join();
    for (const auto &[n, map] : kept) {
        if (n < 0) {
            EXPECT_EQ(map.at(QStringLiteral("big")), JSONValue(QString(3000, u'b')));
            continue;
        }
        EXPECT_EQ(encodeJSON(map), R"({"a":[1,{"x":null}],"n":)" + QByteArray::number(n) + R"(,"t":"text )" +
                                       QByteArray::number(n % 1000) + R"("})");
    }
}

// A document with a lone surrogate escape still reads every other character as sent, the
// characters at the top of the last private-use plane included (the reader lends that range to
// the lone units while it parses such a document), whether they come as UTF-8 or as escaped pairs,
// in texts of free-form values, typed fields and keys.
TEST(JSONText, TheLastPrivateUseCharactersStayThemselvesBesideALoneSurrogate)
{
    struct Case {
        const char *json; // one JSON string
        std::u16string expected;
    };
    const Case cases[] = {
        {R"("\udbfe\udc00")", u"\xDBFE\xDC00"},                                // U+10F800
        {"\"\xF4\x8F\xA0\x80\"", u"\xDBFE\xDC00"},                             // the same as UTF-8
        {R"("\udbfd\udfff")", u"\xDBFD\xDFFF"},                                // U+10F7FF
        {"\"\xF4\x8F\x9F\xBF\"", u"\xDBFD\xDFFF"},                             // the same as UTF-8
        {R"("\udbff\udfff")", u"\xDBFF\xDFFF"},                                // U+10FFFF
        {"\"\xF4\x8F\xBF\xBF\"", u"\xDBFF\xDFFF"},                             // the same as UTF-8
        {R"("\udbfd\udffe")", u"\xDBFD\xDFFE"},                                // U+10F7FE, below the range
        {"\"\xF4\x8F\x9F\xBF\xF4\x8F\x9F\xBF\"", u"\xDBFD\xDFFF\xDBFD\xDFFF"}, // two in a row
        {"\"a\xF4\x8F\xBF\xBF\\udbfe\\udc00b\"", u"a\xDBFF\xDFFF\xDBFE\xDC00"
                                                 u"b"},
    };
    for (const Case &c : cases) {
        const QString expected = QString::fromStdU16String(c.expected);
        const std::string value = std::string("[\"\\ud800\",") + c.json + ",\"\\udfff\"]";
        const JSONValue array = decodeJSONValue(QByteArrayView(value.data(), qsizetype(value.size())));
        ASSERT_TRUE(array.isArray()) << value;
        ASSERT_EQ(array.asArray()->size(), 3u) << value;
        EXPECT_EQ(*array.asArray()->at(0).asString(), QString::fromUtf16(u"\xD800")) << value;
        EXPECT_EQ(*array.asArray()->at(1).asString(), expected) << value;
        EXPECT_EQ(*array.asArray()->at(2).asString(), QString::fromUtf16(u"\xDFFF")) << value;
        // Written back and read again, unit for unit.
        const JSONValue again = decodeJSONValue(QByteArrayView(encodeJSONValue(array)));
        EXPECT_EQ(*again.asArray()->at(1).asString(), expected) << value;

        // As a typed field, a key and a text of a frozen map, in one document with a lone unit.
        const std::string envelope = std::string(R"({"code":"not_found","message":)") + c.json +
                                     R"(,"details":{"lone":"\ud800",)" + c.json + ":" + c.json + "}}";
        const auto error = decodeJSON<ErrorEnvelope>(QByteArrayView(envelope.data(), qsizetype(envelope.size())));
        EXPECT_EQ(error.message, expected) << envelope;
        ASSERT_TRUE(error.details) << envelope;
        const auto member = error.details->find(expected);
        ASSERT_NE(member, error.details->end()) << envelope;
        EXPECT_EQ(member->first, expected) << envelope;
        EXPECT_EQ(*member->second.asString(), expected) << envelope;
        EXPECT_EQ(*error.details->at(u"lone"_s).asString(), QString::fromUtf16(u"\xD800")) << envelope;
    }
}

TEST(JSONText, HalfASurrogatePairReadsAsThatCodeUnit)
{
    // Servers that cut UTF-16 text into pieces split an emoji across two deltas; each piece must
    // still be read, so that the joined text is whole again.
    const auto deltaText = [](const char *json) {
        const auto envelope = decodeJSON<EventEnvelope>(QByteArrayView(json));
        return *envelope.data.at(QStringLiteral("text")).asString();
    };
    const QString first =
        deltaText(R"({"id":"e1","type":"assistant.text.delta","createdAt":"t","data":{"text":"a\ud83d"}})");
    const QString second =
        deltaText(R"({"id":"e2","type":"assistant.text.delta","createdAt":"t","data":{"text":"\uDE00b"}})");
    EXPECT_EQ(first, QString::fromUtf16(u"a\xD83D"));
    EXPECT_EQ(first + second, QString::fromUtf8("a\xF0\x9F\x98\x80"
                                                "b"));

    struct Case {
        const char *json;
        std::u16string expected;
    };
    const Case cases[] = {
        {R"("\ud83d")", u"\xD83D"},
        {R"("\ude00")", u"\xDE00"},
        {R"("\ud83d\ud83d")", u"\xD83D\xD83D"},
        {R"("x\ud83d\ude00\ud83dy")", u"x\xD83D\xDE00\xD83Dy"},
        {R"("\\ud83d")", u"\\ud83d"},              // an escaped backslash, not an escape
        {"\"\xF4\x8F\xA0\x80\"", u"\xDBFE\xDC00"}, // the private-use character itself stays as it is
    };
    for (const auto &c : cases) {
        const QString expected = QString::fromStdU16String(c.expected);
        EXPECT_EQ(*decodeJSONValue(QByteArrayView(c.json)).asString(), expected) << c.json;
        const std::string wrapped = std::string(R"({"code":"not_found","message":)") + c.json + "}";
        EXPECT_EQ(decodeJSON<ErrorEnvelope>(QByteArrayView(wrapped.data(), qsizetype(wrapped.size()))).message,
                  expected)
            << c.json;
    }
    // With an integer beyond 64 bits in the same document, both are read.
    const auto both = decodeJSON<JSONObject>(QByteArrayView(R"({"n":123456789012345678901234,"t":"\ud83d"})"));
    EXPECT_EQ(*both.at(QStringLiteral("t")).asString(), QString::fromUtf16(u"\xD83D"));
    EXPECT_EQ(*both.at(QStringLiteral("n")).asNumber(), 123456789012345678901234.0);
    // Every other malformed escape is still refused.
    for (const char *bad : {R"("\uZZZZ")", R"("\x")", R"("\u12")", "\"\\"})
        EXPECT_THROW(decodeJSONValue(QByteArrayView(bad)), DecodeError) << bad;
}
