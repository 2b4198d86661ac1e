#include "VexlorOS/client/VexlorSSEDecoder.h"

#include "VexlorOS/model/JSONCoding.h"

#include <simdjson.h>

#include <QDateTime>
#include <QUuid>

#include <algorithm>

namespace vexlor {

namespace {

// The envelope for a named block whose data is a JSON object but not an envelope: the control
// plane sends a few such events (the connection greeting among them), and readers still want
// them in the one envelope shape.
EventEnvelope envelopeForNamedBlock(const VexlorSSERawEvent &raw, JSONObject data)
{
    EventEnvelope envelope;
    envelope.id = raw.id ? *raw.id : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    envelope.type = fromRaw<EventType>(*raw.event).value_or(EventType::serverConnected);
    envelope.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    envelope.data = std::move(data);
    return envelope;
}

// Short field texts become slices of the decoder's shared text blocks: no allocation, and no
// reference-count traffic until they are dropped.
QString fieldText(QByteArrayView bytes)
{
    return detail::toSharedQString(std::string_view(bytes.data(), size_t(bytes.size())));
}

VexlorSSERawEvent rawEvent(const VexlorSSEParser::Fields &fields)
{
    VexlorSSERawEvent raw;
    if (fields.id)
        raw.id = fieldText(*fields.id);
    if (fields.event)
        raw.event = QString::fromUtf8(*fields.event);
    // Shared with the reader's buffer: handlers that keep it take a copy, and the next block then
    // gets a buffer of its own.
    raw.data = VexlorSSEData::fromUtf8(fields.data);
    raw.retry = fields.retry;
    return raw;
}

} // namespace

VexlorSSEDecoder::VexlorSSEDecoder(VexlorSSEHandlers handlers, StopCheck isStopped, Publish publish,
                                   qsizetype largestBlock)
    : m_handlers(std::move(handlers)), m_isStopped(std::move(isStopped)), m_publish(std::move(publish)),
      m_largestBlock(largestBlock)
{
}

bool VexlorSSEDecoder::feed(QByteArrayView chunk)
{
    if (m_stopped)
        return false;
    chunk = skipLine(chunk);
    if (chunk.isEmpty())
        return true;
    m_splitter.feed(chunk, [this](QByteArrayView line) { return onLine(line); });
    // A line that has gathered more than the bound and still goes on: no more of it is kept.
    if (!m_stopped && m_splitter.pendingSize() > m_largestBlock) {
        m_splitter.reset();
        dropBlock();
        m_skippingLine = true;
    }
    return !m_stopped;
}

QByteArrayView VexlorSSEDecoder::skipLine(QByteArrayView chunk)
{
    if (m_skippingLF && !chunk.isEmpty()) {
        m_skippingLF = false;
        if (chunk.front() == '\n')
            chunk = chunk.sliced(1);
    }
    if (!m_skippingLine || chunk.isEmpty())
        return chunk;
    const qsizetype end = detail::findLineBreak(chunk.data(), 0, chunk.size());
    if (end == chunk.size())
        return {};
    m_skippingLine = false;
    if (chunk[end] == '\r') {
        if (end + 1 == chunk.size()) {
            m_skippingLF = true;
            return {};
        }
        if (chunk[end + 1] == '\n')
            return chunk.sliced(end + 2);
    }
    return chunk.sliced(end + 1);
}

bool VexlorSSEDecoder::onLine(QByteArrayView line)
{
    if (m_isStopped && m_isStopped()) {
        m_stopped = true;
        return false;
    }
    if (m_skippingBlock) {
        if (line.isEmpty()) {
            // The outsized block ends here. Its id moves the resume position, published with the
            // next event delivered.
            m_skippingBlock = false;
            if (m_droppedId)
                m_lastEventId = fieldText(*std::exchange(m_droppedId, std::nullopt));
        }
        return true;
    }
    if (line.isEmpty()) {
        endBlock(m_reader.finish());
        return true;
    }
    if (line.size() > m_largestBlock) {
        dropBlock();
        return true;
    }
    m_reader.addLine(line);
    if (m_reader.gathered() > m_largestBlock)
        dropBlock();
    return true;
}

void VexlorSSEDecoder::dropBlock()
{
    if (m_skippingBlock)
        return; // dropped already (an outsized line of a block that outgrew the bound before)
    m_droppedId = m_reader.drop();
    m_skippingBlock = true;
}

void VexlorSSEDecoder::endBlock(VexlorSSEParser::Fields &fields)
{
    // A reconnection time counts in any block, also one without an event; a negative one is not
    // a time. A longer one than a day is taken as a day: callers double it and count it in
    // finer units, and a value near the 64-bit limit would turn negative on the way.
    if (fields.retry && *fields.retry >= 0 && m_handlers.onRetry)
        m_handlers.onRetry(std::min(*fields.retry, VexlorSSEHandlers::longestRetry));
    switch (fields.kind) {
    case VexlorSSEParser::Fields::Kind::nothing:
        return;
    case VexlorSSEParser::Fields::Kind::comment:
        if (m_handlers.onComment)
            m_handlers.onComment(QString::fromUtf8(fields.comment));
        return;
    case VexlorSSEParser::Fields::Kind::event:
        dispatchEvent(fields);
        return;
    }
}

void VexlorSSEDecoder::dispatchEvent(VexlorSSEParser::Fields &fields)
{
    // The id advances before the data is looked at: a block whose data is dropped still moves the
    // resume position, which is published with the next delivered event.
    if (fields.id)
        m_lastEventId = fieldText(*fields.id);

    // A body is read as UTF-8 text, so bytes that are not UTF-8 become U+FFFD, as any UTF-8
    // reader of the body would show them. Dropping the event instead would lose it for good: its
    // id has already moved the resume position. Checked only when the decode fails.
    //
    // The buffer keeps room for the parser's padding after the data, so the parser reads the data
    // where it is instead of copying it first (the padding's bytes are never looked at).
    const auto decodeData = [&fields](auto decode) {
        const auto padded = [&fields] {
            const qsizetype size = fields.data.size();
            if (fields.data.capacity() - size < qsizetype(simdjson::SIMDJSON_PADDING))
                fields.data.reserve(size + qsizetype(simdjson::SIMDJSON_PADDING));
            return QByteArrayView(fields.data.constData(), size);
        };
        try {
            return decode(padded());
        } catch (const DecodeError &) {
            if (simdjson::validate_utf8(fields.data.constData(), size_t(fields.data.size())))
                throw;
        }
        fields.data = QString::fromUtf8(fields.data).toUtf8();
        return decode(padded());
    };

    std::optional<EventEnvelope> envelope;
    try {
        envelope = decodeData([](QByteArrayView json) { return decodePaddedJSON<EventEnvelope>(json); });
        if (envelope->durable)
            m_lastSeq = envelope->durable->seq;
    } catch (const DecodeError &) {
    }

    if (!envelope && !fields.event)
        return;
    const VexlorSSERawEvent raw = rawEvent(fields);
    if (!envelope) {
        try {
            envelope = envelopeForNamedBlock(
                raw, decodeData([](QByteArrayView json) { return decodePaddedJSON<JSONObject>(json); }));
        } catch (const DecodeError &) {
            return;
        }
    }

    if (m_handlers.onEvent)
        m_handlers.onEvent(*envelope, raw);
    if (m_publish)
        m_publish(m_lastEventId, m_lastSeq);
}

} // namespace vexlor
