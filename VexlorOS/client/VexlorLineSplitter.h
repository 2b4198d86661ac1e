#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <bit>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexlor {

namespace detail {

// The position of the first CR or LF in data[from, size), or `size`: one pass over the bytes,
// looking for both at once.
inline qsizetype findLineBreak(const char *data, qsizetype from, qsizetype size) noexcept
{
    qsizetype at = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const auto breaks = [&](qsizetype offset) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + offset));
        return _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr));
    };
    // Four blocks of 16 bytes are tested together; lines are usually far longer than 64 bytes.
    for (; at + 64 <= size; at += 64) {
        const __m128i a = breaks(at), b = breaks(at + 16), c = breaks(at + 32), d = breaks(at + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0)
            continue;
        const quint64 mask = quint64(unsigned(_mm_movemask_epi8(a))) | quint64(unsigned(_mm_movemask_epi8(b))) << 16 |
                             quint64(unsigned(_mm_movemask_epi8(c))) << 32 |
                             quint64(unsigned(_mm_movemask_epi8(d))) << 48;
        return at + std::countr_zero(mask);
    }
    for (; at + 16 <= size; at += 16) {
        if (const unsigned mask = unsigned(_mm_movemask_epi8(breaks(at))))
            return at + std::countr_zero(mask);
    }
#endif
    for (; at < size; ++at) {
        if (data[at] == '\n' || data[at] == '\r')
            break;
    }
    return at;
}

// Empties a buffer that is filled again and again: it keeps its capacity for the next line or
// block, unless an outsized one grew it, whose memory goes back now rather than for as long as the
// stream lasts.
inline void emptyForReuse(QByteArray &buffer)
{
    constexpr qsizetype keptCapacity = 1024 * 1024;
    if (buffer.capacity() > keptCapacity)
        buffer = QByteArray();
    else
        buffer.resize(0);
}

} // namespace detail

// Splits a byte stream that arrives in arbitrary network chunks into lines. A line ends at LF, CR
// or CR LF, and the line end is not part of the line; empty lines are delivered like any other,
// because streamed formats use them as separators.
//
// Splitting works on bytes, not text: in UTF-8 the bytes CR and LF never occur inside a multi-byte
// character, so a character cut in two by a chunk boundary simply waits in the unfinished tail
// until its line is complete. A CR that ends one chunk followed by an LF that starts the next is
// one line end, not two.
//
// A line is handed out as a view that is valid only during the call. When a line lies wholly
// inside one chunk it is not copied; only a line that spans chunks is gathered in a buffer.
class VexlorLineSplitter {
public:
    // Calls `onLine(QByteArrayView)` for each line that `chunk` completes, in order. When
    // `onLine` returns bool, returning false stops the splitting at once; the rest of the chunk is
    // dropped and the splitter should then be discarded or reset.
    template <class OnLine> void feed(QByteArrayView chunk, OnLine &&onLine);

    // Ends the input: a last line that no line end closed is delivered; nothing is delivered for
    // input that ended with a line end.
    // Callers whose format drops an unfinished line simply do not call this.
    template <class OnLine> void finish(OnLine &&onLine);

    void reset()
    {
        detail::emptyForReuse(m_pending);
        m_skipLF = false;
    }

    // Bytes of the unfinished line held back so far.
    qsizetype pendingSize() const noexcept { return m_pending.size(); }

private:
    template <class OnLine> static bool deliver(OnLine &onLine, QByteArrayView line)
    {
        if constexpr (std::is_same_v<std::invoke_result_t<OnLine &, QByteArrayView>, bool>)
            return onLine(line);
        else {
            onLine(line);
            return true;
        }
    }

    QByteArray m_pending;
    bool m_skipLF = false; // the previous chunk ended with CR: an LF at the start of this one is its pair
};

template <class OnLine> void VexlorLineSplitter::feed(QByteArrayView chunk, OnLine &&onLine)
{
    const char *data = chunk.data();
    const qsizetype size = chunk.size();
    qsizetype pos = 0;
    if (m_skipLF && size > 0) {
        if (data[0] == '\n')
            pos = 1;
        m_skipLF = false;
    }
    while (pos < size) {
        qsizetype end = detail::findLineBreak(data, pos, size);
        if (end == size) {
            m_pending.append(data + pos, size - pos);
            return;
        }
        bool keepGoing;
        if (!m_pending.isEmpty()) {
            m_pending.append(data + pos, end - pos);
            keepGoing = deliver(onLine, QByteArrayView(m_pending));
            detail::emptyForReuse(m_pending);
        } else {
            keepGoing = deliver(onLine, QByteArrayView(data + pos, end - pos));
        }
        if (data[end] == '\r') {
            if (end + 1 < size) {
                if (data[end + 1] == '\n')
                    ++end;
            } else {
                m_skipLF = true;
            }
        }
        pos = end + 1;
        if (!keepGoing)
            return;
    }
}

template <class OnLine> void VexlorLineSplitter::finish(OnLine &&onLine)
{
    if (!m_pending.isEmpty())
        deliver(onLine, QByteArrayView(m_pending));
    reset();
}

// A line's field value without the blanks and tabs around it; streamed "data:" and comment lines
// of both the event stream and chat completions are read this way.
inline QByteArrayView trimSpacesAndTabs(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace vexlor
