/*
 * Checks the JSON coding shared by the model records, using a sample record declared here, then
 * the error envelope and the cursor page. A record lists its fields once in VEXLOR_FIELDS, and
 * `decodeJSON` and `encodeJSON` work from that. The tests decode a literal, look at the fields or
 * write the record again, and compare. For bad input they read the text of the thrown DecodeError,
 * which starts with the path of the field unless the fault is at the top.
 */
#include "VexlorOS/model/CursorPage.h"
#include "VexlorOS/model/ErrorEnvelope.h"
#include "VexlorOS/model/JSONCoding.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

// A record with one field of every kind the wire uses.
struct Sample {
    std::optional<QString> alias;
    qint64 count = 0;
    std::optional<JSONObject> meta;
    std::optional<CursorPage> page;
    double score = 0;
    // The braces give the enumeration a definite value, so a default-made sample can be compared
    // without reading an uninitialised member.
    SyncStatus status{};
    std::vector<QString> tags;
    std::optional<std::map<QString, QString>> values;
    std::optional<std::map<QString, JSONObject>> checks;
    std::optional<bool> flag;

    // Compares member by member, so an absent optional differs from one that holds an empty value.
    bool operator==(const Sample &) const = default;
    // A field added to the record must be added here too, or the coding does not see it while the
    // comparison above does.
    VEXLOR_FIELDS(Sample, alias, count, meta, page, score, status, tags, values, checks, flag)
};

struct SampleList {
    CursorPage cursor;
    std::vector<Sample> data;

    bool operator==(const SampleList &) const = default;
    VEXLOR_FIELDS(SampleList, cursor, data)
};

template <class T> T decode(const char *json)
{
    return decodeJSON<T>(QByteArrayView(json));
}

// The description of the decode error that `json` gives, or "" when it decodes.
template <class T> QString failure(const char *json)
{
    // Only a DecodeError is turned into text; any other exception leaves the helper and fails the
    // test that called it.
    try {
        decode<T>(json);
    } catch (const DecodeError &error) {
        return error.description();
    }
    return {};
}

} // namespace

TEST(Coding, OnlyRequiredKeysAreWrittenWhenOptionalsAreAbsent)
{
    const auto sample = decode<Sample>(R"({"count":2,"score":0.5,"status":"ready","tags":[]})");
    EXPECT_EQ(encodeJSON(sample), QByteArray(R"({"count":2,"score":0.5,"status":"ready","tags":[]})"));
    // The pointer from `constData` is good only while the temporary array lives, which is until
    // the end of this full expression, so the decoding has to happen inside it.
    EXPECT_EQ(decode<Sample>(encodeJSON(sample).constData()), sample);
}

TEST(Coding, EveryKindRoundTrips)
{
    // Fills every field, with values at the edges: empty text, the smallest 64-bit integer, a null
    // nested in `meta`, and false.
    const char *json = R"({"alias":"","count":-9223372036854775808,"meta":{"a":[1,{"b":null}]},)"
                       R"("page":{"next":"n2"},"score":3,"status":"paused_conflict","tags":["x","y"],)"
                       R"("values":{"API_KEY":"s3cr3t"},"checks":{"db":{"ok":true}},"flag":false})";
    const auto sample = decode<Sample>(json);
    EXPECT_EQ(sample.alias, u""_s);
    EXPECT_EQ(sample.count, std::numeric_limits<qint64>::min());
    EXPECT_EQ(sample.status, SyncStatus::pausedConflict);
    EXPECT_EQ(sample.page->next, u"n2"_s);
    EXPECT_EQ(sample.values->at(u"API_KEY"_s), u"s3cr3t"_s);
    EXPECT_EQ(decode<Sample>(encodeJSON(sample).constData()), sample);
    // A floating field keeps a floating form even when integral.
    EXPECT_TRUE(encodeJSON(sample).contains(R"("score":3.0)"));
}

TEST(Coding, NullOptionalsReadAsAbsentAndUnknownMembersAreIgnored)
{
    // `Alias` comes after a null `alias` with a real value: if names matched without regard to
    // case, the field would read "x" and not be absent.
    const auto sample = decode<Sample>(
        R"({"alias":null,"count":1,"score":1,"status":"setup","tags":[],"meta":null,"extra":{"any":[1,2]},"Alias":"x"})");
    EXPECT_EQ(sample.alias, std::nullopt);
    EXPECT_EQ(sample.meta, std::nullopt);
}

