// HTTP helpers: the part headers of an upload never hold a line break or an unescaped quote of
// the file name; an encoded path segment holds only the allowed bytes and decodes back; a failure
// text stays within 280 user-perceived characters plus "…" and never repeats a web page.

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/client/VexlorHTTPPath.h"
#include "VexlorOS/client/VexlorHTTPTransport.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QTextBoundaryFinder>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

// Percent escapes stand for UTF-8 bytes, so a non-ASCII character has to come out as ASCII escapes
// to pass the first check.
void checkPathSegment(const QString &text)
{
    const QString encoded = VexlorHTTPPath::encodeSegment(text);
    // A slash is missing from the set, so it has to be escaped. '%' is in it for the escapes
    // themselves, which means the loop cannot tell a stray '%' from a real escape; that is left to
    // the decoding check.
    static const QByteArray allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,=:@%";
    for (const QChar c : encoded)
        VEXLOR_FUZZ_CHECK(c.unicode() < 0x80 && allowed.contains(char(c.unicode())),
                          "segment " + fuzz::describe(encoded) + " holds a byte outside the allowed set");
    // The loop has already required plain ASCII, so toLatin1() loses nothing here.
    VEXLOR_FUZZ_CHECK(QByteArray::fromPercentEncoding(encoded.toLatin1()) == text.toUtf8(),
                      "segment " + fuzz::describe(encoded) + " does not decode back");
}

// The finder starts at position 0 and each step lands on the end of one character, so "abc" stops
// at 1, 2 and 3 and gives 3.
qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The characters of `text` that end at or before `position`, or -1 when no character ends there.
qsizetype graphemesBefore(const QString &text, qsizetype position)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype at = 0;
    // The position is tested before the finder moves, so position 0 gives 0. For "e", a combining
    // accent and "x", position 2 gives 1, while position 1 gives -1 because the first step lands
    // on 2.
    while (at < position && (at = finder.toNextBoundary()) != -1)
        ++count;
    return at == position ? count : -1;
}

void checkFailureMessage(qint64 status, const QString &text)
{
    const QString message = VexlorHTTPTransport::failureMessage(status, text);
    const QString trimmed = text.trimmed();
    // This case comes first because a web page may also be short or long, and would otherwise be
    // expected back as text.
    if (trimmed.startsWith(u"<!") || trimmed.toLower().startsWith(u"<html")) {
        VEXLOR_FUZZ_CHECK(message.startsWith(u"Request failed ("_s) ||
                              message.startsWith(u"Service temporarily unavailable ("_s),
                          "a web page shown as " + fuzz::describe(message));
        return;
    }
    // A body of nothing but white space counts as empty, since the trimmed text is what is tested.
    if (trimmed.isEmpty()) {
        VEXLOR_FUZZ_CHECK(message == u"Request failed (%1)"_s.arg(status),
                          "an empty body read as " + fuzz::describe(message));
    } else if (graphemeCount(trimmed) <= 280) {
        VEXLOR_FUZZ_CHECK(message == trimmed, "a short body shown as " + fuzz::describe(message));
    } else {
        VEXLOR_FUZZ_CHECK(message.endsWith(u"…"_s), "a long body without the ellipsis");
        // The ellipsis is a single UTF-16 unit, so chopping one unit removes exactly it.
        const QString kept = message.chopped(1);
        VEXLOR_FUZZ_CHECK(trimmed.startsWith(kept), "the cut text is not the start of the body");
        // Counted in the whole body: a malformed sequence may break otherwise in a prefix of it.
        VEXLOR_FUZZ_CHECK(graphemesBefore(trimmed, kept.size()) == 280,
                          "cut at " + std::to_string(graphemesBefore(trimmed, kept.size())) + " characters");
    }
}

