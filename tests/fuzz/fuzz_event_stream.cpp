// The event stream (line splitter, block parser, envelope decoder): the same events, comments and
// published resume positions whether the body arrives whole, in arbitrary chunks or byte by byte,
// also with a bound on blocks small enough for the fuzzer's inputs to cross it (a block over it is
// dropped as it arrives, so nothing delivered is over it).

#include "VexlorOS/client/VexlorSSEDecoder.h"
#include "VexlorOS/model/JSONCoding.h"
#include "tests/fuzz/FuzzSupport.h"

#include <variant>
#include <vector>

using namespace vexlor;

namespace {

struct Delivered {
    VexlorSSERawEvent raw;
    QByteArray envelope; // encoded; see below
    bool operator==(const Delivered &) const = default;
};
struct Published {
    std::optional<QString> lastEventId;
    std::optional<qint64> lastSeq;
    bool operator==(const Published &) const = default;
};
using StreamItem = std::variant<Delivered, QString, Published>; // event, comment, resume position

std::vector<StreamItem> decode(QByteArrayView body, const std::vector<qsizetype> &chunks,
                               qsizetype largestBlock = VexlorSSEDecoder::defaultLargestBlock)
{
    std::vector<StreamItem> items;
    VexlorSSEHandlers handlers;
    handlers.onEvent = [&](const EventEnvelope &envelope, const VexlorSSERawEvent &raw) {
        EventEnvelope stable = envelope;
        // A named block whose data is no envelope gets one made up on the spot, with a fresh id
        // (when the block has none) and the current time: those two are not the stream's own.
        // Data that was not UTF-8 reaches the handler with replacement characters, so whether it
        // was an envelope can no longer be told from the text: such envelopes are evened out too.
        bool decodes = true;
        try {
            decodeJSON<EventEnvelope>(QByteArrayView(raw.data.toUtf8()));
        } catch (const DecodeError &) {
            decodes = false;
        }
        if (!decodes)
            VEXLOR_FUZZ_CHECK(raw.event.has_value(), "an envelope was made up for a block without a name");
        if (!decodes || raw.data.contains(QChar::ReplacementCharacter)) {
            stable.createdAt.clear();
            if (!raw.id)
                stable.id.clear();
        }
        VEXLOR_FUZZ_CHECK(raw.data.toUtf8().size() <= 3 * largestBlock, "data over the bound was delivered");
        items.push_back(Delivered{raw, encodeJSON(stable)});
    };
    handlers.onComment = [&](const QString &comment) {
        // Bytes that are not UTF-8 read as replacement characters, three bytes each.
        VEXLOR_FUZZ_CHECK(comment.toUtf8().size() <= 3 * largestBlock, "a comment over the bound was delivered");
        items.push_back(comment);
    };
    VexlorSSEDecoder decoder(
        std::move(handlers), {},
        [&](const std::optional<QString> &lastEventId, const std::optional<qint64> &lastSeq) {
            items.push_back(Published{lastEventId, lastSeq});
        },
        largestBlock);
    qsizetype at = 0;
    for (const qsizetype size : chunks) {
        VEXLOR_FUZZ_CHECK(decoder.feed(body.sliced(at, size)), "the decoder stopped without being asked to");
        at += size;
    }
    return items;
}

} // namespace

VEXLOR_FUZZ_PROPERTY(event_stream)
{
    const auto deliveredWhole = [&](qsizetype largestBlock) {
        return decode(input, input.isEmpty() ? std::vector<qsizetype>{} : std::vector{input.size()}, largestBlock);
    };
    const std::vector<StreamItem> whole = deliveredWhole(VexlorSSEDecoder::defaultLargestBlock);
    for (const qsizetype largestBlock : {VexlorSSEDecoder::defaultLargestBlock, qsizetype(48)}) {
        const std::vector<StreamItem> reference =
            largestBlock == VexlorSSEDecoder::defaultLargestBlock ? whole : deliveredWhole(largestBlock);
        const std::vector<StreamItem> chunked = decode(input, fuzz::chunkSchedule(input, input.size()), largestBlock);
        VEXLOR_FUZZ_CHECK(chunked == reference, "chunked delivery differs from whole delivery");
        const std::vector<StreamItem> bytewise =
            decode(input, std::vector<qsizetype>(size_t(input.size()), 1), largestBlock);
        VEXLOR_FUZZ_CHECK(bytewise == reference, "byte-by-byte delivery differs from whole delivery");
    }

    // Each delivered event is followed by the position it published.
    for (size_t i = 0; i < whole.size(); ++i) {
        if (std::holds_alternative<Delivered>(whole[i]))
            VEXLOR_FUZZ_CHECK(i + 1 < whole.size() && std::holds_alternative<Published>(whole[i + 1]),
                              "an event without its published position");
    }
}
