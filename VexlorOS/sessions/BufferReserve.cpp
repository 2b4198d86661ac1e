#include "VexlorOS/sessions/BufferReserve.h"

#include "VexlorOS/platform/async/Worker.h"

#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace vexlor {

struct BufferReserve::State {
    mutable std::mutex lock;
    std::vector<QString> ready;
    int making = 0;
    // What a buffer must hold to be kept; a buffer made for a smaller need is dropped when done.
    qsizetype atLeast = 0;
    // Bumped by clear(): a buffer begun before it is dropped when done.
    quint64 generation = 0;
};

namespace {

// The buffer, empty, with each of its pages written once.
QString touchedBuffer(qsizetype capacity)
{
    QString buffer;
    buffer.reserve(capacity);
    constexpr qsizetype charactersPerPage = 4096 / sizeof(QChar);
    QChar *data = buffer.data();
    for (qsizetype at = 0; at < buffer.capacity(); at += charactersPerPage)
        data[at] = QChar();
    return buffer;
}

} // namespace

BufferReserve &BufferReserve::operator=(const BufferReserve &other)
{
    if (this != &other)
        clear();
    return *this;
}

BufferReserve::~BufferReserve()
{
    clear();
}

void BufferReserve::prepare(qsizetype capacity, int count, qsizetype atLeast)
{
    if (capacity < smallest) {
        clear();
        return;
    }
    if (!m_state)
        m_state = std::make_shared<State>();
    std::vector<QString> dropped; // freed outside the lock
    int toMake = 0;
    quint64 generation = 0;
    {
        const std::lock_guard hold(m_state->lock);
        m_state->atLeast = atLeast;
        for (QString &buffer : m_state->ready) {
            if (buffer.capacity() < atLeast)
                dropped.push_back(std::move(buffer));
        }
        std::erase_if(m_state->ready, [](const QString &buffer) { return buffer.isNull(); });
        toMake = count - int(m_state->ready.size()) - m_state->making;
        m_state->making += std::max(toMake, 0);
        generation = m_state->generation;
    }
    for (int i = 0; i < toMake; ++i) {
        workerPool().start([state = m_state, capacity, generation] {
            QString buffer = touchedBuffer(capacity);
            const std::lock_guard hold(state->lock);
            if (state->generation != generation)
                return; // cleared meanwhile
            --state->making;
            if (buffer.capacity() >= state->atLeast)
                state->ready.push_back(std::move(buffer));
        });
    }
}

QString BufferReserve::take(qsizetype capacity)
{
    if (!m_state)
        return QString();
    const std::lock_guard hold(m_state->lock);
    auto &ready = m_state->ready;
    const auto largest = std::max_element(
        ready.begin(), ready.end(), [](const QString &a, const QString &b) { return a.capacity() < b.capacity(); });
    if (largest == ready.end() || largest->capacity() < capacity)
        return QString();
    QString buffer = std::move(*largest);
    ready.erase(largest);
    return buffer;
}

bool BufferReserve::isReady(qsizetype capacity) const
{
    if (!m_state)
        return false;
    const std::lock_guard hold(m_state->lock);
    return std::any_of(m_state->ready.begin(), m_state->ready.end(),
                       [capacity](const QString &buffer) { return buffer.capacity() >= capacity; });
}

void BufferReserve::clear()
{
    if (!m_state)
        return;
    std::vector<QString> dropped;
    const std::lock_guard hold(m_state->lock);
    dropped.swap(m_state->ready);
    ++m_state->generation;
    m_state->making = 0;
}

void appendGrowing(QString &text, QStringView more, BufferReserve &reserve)
{
    const qsizetype needed = text.size() + more.size();
    if (needed > text.capacity()) {
        if (QString buffer = reserve.take(needed); !buffer.isNull()) {
            buffer.append(text);
            buffer.append(more);
            text = std::move(buffer);
            return;
        }
    }
    text.append(more);
}

SharedGrowth &SharedGrowth::operator=(const SharedGrowth &other)
{
    if (this != &other)
        *this = SharedGrowth();
    return *this;
}

void SharedGrowth::own(const QString &text)
{
    m_data = text.constData();
    m_written = text.size();
}

bool SharedGrowth::replaceTail(QString &text, qsizetype keep, std::initializer_list<QStringView> more)
{
    QString::DataPointer &data = text.data_ptr();
    // A string over characters it does not own (fromRawData) has no buffer to write.
    // (A text longer than this wrote it was changed by other hands: its copies are not known.)
    if (!m_data || m_data != text.constData() || !data.d_ptr() || text.size() > m_written || keep > text.size())
        return false;
    qsizetype size = keep;
    for (const QStringView piece : more)
        size += piece.size();
    // (Room for the terminating null too, past what any copy holds.)
    if (size < m_written || size >= data.size + data.freeSpaceAtEnd())
        return false;
    // Up to `m_written` the characters stay: the new ones must be the same there.
    qsizetype at = keep;
    for (const QStringView piece : more) {
        const qsizetype shared = std::clamp<qsizetype>(m_written - at, 0, piece.size());
        if (shared > 0 && QStringView(text.constData() + at, shared) != piece.first(shared))
            return false;
        at += piece.size();
    }
    char16_t *buffer = data.data();
    at = keep;
    for (const QStringView piece : more) {
        const qsizetype from = std::clamp<qsizetype>(m_written - at, 0, piece.size());
        if (from < piece.size())
            std::memcpy(buffer + at + from, piece.utf16() + from, size_t(piece.size() - from) * sizeof(char16_t));
        at += piece.size();
    }
    buffer[size] = u'\0';
    data.size = size;
    m_written = size;
    return true;
}

} // namespace vexlor
