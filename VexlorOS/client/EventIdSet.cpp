#include "VexlorOS/client/EventIdSet.h"

#include <QHashFunctions>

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
    const std::size_t begin = index == 0 ? 0 : m_ends[index - 1];
    return std::string_view(m_bytes).substr(begin, m_ends[index] - begin);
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
    m_movedOver = m_smallerHolds = 0;
    m_slots = Slots(slotCount);
    for (std::size_t index = 0; index < m_ends.size(); ++index) {
        const std::string_view bytes = idAt(index);
        m_slots[slotOf(bytes, hashOf(bytes))] = std::uint32_t(index + 1);
    }
}

void EventIdSet::moveOver(std::size_t count)
{
    for (; count > 0 && m_movedOver < m_smallerHolds; --count, ++m_movedOver) {
        const std::string_view bytes = idAt(m_movedOver);
        m_slots[slotOf(bytes, hashOf(bytes))] = std::uint32_t(m_movedOver + 1);
    }
    if (m_movedOver == m_smallerHolds && !m_smaller.empty())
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
    // four an insert, all of them long before the larger table is half full in turn.
    if (m_slots.empty()) {
        m_slots = Slots(16);
    } else if ((m_ends.size() + 1) * 2 > m_slots.size()) {
        Q_ASSERT(m_smaller.empty());
        m_smaller = std::move(m_slots);
        m_slots = Slots(m_smaller.size() * 2);
        m_movedOver = 0;
        m_smallerHolds = m_ends.size();
    }
    moveOver(4);
    encode(id, m_scratch);
    const std::uint64_t hash = hashOf(m_scratch);
    if (holds(m_scratch, hash))
        return false;
    if (m_bytes.size() + m_scratch.size() > UINT32_MAX || m_ends.size() >= UINT32_MAX)
        throw std::length_error("EventIdSet: too many ids");
    m_bytes += m_scratch;
    m_ends.push_back(std::uint32_t(m_bytes.size()));
    m_slots[slotOf(m_scratch, hash)] = std::uint32_t(m_ends.size());
    return true;
}

void EventIdSet::keepNewest(qsizetype count)
{
    if (count >= size())
        return;
    const std::size_t dropped = m_ends.size() - std::size_t(std::max<qsizetype>(count, 0));
    const std::uint32_t cut = m_ends[dropped - 1];
    m_bytes.erase(0, cut);
    m_ends.erase(m_ends.begin(), m_ends.begin() + std::ptrdiff_t(dropped));
    for (std::uint32_t &end : m_ends)
        end -= cut;
    m_bytes.shrink_to_fit();
    m_ends.shrink_to_fit();
    std::size_t slots = 16;
    while (slots < m_ends.size() * 2)
        slots *= 2;
    rebuildTable(slots);
}

std::size_t EventIdSet::heapBytes() const
{
    return m_bytes.capacity() + m_ends.capacity() * sizeof(std::uint32_t) +
           (m_slots.capacity() + m_smaller.capacity()) * sizeof(std::uint32_t) + m_scratch.capacity();
}

} // namespace vexlor
