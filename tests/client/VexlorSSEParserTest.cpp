/*
 * Checks how the event-stream parser turns one block of text into a raw event, a comment or
 * nothing. A table of fixed blocks pins the field rules one at a time. A second test builds random
 * blocks and compares the parser with readWholeBlock, a plain reference reading kept here. Both
 * tests turn results into text through describe, so a mismatch shows which field differs. A rule
 * changed in the parser has to be changed in readWholeBlock as well, or the random test fails.
 */
#include "VexlorOS/client/VexlorSSEParser.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <charconv>
#include <random>
#include <string>
#include <vector>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

VexlorSSERawEvent event(std::optional<QString> id, std::optional<QString> name, QString data,
                        std::optional<qint64> retry = std::nullopt)
{
    return VexlorSSERawEvent{std::move(id), std::move(name), std::move(data), retry};
}

// An absent optional prints as none and a present empty one as '', so an empty id and a missing id
// give different text.
std::string describe(const VexlorSSEParseResult &result)
{
    if (std::holds_alternative<std::monostate>(result))
        return "nothing";
    if (const auto *comment = std::get_if<VexlorSSEComment>(&result))
        return "comment[" + comment->message.toStdString() + "]";
    // Neither nothing nor a comment is left at this point, so std::get finds an event and does not
    // throw.
    const auto &e = std::get<VexlorSSERawEvent>(result);
    return "event[id=" + (e.id ? "'" + e.id->toStdString() + "'" : std::string("none")) +
           " event=" + (e.event ? "'" + e.event->toStdString() + "'" : std::string("none")) + " data='" +
           e.data.toStdString() + "' retry=" + (e.retry ? std::to_string(*e.retry) : std::string("none")) + "]";
}

} // namespace

