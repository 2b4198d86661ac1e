/*
 * Checks that texts compare by canonical equivalence, so that a precomposed accent equals a letter
 * followed by a combining mark, while reading and writing leave the characters as they came. A
 * table of pairs tries the comparison on bare texts and on JSON values. The tests after it carry
 * the same rule through records, lists, map keys and nested free-form data, and then show two
 * decoded events that are equal although their bytes differ.
 */
#include "VexlorOS/model/TextEquality.h"
#include "VexlorOS/model/AccountTypes.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/SessionTypes.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

QString text(std::u16string_view units)
{
    // The size is passed along because a view need not end in a null character.
    return QString::fromUtf16(units.data(), qsizetype(units.size()));
}

// A pair of texts as UTF-16 units, whether they must compare equal, and the reason printed when
// they do not.
struct TextCase {
    std::u16string_view a;
    std::u16string_view b;
    bool equal;
    const char *why;
};

// Canonically equivalent texts are equal; texts that only look alike (compatibility forms, case)
// are not.
const TextCase textCases[] = {
    {u"caf\u00E9", u"cafe\u0301", true, "precomposed and decomposed accent"},
    {u"\u00C5", u"\u212B", true, "Angstrom sign and A with ring"},
    {u"K", u"\u212A", true, "the Kelvin sign decomposes to ASCII"},
    {u"\uAC00", u"\u1100\u1161", true, "Hangul syllable and its jamo"},
    {u"a\u0301\u0323", u"a\u0323\u0301", true, "combining marks in canonical order"},
    {u"\u1E69", u"s\u0323\u0307", true, "s with dot below and above"},
    {u"same", u"same", true, "identical ASCII"},
    {u"\xD800", u"\xD800", true, "the same lone surrogate"},
    {u"cafe", u"caf\u00E9", false, "an accent is a difference"},
    {u"\uFB01", u"fi", false, "a ligature is only compatibility-equivalent"},
    {u"\u00E9", u"\u00C9", false, "case"},
    {u"a\u0301\u0301", u"a\u0301", false, "a repeated mark"},
    {u"\xD800", u"\xD801", false, "different lone surrogates"},
    {u"id_1", u"id_2", false, "ASCII"},
};

TEST(TextEquality, TextsAreEqualWhenCanonicallyEquivalent)
{
    for (const TextCase &c : textCases) {
        const QString a = text(c.a), b = text(c.b);
        EXPECT_EQ(textEqual(a, b), c.equal) << c.why;
        // Tried both ways round because one side may be plain ASCII: "K" equals the Kelvin sign,
        // so an ASCII text on either side cannot settle the answer by itself.
        EXPECT_EQ(textEqual(b, a), c.equal) << c.why;
        EXPECT_EQ(JSONValue(a) == JSONValue(b), c.equal) << c.why;
    }
}

