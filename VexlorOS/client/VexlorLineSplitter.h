#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace vexlor {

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
        m_pending.resize(0); // keeps the capacity for the next long line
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
    // The next CR at or after `pos`, or `size`: searched for again only once the lines have passed
    // it, so a stream without CRs costs one search per chunk instead of one per line.
    qsizetype nextCR = -1;
    while (pos < size) {
        const void *lf = std::memchr(data + pos, '\n', size_t(size - pos));
        qsizetype end = lf ? static_cast<const char *>(lf) - data : size;
        if (nextCR < pos) {
            const void *cr = std::memchr(data + pos, '\r', size_t(size - pos));
            nextCR = cr ? static_cast<const char *>(cr) - data : size;
        }
        end = std::min(end, nextCR);
        if (end == size) {
            m_pending.append(data + pos, size - pos);
            return;
        }
        bool keepGoing;
        if (!m_pending.isEmpty()) {
            m_pending.append(data + pos, end - pos);
            keepGoing = deliver(onLine, QByteArrayView(m_pending));
            m_pending.resize(0);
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