void checkMultipart(QByteArrayView input)
{
    // Input: file name, NUL, MIME type, NUL, file bytes.
    const qsizetype first = input.indexOf('\0');
    // This index counts from the byte after the first NUL, not from the start of the input. For
    // "a", NUL, "b", NUL, "c" both indexes are 1, and the file bytes start at 1 + 1 + 1 + 1 = 4.
    const qsizetype second = first < 0 ? -1 : input.sliced(first + 1).indexOf('\0');
    const QString fileName = QString::fromUtf8(first < 0 ? input : input.first(first));
    const QString mimeType =
        first < 0 ? u"text/plain"_s
                  : QString::fromUtf8(second < 0 ? input.sliced(first + 1) : input.sliced(first + 1, second));
    const QByteArray fileBytes = second < 0 ? QByteArray() : input.sliced(first + 1 + second + 1).toByteArray();

    // A tab is the one character below 0x20 that does not count as a control character here. The
    // flag is checked both ways: a refusal needs it set, an accepted type needs it clear.
    bool controlInType = false;
    for (const QChar c : mimeType)
        controlInType = controlInType || (c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F;
    const QString boundary = u"vexlor-FUZZ"_s;
    QByteArray body;
    try {
        body = VexlorHTTPTransport::multipartBody(boundary, fileBytes, fileName, mimeType);
    } catch (const VexlorAPIError &) {
        VEXLOR_FUZZ_CHECK(controlInType, "a MIME type without control characters was refused");
        return;
    }
    VEXLOR_FUZZ_CHECK(!controlInType, "a MIME type with a control character was taken: " + fuzz::describe(mimeType));

    const QByteArray opening = "--vexlor-FUZZ\r\n";
    // The leading line break belongs to the boundary, so it must not be counted as file content.
    const QByteArray closing = "\r\n--vexlor-FUZZ--\r\n";
    VEXLOR_FUZZ_CHECK(body.startsWith(opening) && body.endsWith(closing), "the part is not framed by its boundary");
    // The first blank line ends the headers; the file bytes may hold the same four bytes, but only
    // later.
    const qsizetype headEnd = body.indexOf("\r\n\r\n", opening.size());
    VEXLOR_FUZZ_CHECK(headEnd >= 0, "the part has no end of headers");
    VEXLOR_FUZZ_CHECK(body.sliced(headEnd + 4, body.size() - headEnd - 4 - closing.size()) == fileBytes,
                      "the file bytes are not the part's content");
    // Splitting at '\n' leaves a '\r' on the first line but none on the last, because headEnd lies
    // before the final line break. A stray '\n' in a header shows up as an extra line.
    const QList<QByteArray> lines = body.sliced(opening.size(), headEnd - opening.size()).split('\n');
    VEXLOR_FUZZ_CHECK(lines.size() == 2, "the part head has " + std::to_string(lines.size()) + " lines");
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        VEXLOR_FUZZ_CHECK(!line.contains('\r') && !line.contains('\n'), "a line break inside a part header");
    }

    // The file name is one quoted string that runs to the end of its header line.
    const QByteArray disposition = lines[0].chopped(1);
    const QByteArray prefix = "Content-Disposition: form-data; name=\"file\"; filename=\"";
    VEXLOR_FUZZ_CHECK(disposition.startsWith(prefix) && disposition.endsWith('"'), "a malformed disposition header");
    QByteArray unescaped;
    const QByteArray quoted = disposition.sliced(prefix.size(), disposition.size() - prefix.size() - 1);
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        // Only a bare quote is met here, because the escape branch below steps over the character
        // after a backslash: a\"b reads back as a"b.
        VEXLOR_FUZZ_CHECK(quoted[i] != '"', "an unescaped quote in the file name: " + fuzz::describe(disposition));
        if (quoted[i] == '\\') {
            VEXLOR_FUZZ_CHECK(i + 1 < quoted.size(), "a dangling escape in the file name");
            ++i;
        }
        unescaped += quoted[i];
    }
    // Line breaks are expected to be dropped from the name, not escaped, so "a", CR, LF, "b" must
    // read back as "ab".
    QString expectedName = fileName;
    expectedName.remove(u'\r').remove(u'\n');
    VEXLOR_FUZZ_CHECK(unescaped == expectedName.toUtf8(), "the file name does not read back");
    VEXLOR_FUZZ_CHECK(lines[1] == "Content-Type: " + mimeType.toUtf8(), "the content type does not read back");
}

} // namespace

VEXLOR_FUZZ_PROPERTY(http_helpers)
{
    const QString text = QString::fromUtf8(input);
    checkPathSegment(text);
    // The status stays within 400 to 599: byte 199 gives 599 and byte 200 gives 400 again. Without
    // the cast, a signed char could be negative and take it below 400.
    const qint64 status = input.isEmpty() ? 500 : 400 + static_cast<unsigned char>(input[0]) % 200;
    checkFailureMessage(status, text);
    // The raw bytes are passed on, not the decoded text, so that file content which is not valid
    // UTF-8 is tried as well.
    checkMultipart(input);
}
