#include "VexlorOS/client/EventIdSet.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vexlor {

void EventIdSet::encode(QStringView id, std::string &out)
{
    out.clear();
    out.reserve(std::size_t(id.size()));
    const qsizetype size = id.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = id[i].unicode();
        if (unit < 0x80) {
            out.push_back(char(unit));
        } else if (unit < 0x800) {
            out.push_back(char(0xC0 | (unit >> 6)));
            out.push_back(char(0x80 | (unit & 0x3F)));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(id[i + 1].unicode())) {
            const char32_t code = QChar::surrogateToUcs4(unit, id[i + 1].unicode());
            out.push_back(char(0xF0 | (code >> 18)));
            out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
            ++i;
        } else {
            out.push_back(char(0xE0 | (unit >> 12)));
            out.push_back(char(0x80 | ((unit >> 6) & 0x3F)));
            out.push_back(char(0x80 | (unit & 0x3F)));
        }
    }
}

std::uint64_t EventIdSet::hashOf(std::string_view bytes) noexcept
{
    return std::uint64_t(qHash(QByteArrayView(bytes.data(), qsizetype(bytes.size()))));
}

std::string_view EventIdSet::idAt(std::size_t index) const noexcept
{
    const std::uint32_t end = m_ends[index];
    const std::uint32_t before = index == 0 ? 0 : m_ends[index - 1];
    if (end == before)
        return {};
    // An id lies in one block: right after the id before when that one ends in its block, else at
    // the block's beginning.
    const auto &[block, begins] = m_spans[(end - 1) / blockSpan];
    const std::uint32_t begin = std::max(before, begins);
    return std::string_view(m_blocks[block].bytes.get() + (begin - begins), end - begin);
}

void EventIdSet::append(std::string_view bytes)
{
    std::size_t at = m_written;
    if (!bytes.empty()) {
        const Block *last = m_blocks.empty() ? nullptr : &m_blocks.back();
        if (!last || at + bytes.size() > m_spans.back().second + last->capacity) {
            // A new block, each twice the last up to a span (a set of a few ids stays small), or as
            // long as the id; it begins at the next span.
            const std::size_t begins = m_spans.size() * blockSpan;
            const std::size_t capacity =
                std::max(bytes.size(), last ? std::min(blockSpan, last->capacity * 2) : std::size_t(256));
            if (begins + capacity > UINT32_MAX)
                throw std::length_error("EventIdSet: too many ids");
            m_blocks.push_back(Block{std::make_unique_for_overwrite<char[]>(capacity), capacity});
            for (std::size_t span = 0; span < (capacity + blockSpan - 1) / blockSpan; ++span)
                m_spans.emplace_back(std::uint32_t(m_blocks.size() - 1), std::uint32_t(begins));
            at = begins;
        }
        std::memcpy(m_blocks.back().bytes.get() + (at - m_spans.back().second), bytes.data(), bytes.size());
        at += bytes.size();
    }
    m_ends.push_back(std::uint32_t(at));
    m_written = std::uint32_t(at);
}

std::size_t EventIdSet::slotOf(const Slots &slots, std::string_view bytes, std::uint64_t hash,
                               const EventIdSet &set) noexcept
{
    const std::size_t mask = slots.size() - 1;
    for (std::size_t slot = std::size_t(hash) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = slots[slot];
        if (held == 0 || set.idAt(held - 1) == bytes)
            return slot;
    }
}

std::size_t EventIdSet::slotOf(std::string_view bytes, std::uint64_t hash) const noexcept
{
    return slotOf(m_slots, bytes, hash, *this);
}

bool EventIdSet::holds(std::string_view bytes, std::uint64_t hash) const noexcept
{
    if (m_slots[slotOf(bytes, hash)] != 0)
        return true;
    return !m_smaller.empty() && m_smaller[slotOf(m_smaller, bytes, hash, *this)] != 0;
}

void EventIdSet::rebuildTable(std::size_t slotCount)
{
    m_smaller = Slots();
    m_movedOver = 0;
    m_slots = Slots(slotCount);
    for (std::size_t index = 0; index < m_ends.size(); ++index) {
        const std::string_view bytes = idAt(index);
        m_slots[slotOf(bytes, hashOf(bytes))] = std::uint32_t(index + 1);
    }
}

void EventIdSet::moveOver(std::size_t count)
{
    for (; count > 0 && m_movedOver < m_smaller.size(); --count, ++m_movedOver) {
        const std::uint32_t held = m_smaller[m_movedOver];
        if (held == 0)
            continue;
        const std::string_view bytes = idAt(held - 1);
        m_slots[slotOf(bytes, hashOf(bytes))] = held;
    }
    if (m_movedOver == m_smaller.size() && !m_smaller.empty())
        m_smaller = Slots();
}

bool EventIdSet::contains(QStringView id) const
{
    if (m_ends.empty())
        return false;
    encode(id, m_scratch);
    return holds(m_scratch, hashOf(m_scratch));
}

bool EventIdSet::insert(QStringView id)
{
    // The table stays at most half full, so a probe is short and always ends at an empty slot. A
    // full one gives way to one twice its size, which takes the new ids; the ids it held move over
    // eight of its slots an insert (some four ids), all of them long before the larger table is
    // half full in turn. An id of slot s lands at s or s plus the smaller size, or just past: the
    // larger table's pages are first written one after another, not all at once.
    if (m_slots.empty()) {
        m_slots = Slots(16);
    } else if ((m_ends.size() + 1) * 2 > m_slots.size()) {
        Q_ASSERT(m_smaller.empty());
        m_smaller = std::move(m_slots);
        m_slots = Slots(m_smaller.size() * 2);
        m_movedOver = 0;
    }
    moveOver(8);
    encode(id, m_scratch);
    const std::uint64_t hash = hashOf(m_scratch);
    if (holds(m_scratch, hash))
        return false;
    if (m_ends.size() >= UINT32_MAX)
        throw std::length_error("EventIdSet: too many ids");
    append(m_scratch);
    m_slots[slotOf(m_scratch, hash)] = std::uint32_t(m_ends.size());
    return true;
}

void EventIdSet::keepNewest(qsizetype count)
{
    if (count >= size())
        return;
    const std::size_t kept = std::size_t(std::max<qsizetype>(count, 0));
    EventIdSet newest;
    for (std::size_t index = m_ends.size() - kept; index < m_ends.size(); ++index)
        newest.append(idAt(index));
    m_blocks = std::move(newest.m_blocks);
    m_spans = std::move(newest.m_spans);
    m_ends = std::move(newest.m_ends);
    m_written = newest.m_written;
    std::size_t slots = 16;
    while (slots < m_ends.size() * 2)
        slots *= 2;
    rebuildTable(slots);
}

std::size_t EventIdSet::heapBytes() const
{
    std::size_t bytes = m_blocks.capacity() * sizeof(Block) + m_spans.capacity() * sizeof(m_spans[0]);
    for (const Block &block : m_blocks)
        bytes += block.capacity;
    // (The deque's blocks of positions, 512 bytes each.)
    bytes += (m_ends.size() * sizeof(std::uint32_t) / 512 + 1) * 512;
    return bytes + (m_slots.capacity() + m_smaller.capacity()) * sizeof(std::uint32_t) + m_scratch.capacity();
}

} // namespace vexlor