// Every text of a record and of a free-form value compares so: fields, optionals, lists, the keys
// and values of text maps, and the keys and texts of free-form maps at any depth.
TEST(TextEquality, RecordsAndFreeFormValuesCompareTheirTextsSo)
{
    const QString composed = u"Caf\u00E9"_s, decomposed = u"Cafe\u0301"_s, other = u"Cafe"_s;
    // Runs the checks twice, with a text that must match and one that must not, so a comparison
    // that always gave the same answer would fail.
    for (const auto &[b, equal] : {std::pair{decomposed, true}, std::pair{other, false}}) {
        SCOPED_TRACE(b.toStdString());
        Session sa, sb;
        sa.id = sb.id = u"sess_1"_s;
        sa.title = composed;
        sb.title = b;
        EXPECT_EQ(sa == sb, equal) << "optional text field";
        // The titles have to go first: in the second round they differ, and the sessions would be
        // unequal whatever workspaceId did.
        sa.title.reset();
        sb.title.reset();
        sa.workspaceId = composed;
        sb.workspaceId = b;
        EXPECT_EQ(sa == sb, equal) << "required text field";

        SessionSecretsSubmitRequest ra{u"f"_s, {{composed, u"v"_s}}}, rb{u"f"_s, {{b, u"v"_s}}};
        EXPECT_EQ(ra == rb, equal) << "text map key";
        ra.values = {{u"k"_s, composed}};
        rb.values = {{u"k"_s, b}};
        EXPECT_EQ(ra == rb, equal) << "text map value";

        // The first elements are the same, so the second decides.
        SessionSecretsSubmitResponse la{u"f"_s, std::nullopt, {u"a"_s, composed}};
        SessionSecretsSubmitResponse lb{u"f"_s, std::nullopt, {u"a"_s, b}};
        EXPECT_EQ(la == lb, equal) << "list of texts";

        // Places the pair in an object inside a list inside the data, between two equal
        // neighbours, so the comparison has to go down three levels to find it.
        const auto envelope = [](const QString &key, const QString &value) {
            EventEnvelope event;
            event.id = u"e1"_s;
            event.data = JSONObject{{u"a"_s, 1}, {u"nested"_s, JSONArray{JSONObject{{key, value}}}}, {u"z"_s, 2}};
            return event;
        };
        EXPECT_EQ(envelope(u"k"_s, composed) == envelope(u"k"_s, b), equal) << "text deep in event data";
        EXPECT_EQ(envelope(composed, u"v"_s) == envelope(b, u"v"_s), equal) << "key deep in event data";

        ReadyStatus ya{std::map<QString, JSONObject>{{composed, JSONObject{{u"ok"_s, true}}}}, true};
        ReadyStatus yb{std::map<QString, JSONObject>{{b, JSONObject{{u"ok"_s, true}}}}, true};
        EXPECT_EQ(ya == yb, equal) << "key of a map of maps";
    }

    // Keys in another order after their canonical form still pair up with their own values.
    const JSONObject x{{u"\u00E9"_s, 1}, {u"f"_s, 2}, {u"z"_s, 3}};
    const JSONObject y{{u"e\u0301"_s, 1}, {u"f"_s, 2}, {u"z"_s, 3}};
    const JSONObject swapped{{u"e\u0301"_s, 2}, {u"f"_s, 1}, {u"z"_s, 3}};
    EXPECT_EQ(JSONValue(x), JSONValue(y));
    // The keys match but two values have changed places, so comparing keys and values as separate
    // sets would not do.
    EXPECT_NE(JSONValue(x), JSONValue(swapped));
    EXPECT_NE(JSONValue(x), JSONValue(JSONObject{{u"\u00E9"_s, 1}, {u"f"_s, 2}}));
}

// Decoding keeps the text exactly as sent: equivalence is a matter of comparing, not of reading.
TEST(TextEquality, DecodingKeepsTheTextAsSent)
{
    const char *json = R"({"id":"e1","type":"session.updated","createdAt":"t","data":{"e\u0301":"Cafe\u0301"}})";
    const auto event = decodeJSON<EventEnvelope>(QByteArrayView(json));
    ASSERT_EQ(event.data.size(), 1u);
    EXPECT_EQ(event.data.begin()->first, u"e\u0301"_s);
    EXPECT_EQ(*event.data.begin()->second.asString(), u"Cafe\u0301"_s);
    const QByteArray written = encodeJSON(event);
    EXPECT_TRUE(written.contains("\"e\xCC\x81\":\"Cafe\xCC\x81\"")) << written.constData();
    const auto composed = decodeJSON<EventEnvelope>(
        QByteArrayView(R"({"id":"e1","type":"session.updated","createdAt":"t","data":{"\u00e9":"Caf\u00e9"}})"));
    EXPECT_EQ(event, composed);
    // Equal events can have different bytes, so encoded JSON cannot stand in for comparing
    // records.
    EXPECT_NE(encodeJSON(event), encodeJSON(composed));
}

} // namespace
