#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>

namespace vexlor {

// Cuts a body that arrives in arbitrary pieces into lines ending at LF, CR LF or CR (the line end
// is not part of the line). Works on bytes: CR and LF never occur inside a UTF-8 character, so a
// character cut by a piece boundary just waits with the rest of its line. Only a line that spans
// pieces is copied.
class LocalLineSplitter {
public:
    // Calls `onLine(QByteArrayView) -> bool` for each completed line; false stops at once (the
    // rest of `bytes` is dropped).
    template <class OnLine>
    void feed(QByteArrayView bytes, OnLine &&onLine)
    {
        qsizetype pos = 0;
        const qsizetype size = bytes.size();
        if (m_afterCR && size > 0) {
            m_afterCR = false;
            if (bytes[0] == '\n')
                pos = 1;
        }
        const char *data = bytes.data();
        qsizetype start = pos;
        while (pos < size) {
            // LF is the usual line end: find it at memchr speed, then look for a CR only before it.
            const void *lf = std::memchr(data + pos, '\n', size_t(size - pos));
            qsizetype end = lf ? static_cast<const char *>(lf) - data : size;
            if (const void *cr = std::memchr(data + pos, '\r', size_t(end - pos)))
                end = static_cast<const char *>(cr) - data;
            if (end == size)
                break;
            bool goOn;
            if (m_pending.isEmpty()) {
                goOn = onLine(bytes.sliced(start, end - start));
            } else {
                m_pending.append(bytes.sliced(start, end - start));
                goOn = onLine(QByteArrayView(m_pending));
                m_pending.resize(0);
            }
            if (data[end] == '\r') {
                if (end + 1 < size) {
                    if (data[end + 1] == '\n')
                        ++end;
                } else {
                    m_afterCR = true;
                }
            }
            pos = start = end + 1;
            if (!goOn)
                return;
        }
        m_pending.append(bytes.sliced(start, size - start));
    }

    // The input ended: a last line without a line end is delivered too.
    template <class OnLine>
    void finish(OnLine &&onLine)
    {
        if (!m_pending.isEmpty())
            onLine(QByteArrayView(m_pending));
        m_pending.resize(0);
        m_afterCR = false;
    }

private:
    QByteArray m_pending;
    bool m_afterCR = false;
};

} // namespace vexlor
