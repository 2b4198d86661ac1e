// Text readers: the streaming narrative cleaning equals the whole-text cleaning of every prefix,
// and the scrub of internal identifiers leaves code as written (all that follows a fence's first
// line, when no line can close it);
// an internet date-time is the instant its fields spell, or refused when a field is out of
// range; the grapheme cut is the n-th grapheme boundary of the whole text (never one inside a
// surrogate pair); the tool-argument readers agree with the members of the arguments object.

#include "VexlorOS/local_runtime/LocalText.h"
#include "VexlorOS/local_runtime/LocalToolArguments.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/RelativeTime.h"
#include "VexlorOS/sessions/NarrativeStream.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <chrono>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

void checkNarrative(QByteArrayView input, const QString &raw)
{
    ConversationTranscriptEntry entry;
    detail::resetNarrative(entry, QString(), true);
    qsizetype at = 0;
    for (qsizetype size : fuzz::chunkSchedule(input, raw.size())) {
        if (at >= raw.size())
            break;
        size = std::min(size, raw.size() - at);
        // A delta is decoded text: it never holds half of a surrogate pair.
        if (at + size < raw.size() && raw.at(at + size - 1).isHighSurrogate())
            ++size;
        detail::appendToNarrative(entry, QStringView(raw).sliced(at, size));
        at += size;
        const QString expected = detail::narrativeText(QStringView(raw).first(at));
        VEXLOR_FUZZ_CHECK(entry.text == expected, "streamed " + fuzz::describe(entry.text) + ", whole " +
                                                      fuzz::describe(expected) + " after " +
                                                      fuzz::describe(raw.first(at)));
    }
}

void checkCodeKept(const QString &text)
{
    QString line = text;
    line.remove(u'\n');
    const QString fenced = u"```\n"_s + line;
    const QString scrubbed = ConversationEventReducer::scrubInternalIds(fenced);
    VEXLOR_FUZZ_CHECK(scrubbed == fenced.trimmed(), "code in a fence scrubbed to " + fuzz::describe(scrubbed));
}

// The instant a date-time's fields spell, worked out apart from the reader under test.
std::optional<qint64> instantOfFields(const QString &text)
{
    static const QRegularExpression shape(u"^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})"
                                          u"(?:\\.([0-9]+))?(?:Z|([+-])([0-9]{2}):([0-9]{2}))$"_s);
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto field = [&](int index) { return match.captured(index).toInt(); };
    const int year = field(1), month = field(2), day = field(3);
    const int hour = field(4), minute = field(5), second = field(6);
    const bool hasOffset = match.hasCaptured(8);
    const int offsetHours = hasOffset ? field(9) : 0, offsetMinutes = hasOffset ? field(10) : 0;
    // Year 0 does not exist in Qt's calendar; the other ranges are the format's own.
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                           std::chrono::day(unsigned(day))};
    if (year < 1 || !date.ok() || hour > 23 || minute > 59 || second > 59 || offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;
    const QString fraction = QString(match.captured(7) + u"000"_s).left(3);
    const qint64 days = std::chrono::sys_days(date).time_since_epoch().count();
    qint64 offsetMsecs = (offsetHours * 60 + offsetMinutes) * 60'000;
    if (match.captured(8) == u"-"_s)
        offsetMsecs = -offsetMsecs;
    return days * 86'400'000 + ((hour * 60 + minute) * 60 + second) * qint64(1000) + fraction.toInt() - offsetMsecs;
}

void checkDateTime(const QString &text)
{
    const auto parsed = parseInternetDateTime(text);
    const auto expected = instantOfFields(text);
    const std::optional<qint64> actual = parsed ? std::optional(parsed->toMSecsSinceEpoch()) : std::nullopt;
    VEXLOR_FUZZ_CHECK(actual == expected,
                      fuzz::describe(text) + " read as " + (actual ? std::to_string(*actual) : std::string("nothing")) +
                          ", its fields spell " + (expected ? std::to_string(*expected) : std::string("nothing")));
}

void checkGraphemeCut(QByteArrayView input)
{
    if (input.isEmpty())
        return;
    const qsizetype count = static_cast<unsigned char>(input[0]) % 64;
    const QString text = QString::fromUtf8(input.sliced(1));
    std::optional<qsizetype> expected;
    if (count == 0) {
        if (!text.isEmpty())
            expected = 0;
    } else {
        // Qt's syllable rules for a few scripts put a boundary after every UTF-16 unit of the
        // neutral characters around them; one between the halves of a surrogate pair is none.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        for (qsizetype seen = 0; finder.toNextBoundary() != -1 && finder.position() < text.size();) {
            const qsizetype at = finder.position();
            if (text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate())
                continue;
            if (++seen == count) {
                expected = at;
                break;
            }
        }
    }
    VEXLOR_FUZZ_CHECK(characterCutIndex(text, count) == expected,
                      "cut of " + std::to_string(count) + " characters of " + fuzz::describe(text));
}

template <class T> std::optional<T> decodeAs(const QByteArray &json)
{
    try {
        return decodeJSON<T>(QByteArrayView(json));
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

void checkToolArguments(QByteArrayView input)
{
    const QString argumentsJSON = QString::fromUtf8(input);
    const JSONObject arguments = LocalToolArguments::parse(argumentsJSON);
    const JSONObject expected = decodeAs<JSONObject>(argumentsJSON.toUtf8()).value_or(JSONObject());
    VEXLOR_FUZZ_CHECK(arguments == expected, "the arguments are not the decoded object");
    for (const auto &[key, value] : arguments) {
        const QByteArray member = encodeJSON(value);
        const auto text = decodeAs<QString>(member);
        VEXLOR_FUZZ_CHECK(LocalToolArguments::text(arguments, key) == text, "text of " + fuzz::describe(key));
        VEXLOR_FUZZ_CHECK(LocalToolArguments::nonEmptyText(arguments, key) ==
                              (text && !text->isEmpty() ? text : std::nullopt),
                          "non-empty text of " + fuzz::describe(key));
        const auto objects = decodeAs<std::vector<JSONObject>>(member);
        const auto list = LocalToolArguments::listOfObjects(arguments, key);
        VEXLOR_FUZZ_CHECK(list.has_value() == objects.has_value(), "list of objects of " + fuzz::describe(key));
        if (list) {
            VEXLOR_FUZZ_CHECK(list->size() == objects->size(), "list size of " + fuzz::describe(key));
            for (size_t i = 0; i < list->size(); ++i)
                VEXLOR_FUZZ_CHECK(*(*list)[i] == (*objects)[i], "list element of " + fuzz::describe(key));
        }
    }
}

} // namespace

VEXLOR_FUZZ_PROPERTY(text)
{
    const QString text = QString::fromUtf8(input);
    checkNarrative(input, text);
    checkCodeKept(text);
    checkDateTime(text);
    checkGraphemeCut(input);
    checkToolArguments(input);
}
