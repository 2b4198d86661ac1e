#include "VexlorOS/model/JSONValue.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/JSONCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

QByteArray roundTrip(const char *json)
{
    return encodeJSONValue(decodeJSONValue(QByteArrayView(json)));
}

} // namespace

TEST(JSONValue, NumbersFollowTheIntegralRule)
{
    struct Case {
        const char *input;
        const char *written;
    };
    const Case cases[] = {
        {"1", "1"},
        {"1.5", "1.5"},
        {"1e3", "1000"},
        {"3.0", "3"},
        {"-0.0", "0"},
        {"-9223372036854775808", "-9223372036854775808"},
        // 2^63 - 1 becomes the double 2^63, which lies outside the integer range.
        {"9223372036854775807", "9223372036854775808.0"},
        // Twenty digits and more: read as doubles, written as floating-point numbers.
        {"12345678901234567890", "12345678901234567168.0"},
        {"123456789012345678901234", "1.2345678901234569e+23"},
        {"[1,-123456789012345678901234,\"12345678901234567890123\"]",
         "[1,-1.2345678901234569e+23,\"12345678901234567890123\"]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(roundTrip(c.input), QByteArray(c.written)) << c.input;

    EXPECT_EQ(*decodeJSONValue(QByteArrayView("9223372036854775807")).asNumber(), 9223372036854775808.0);
}

// Every number JSON allows is read, whatever its length: integers beyond the 64-bit range in
// either direction (the reader itself stops at -2^63 and 2^64 - 1) as doubles, and nothing else in
// the document is lost for them. Typed integer fields still take exactly the 64-bit integers.
TEST(JSONValue, EveryNumberJSONAllowsIsRead)
{
    struct Case {
        const char *input;
        double value;
    };
    const Case cases[] = {
        {"-9223372036854775808", -9223372036854775808.0},
        {"-9223372036854775809", -9223372036854775809.0},
        {"-9999999999999999999", -9999999999999999999.0},
        {"-10000000000000000000", -1e19},
        {"-123456789012345678901234567890", -123456789012345678901234567890.0},
        {"18446744073709551615", 18446744073709551615.0},
        {"18446744073709551616", 18446744073709551616.0},
        {"99999999999999999999", 99999999999999999999.0},
        {"1E+2", 100},
        {"-0", 0},
        {"2.5e-3", 0.0025},
        {"123456789012345678901234567890e-10", 123456789012345678901234567890e-10},
        {"0.123456789012345678901234567890123", 0.123456789012345678901234567890123},
        {"1e-400", 0},
        {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    for (const auto &c : cases) {
        const JSONValue value = decodeJSONValue(QByteArrayView(c.input));
        ASSERT_TRUE(value.isNumber()) << c.input;
        EXPECT_EQ(*value.asNumber(), c.value) << c.input;
        // Inside a larger document, next to text that looks like a number and a lone surrogate.
        const QByteArray inArray = QByteArray("[\"-9223372036854775809\",") + c.input + ",\"\\ud800\"," + c.input + "]";
        const JSONValue array = decodeJSONValue(QByteArrayView(inArray));
        ASSERT_TRUE(array.isArray()) << inArray.constData();
        EXPECT_EQ(*array.asArray()->at(0).asString(), u"-9223372036854775809"_s);
        EXPECT_EQ(*array.asArray()->at(1).asNumber(), c.value) << inArray.constData();
        EXPECT_EQ(*array.asArray()->at(2).asString(), QString::fromUtf16(u"\xD800"));
        EXPECT_EQ(*array.asArray()->at(3).asNumber(), c.value) << inArray.constData();
        // What is read is written back and reads the same.
        EXPECT_EQ(decodeJSONValue(QByteArrayView(encodeJSONValue(value))), value) << c.input;
    }
    EXPECT_EQ(roundTrip("-9223372036854775809"), QByteArray("-9223372036854775808")) << "rounds to -2^63";
    EXPECT_EQ(roundTrip("-9999999999999999999"), QByteArray("-1e+19"));

    // A whole event holding such a number is read, not dropped, and its integer fields still read
    // every 64-bit integer, the smallest included, and refuse the rest.
    const auto event = decodeJSON<EventEnvelope>(
        QByteArrayView(R"({"id":"e1","type":"tool.progress","createdAt":"t","generation":-9223372036854775808,)"
                       R"("data":{"n":-9223372036854775809,"m":-9999999999999999999}})"));
    EXPECT_EQ(event.generation, std::numeric_limits<qint64>::min());
    EXPECT_EQ(*event.data.at(u"m"_s).asNumber(), -1e19);
    for (const char *generation : {"-9223372036854775809", "9223372036854775808", "18446744073709551616"}) {
        const QByteArray json = QByteArray(R"({"id":"e1","type":"tool.progress","createdAt":"t","generation":)") +
                                generation + R"(,"data":{"n":-9999999999999999999}})";
        EXPECT_THROW(decodeJSON<EventEnvelope>(QByteArrayView(json)), DecodeError) << generation;
    }

    // Only a number no double holds is refused: the finite range ends near 1.8e308.
    for (const char *tooLarge : {"1e400", "-1e400", "1.7976931348623159e308"})
        EXPECT_THROW(decodeJSONValue(QByteArrayView(tooLarge)), DecodeError) << tooLarge;
}

TEST(JSONValue, KindsAreReadExactly)
{
    EXPECT_TRUE(decodeJSONValue(QByteArrayView("true")).isBool());
    EXPECT_TRUE(decodeJSONValue(QByteArrayView("\"true\"")).isString());
    EXPECT_TRUE(decodeJSONValue(QByteArrayView("null")).isNull());
    EXPECT_EQ(roundTrip("{}"), QByteArray("{}"));
    EXPECT_EQ(roundTrip("[]"), QByteArray("[]"));
    EXPECT_EQ(roundTrip("[null,false,\"a\\\"b\\n\\u0001é\"]"), QByteArray("[null,false,\"a\\\"b\\n\\u0001é\"]"));
    EXPECT_THROW(decodeJSONValue(QByteArrayView("{\"a\":")), DecodeError);
}

TEST(JSONValue, TextWithANullCharacterIsWrittenWhole)
{
    // A NUL inside a text (escaped on the wire) must not end the text early when written back.
    EXPECT_EQ(roundTrip("{\"k\\u0000ey\":\"a\\u0000b\"}"), QByteArray("{\"k\\u0000ey\":\"a\\u0000b\"}"));
    const QString text(u"x\0y"_s);
    ASSERT_EQ(text.size(), 3);
    EXPECT_EQ(encodeJSON(text), QByteArray("\"x\\u0000y\""));
}

TEST(JSONValue, HalfASurrogatePairIsWrittenAsItsEscape)
{
    // A text keeps half a surrogate pair read from a \u escape; UTF-8 has no form for it, so it is
    // written as that escape again and reads back as the same text, whole pairs staying UTF-8.
    struct Case {
        std::u16string text;
        const char *json;
    };
    const Case cases[] = {
        {u"\xDFFF", R"("\udfff")"},
        {u"a\xD83D", R"("a\ud83d")"},
        {u"\xD83D\xD83D\xDE00", "\"\\ud83d\xF0\x9F\x98\x80\""},
        {u"\xDE00\xD83Dx\\\"\n", R"("\ude00\ud83dx\\\"\n")"},
        {u"\xDFFF" + std::u16string(u"ff"), R"("\udfffff")"}, // hex digits after it are text
    };
    for (const Case &c : cases) {
        const QString text = QString::fromStdU16String(c.text);
        EXPECT_EQ(encodeJSON(text), QByteArray(c.json)) << c.json;
        EXPECT_EQ(*decodeJSONValue(QByteArrayView(c.json)).asString(), text) << c.json;
        const JSONValue member(JSONObject{{text, JSONValue(text)}});
        EXPECT_EQ(decodeJSONValue(QByteArrayView(encodeJSONValue(member))), member) << c.json;
    }
}

TEST(JSONValue, NonFiniteNumbersRefuseToEncode)
{
    EXPECT_THROW(encodeJSONValue(JSONValue(std::numeric_limits<double>::infinity())), EncodeError);
    EXPECT_THROW(encodeJSONValue(JSONValue(JSONArray{JSONValue(std::nan(""))})), EncodeError);
}

TEST(JSONValue, Equality)
{
    const auto a = decodeJSONValue(QByteArrayView(R"({"x":1,"y":[1,2],"z":{"k":null}})"));
    const auto b = decodeJSONValue(QByteArrayView(R"({"z":{"k":null},"y":[1,2],"x":1.0})"));
    EXPECT_EQ(a, b) << "object equality ignores key order";
    EXPECT_NE(decodeJSONValue(QByteArrayView("[1,2]")), decodeJSONValue(QByteArrayView("[2,1]")));
    EXPECT_NE(JSONValue(1.0), JSONValue(true));
    EXPECT_NE(JSONValue(1.0), JSONValue(u"1"_s));
    EXPECT_NE(JSONValue(), JSONValue(JSONObject{}));
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));
}