TEST(Coding, FailuresNameTheField)
{
    struct Case {
        const char *json;
        const char *path;
    };
    // Bad counts include a fraction, a number in quotes and 9223372036854775808, which is one more
    // than a qint64 can hold. The rows from `flag` on break optional fields: these may be missing,
    // but a wrong type is an error and not read as absent.
    const Case cases[] = {
        {R"({"score":1,"status":"ready","tags":[]})", "count"},
        {R"({"count":null,"score":1,"status":"ready","tags":[]})", "count"},
        {R"({"count":"3","score":1,"status":"ready","tags":[]})", "count"},
        {R"({"count":3.5,"score":1,"status":"ready","tags":[]})", "count"},
        {R"({"count":9223372036854775808,"score":1,"status":"ready","tags":[]})", "count"},
        {R"({"count":1,"score":"1","status":"ready","tags":[]})", "score"},
        {R"({"count":1,"score":1,"status":"Ready","tags":[]})", "status"},
        {R"({"count":1,"score":1,"status":"ready","tags":[1]})", "tags[0]"},
        {R"({"count":1,"score":1,"status":"ready","tags":[],"flag":0})", "flag"},
        {R"({"count":1,"score":1,"status":"ready","tags":[],"values":{"k":1}})", "values.k"},
        {R"({"count":1,"score":1,"status":"ready","tags":[],"page":{"next":7}})", "page.next"},
        {R"({"count":1,"score":1,"status":"ready","tags":[],"alias":{}})", "alias"},
    };
    // The colon is part of the match, so the path must be complete: a message that begins
    // `values.k: ` would not pass for a row expecting `values`.
    for (const auto &c : cases) {
        const QString description = failure<Sample>(c.json);
        EXPECT_TRUE(description.startsWith(QString::fromLatin1(c.path) + u": "_s))
            << c.json << " gave: " << description.toStdString();
    }
    // A fault in the body itself has no field to name, so the message has no path in front.
    EXPECT_EQ(failure<Sample>("[]"), u"expected an object, found an array"_s);
}

TEST(Coding, OneBadElementFailsTheWholePage)
{
    const QString description =
        failure<SampleList>(R"({"cursor":{},"data":[{"count":1,"score":1,"status":"ready","tags":[]},)"
                            R"({"count":1,"score":1,"status":"bogus","tags":[]}]})");
    EXPECT_EQ(description, u"data[1].status: unknown SyncStatus value \"bogus\""_s);
}

TEST(Coding, EqualityFollowsTheFields)
{
    auto a = decode<Sample>(R"({"count":1,"score":1,"status":"ready","tags":["a","b"],"meta":{"x":1,"y":2}})");
    auto b = decode<Sample>(R"({"meta":{"y":2,"x":1},"tags":["a","b"],"status":"ready","score":1,"count":1})");
    EXPECT_EQ(a, b);
    // The same tags in another order: a list is compared in sequence, unlike the members of `meta`
    // above.
    b.tags = {u"b"_s, u"a"_s};
    EXPECT_NE(a, b);
    // Starts again from an equal copy, so that the alias is the only difference left.
    b = a;
    b.alias = u""_s;
    EXPECT_NE(a, b) << "absent text and empty text differ";
}

TEST(ErrorEnvelope, WithAndWithoutItsOptionalFields)
{
    const auto full = decode<ErrorEnvelope>(
        R"({"code":"not_found","message":"No such session","requestID":"req_1","details":{"id":"s1"}})");
    EXPECT_EQ(full.code, ErrorCode::notFound);
    EXPECT_EQ(full.message, u"No such session"_s);
    EXPECT_EQ(full.requestID, u"req_1"_s);
    EXPECT_EQ(full.details, (JSONObject{{u"id"_s, JSONValue(u"s1"_s)}}));

    const auto bare = decode<ErrorEnvelope>(R"({"code":"rate_limited","message":"Slow down","requestId":"lower-d"})");
    EXPECT_EQ(bare.requestID, std::nullopt) << "a key in another letter case is an unknown member";
    EXPECT_EQ(bare.details, std::nullopt);
    EXPECT_EQ(encodeJSON(bare), QByteArray(R"({"code":"rate_limited","message":"Slow down"})"));

    // An empty description would mean that the body decoded. The three bodies fail for a code
    // outside the list, a missing message and text that is not JSON at all; the last must also
    // arrive as a DecodeError, or it would escape the helper.
    EXPECT_FALSE(failure<ErrorEnvelope>(R"({"code":"idempotency_conflict","message":"x"})").isEmpty());
    EXPECT_FALSE(failure<ErrorEnvelope>(R"({"code":"conflict"})").isEmpty());
    EXPECT_FALSE(failure<ErrorEnvelope>("<html>502</html>").isEmpty());
}

TEST(CursorPage, EmptyPageHasNoKeys)
{
    EXPECT_EQ(encodeJSON(CursorPage{}), QByteArray("{}"));
    // The braces fill the members in order, `next` first, so the null in the body matches the
    // empty optional.
    EXPECT_EQ(decode<CursorPage>(R"({"next":null,"previous":"p"})"), (CursorPage{std::nullopt, u"p"_s}));
}