TEST(VexlorSSEParser, BlockCases)
{
    const QString envelope =
        uR"({"id":"e1","type":"session.created","createdAt":"t","data":{},"durable":{"aggregateID":"s","seq":42,"version":1}})"_s;
    struct Case {
        const char *name;
        QString block; // as the reader builds it: each line followed by "\n"
        VexlorSSEParseResult expected;
    };
    // In the expected events {} means the field is absent, while u""_s means it is present and
    // empty.
    const std::vector<Case> cases = {
        {"one data line", u"id: e1\ndata: "_s + envelope + u"\n"_s, event(u"e1"_s, {}, envelope)},
        {"two data lines join with one newline", u"data: {\"a\":\ndata: 1}\n"_s, event({}, {}, u"{\"a\":\n1}"_s)},
        {"keep-alive comment", u": keep-alive\n"_s, VexlorSSEComment{u"keep-alive"_s}},
        {"comment lines join; spaces and tabs trimmed", u":\t one \n:two\n"_s, VexlorSSEComment{u"one\ntwo"_s}},
        {"a comment beside data is dropped", u": note\ndata: x\n"_s, event({}, {}, u"x"_s)},
        {"no space after the colon", u"data:x\n"_s, event({}, {}, u"x"_s)},
        {"only one space is dropped", u"data:  x\n"_s, event({}, {}, u" x"_s)},
        {"trailing space of the last line goes with the block trim", u"data: x \n"_s, event({}, {}, u"x"_s)},
        {"trailing no-break space goes too", u"data: x\u00A0\n"_s, event({}, {}, u"x"_s)},
        {"retry alone is nothing", u"retry: 3000\n"_s, std::monostate{}},
        {"retry with data", u"retry: +25\ndata: a\n"_s, event({}, {}, u"a"_s, 25)},
        {"negative retry at the 64-bit edge", u"retry: -9223372036854775808\ndata: a\n"_s,
         event({}, {}, u"a"_s, std::numeric_limits<qint64>::min())},
        {"retry beyond 64 bits is absent", u"retry: 9223372036854775808\ndata: a\n"_s, event({}, {}, u"a"_s)},
        {"retry that is not a number is absent", u"retry: 5s\ndata: a\n"_s, event({}, {}, u"a"_s)},
        {"a later empty retry clears it", u"retry: 5\nretry:\ndata: a\n"_s, event({}, {}, u"a"_s)},
        {"an empty id is an id", u"id:\n"_s, event(u""_s, {}, u""_s)},
        {"later id and event replace earlier", u"id: 1\nevent: a\nid: 2\nevent: b\n"_s, event(u"2"_s, u"b"_s, u""_s)},
        {"named event", u"event: session.status\nid: 7\ndata: {\"x\":1}\n"_s,
         event(u"7"_s, u"session.status"_s, u"{\"x\":1}"_s)},
        {"a field without colon is a name with an empty value", u"data\n"_s, event({}, {}, u""_s)},
        {"field names are case-sensitive", u"Data: x\nID: 1\n"_s, std::monostate{}},
        {"unknown fields alone are nothing", u"foo: bar\n"_s, std::monostate{}},
        {"whitespace only is nothing", u"  \n\t\n"_s, std::monostate{}},
        {"UTF-8 data", u"data: d\u00E9j\u00E0 \u2014 \U0001F600\n"_s,
         event({}, {}, u"d\u00E9j\u00E0 \u2014 \U0001F600"_s)},
        {"a colon inside the value stays", u"data: a: b\n"_s, event({}, {}, u"a: b"_s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const VexlorSSEParseResult result = VexlorSSEParser::parse(c.block);
        EXPECT_EQ(describe(result), describe(c.expected));
        // Compares the values themselves; the text comparison above makes a failure readable.
        EXPECT_TRUE(result == c.expected);
    }
}

namespace {

// The whole-block reading, written plainly over text: trim the block, then read its lines.
VexlorSSEParseResult readWholeBlock(const QByteArray &block)
{
    // from_chars takes a minus but no plus, so a plus is removed first, only when a digit follows:
    // "+25" gives 25, while "+-1" stays whole and fails. The number must use up the whole text, so
    // "5s" is absent, and so is 9223372036854775808, one beyond the largest qint64.
    const auto integer = [](const QString &text) -> std::optional<qint64> {
        const std::string digits =
            (text.startsWith(u'+') && text.size() > 1 && text[1].isDigit() ? text.mid(1) : text).toStdString();
        qint64 value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return value;
    };
    // Narrower than QString::trimmed: a no-break space at the edge of a comment line inside the
    // block stays.
    const auto trimSpacesAndTabs = [](QString text) {
        while (text.startsWith(u' ') || text.startsWith(u'\t'))
            text.remove(0, 1);
        while (text.endsWith(u' ') || text.endsWith(u'\t'))
            text.chop(1);
        return text;
    };
    VexlorSSERawEvent event;
    QStringList data;
    QStringList comments;
    bool hasData = false;
    // Trimming comes before splitting, so it reaches only the start of the first line and the end
    // of the last: "data: x \n" loses its trailing space, but the same line followed by another
    // keeps it. An empty block still gives one empty line, which matches no field.
    for (const QString &line : QString::fromUtf8(block).trimmed().split(u'\n')) {
        if (line.startsWith(u':')) {
            comments << trimSpacesAndTabs(line.mid(1));
            continue;
        }
        // The first colon ends the name, so "data: a: b" has the value "a: b".
        const qsizetype colon = line.indexOf(u':');
        const QString name = colon < 0 ? line : line.left(colon);
        QString value = colon < 0 ? QString() : line.mid(colon + 1);
        if (value.startsWith(u' '))
            value.remove(0, 1);
        if (name == u"data"_s) {
            data << value;
            // Set for an empty value too, so "data" alone makes an event with empty data.
            hasData = true;
        } else if (name == u"id"_s) {
            event.id = value;
        } else if (name == u"event"_s) {
            event.event = value;
        } else if (name == u"retry"_s) {
            // Assigned even when the number can't be read, so a later bad or empty retry clears an
            // earlier good one.
            event.retry = integer(value);
        }
    }
    // Retry does not count here: alone it makes no event. An event wins over comments, which are
    // then dropped.
    if (hasData || event.id || event.event) {
        event.data = data.join(u'\n');
        return event;
    }
    // Tests the list, not the joined text, so a lone ":" is a comment with an empty message.
    if (!comments.isEmpty())
        return VexlorSSEComment{comments.join(u'\n')};
    return std::monostate{};
}

} // namespace

// Blocks put together from field names, colons, digits and white space of several kinds, ASCII
// and not, read the same line by line as read whole.
TEST(VexlorSSEParser, ReadingLineByLineMatchesReadingTheWholeBlock)
{
    // Repeated entries weight the draw: three of the 24 are newlines, so about one piece in eight
    // ends a line. Each piece holds whole characters, so joining them never cuts a UTF-8 sequence.
    const std::vector<QByteArray> pieces = {
        "data", "id", "event", "retry", ":", ":",         " ",         " ",  "\t",    "\n",  "\n", "\n",
        "x",    "1",  "-",     "+",     "é", "\u00A0"_ba, "\u3000"_ba, "\r", "data:", "id:", "\v", "\u2028"_ba};
    // With a fixed seed and plain remainders instead of a library distribution, the same blocks
    // come up on every run.
    std::mt19937 random(17);
    for (int round = 0; round < 20000; ++round) {
        QByteArray block;
        // From 0 to 13 pieces, so the empty block is covered too.
        const int count = int(random() % 14);
        for (int i = 0; i < count; ++i)
            block += pieces[random() % pieces.size()];
        SCOPED_TRACE(block.toStdString());
        const VexlorSSEParseResult expected = readWholeBlock(block);
        // Passes UTF-8 bytes, where BlockCases passes a QString.
        const VexlorSSEParseResult result = VexlorSSEParser::parse(QByteArrayView(block));
        // ASSERT ends the test at the first block that differs, and the trace above prints that
        // block.
        ASSERT_EQ(describe(result), describe(expected));
    }
}
