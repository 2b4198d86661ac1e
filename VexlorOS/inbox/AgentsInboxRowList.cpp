#include "VexlorOS/inbox/AgentsInboxRowList.h"

#include "VexlorOS/model/RelativeTime.h"

#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

bool rowBefore(const AgentsInboxRowModel &a, const AgentsInboxRowModel &b)
{
    return AgentsInboxRowList::inboxBefore(a.updatedAt, a.id, b.updatedAt, b.id);
}

void sortRows(AgentsInboxRows &rows)
{
    std::sort(rows.begin(), rows.end(), rowBefore);
}

// Moves the row at `changed` to its place among rows that are in inbox order apart from it: the
// same order a full sort gives, for the cost of the rows it passes.
void moveIntoOrder(AgentsInboxRows &rows, AgentsInboxRows::iterator changed)
{
    const auto before = std::lower_bound(rows.begin(), changed, *changed, rowBefore);
    if (before != changed) {
        std::rotate(before, changed, changed + 1);
        return;
    }
    const auto after = std::lower_bound(changed + 1, rows.end(), *changed, rowBefore);
    std::rotate(changed, changed + 1, after);
}

const QString previousSevenDays = u"Previous 7 Days"_s;

// The first moment after `now` at which a row of the "Previous 7 Days" section passes to "Older":
// seven calendar days after it, for a row of the eighth day back; none for any other row (the
// other sections change only when the day does).
std::optional<QDateTime> olderFrom(const std::optional<QDateTime> &stamp, const QString &title, const QDateTime &now)
{
    if (!stamp || title != previousSevenDays)
        return std::nullopt;
    const QDateTime local = stamp->toLocalTime();
    if (local.date() != now.date().addDays(-7))
        return std::nullopt;
    const QDateTime older = local.addDays(7);
    return older > now ? std::optional<QDateTime>(older) : std::nullopt;
}

} // namespace

bool AgentsInboxRowList::inboxBefore(const QString &updatedA, const QString &idA, const QString &updatedB,
                                     const QString &idB)
{
    const int byTime = QString::compare(updatedA, updatedB);
    return byTime != 0 ? byTime > 0 : QString::compare(idA, idB) > 0;
}

AgentsInboxRows AgentsInboxRowList::mergeRows(AgentsInboxRows current, AgentsInboxRows incoming)
{
    // Current rows are expected to have distinct ids; of duplicates the later one wins.
    AgentsInboxRows merged;
    merged.reserve(current.size() + incoming.size());
    QHash<QString, size_t> position;
    for (AgentsInboxRows *source : {&current, &incoming}) {
        for (AgentsInboxRowModel &row : *source) {
            const auto found = position.constFind(row.id);
            if (found != position.cend()) {
                merged[*found] = std::move(row);
            } else {
                position.insert(row.id, merged.size());
                merged.push_back(std::move(row));
            }
        }
    }
    sortRows(merged);
    return merged;
}

AgentsInboxRows::iterator AgentsInboxRowList::findPlaced(AgentsInboxRows &rows, const QString &id,
                                                         const QString &updatedAt)
{
    const auto found =
        std::lower_bound(rows.begin(), rows.end(), id, [&](const AgentsInboxRowModel &r, const QString &) {
            return inboxBefore(r.updatedAt, r.id, updatedAt, id);
        });
    return found != rows.end() && found->id == id ? found : rows.end();
}

bool AgentsInboxRowList::indexRows()
{
    m_updatedAtOfRow.clear();
    m_updatedAtOfRow.reserve(qsizetype(m_rows.size()));
    for (const AgentsInboxRowModel &row : m_rows)
        m_updatedAtOfRow.insert(row.id, row.updatedAt);
    return m_updatedAtOfRow.size() == qsizetype(m_rows.size());
}

void AgentsInboxRowList::replace(AgentsInboxRows rows)
{
    m_rows = std::move(rows);
    m_rowsInOrder = std::is_sorted(m_rows.cbegin(), m_rows.cend(), rowBefore);
    m_rowsIndexed = indexRows();
    m_sectionsPlaceable = false;
}

void AgentsInboxRowList::upsert(const AgentsInboxRowModel &row)
{
    const auto sameId = [&](const AgentsInboxRowModel &r) { return r.id == row.id; };
    // Rows in order with one row per id: the row is where its `updatedAt` puts it.
    if (m_rowsInOrder && m_rowsIndexed) {
        const auto placed = m_updatedAtOfRow.constFind(row.id);
        const auto existing = placed == m_updatedAtOfRow.cend() ? m_rows.end() : findPlaced(m_rows, row.id, *placed);
        if (existing != m_rows.end()) {
            *existing = row;
            moveIntoOrder(m_rows, existing);
            m_updatedAtOfRow.insert(row.id, row.updatedAt);
            return;
        }
        if (placed == m_updatedAtOfRow.cend()) {
            m_rows.insert(std::lower_bound(m_rows.begin(), m_rows.end(), row, rowBefore), row);
            m_updatedAtOfRow.insert(row.id, row.updatedAt);
            return;
        }
        // The index lost track of the row: look for it row by row.
    }
    const auto existing = std::find_if(m_rows.begin(), m_rows.end(), sameId);
    // A page that listed the session twice leaves one copy for the row and the other to the sort.
    const bool listedTwice =
        existing != m_rows.end() && std::find_if(existing + 1, m_rows.end(), sameId) != m_rows.end();
    const bool moveOnly = m_rowsInOrder && !listedTwice;
    if (moveOnly && existing != m_rows.end()) {
        *existing = row;
        moveIntoOrder(m_rows, existing);
    } else if (moveOnly) {
        m_rows.insert(std::lower_bound(m_rows.begin(), m_rows.end(), row, rowBefore), row);
    } else {
        if (existing != m_rows.end())
            *existing = row;
        else
            m_rows.push_back(row);
        sortRows(m_rows);
        m_rowsInOrder = true;
        m_sectionsPlaceable = false;
    }
    m_rowsIndexed = indexRows();
}

void AgentsInboxRowList::remove(const QString &id)
{
    std::erase_if(m_rows, [&](const AgentsInboxRowModel &row) { return row.id == id; });
    m_updatedAtOfRow.remove(id);
    if (!m_rowsIndexed)
        m_rowsIndexed = indexRows();
    m_sectionsPlaceable = false;
}

void AgentsInboxRowList::dropStaleTimestamps()
{
    if (m_readTimestamps.size() > 2 * qsizetype(m_rows.size()) + 64)
        m_readTimestamps.clear();
}

const std::optional<QDateTime> &AgentsInboxRowList::readTimestamp(const QString &text)
{
    auto stamp = m_readTimestamps.constFind(text);
    if (stamp == m_readTimestamps.cend())
        stamp = m_readTimestamps.insert(text, parseInternetDateTime(text));
    return *stamp;
}

bool AgentsInboxRowList::placeAll()
{
    // In local time already, so placing a row does not convert the clock again.
    const QDateTime now = m_now().toLocalTime();
    dropStaleTimestamps();
    // Until the day changes or a row of the eighth day back passes seven days, every row stays
    // in the section it is placed in now.
    QDateTime until = now.date().addDays(1).startOfDay();
    AgentsInboxSections sections;
    QHash<QString, size_t> position;
    m_updatedAtInSections.clear();
    m_updatedAtInSections.reserve(qsizetype(m_rows.size()));
    for (const AgentsInboxRowModel &row : m_rows) {
        m_updatedAtInSections.insert(row.id, row.updatedAt);
        const std::optional<QDateTime> &stamp = readTimestamp(row.updatedAt);
        const QString title = RelativeTime::bucket(stamp, now);
        if (const std::optional<QDateTime> older = olderFrom(stamp, title, now))
            until = std::min(until, *older);
        auto found = position.constFind(title);
        if (found == position.cend()) {
            found = position.insert(title, sections.size());
            sections.push_back({title, {}});
        }
        sections[*found].rows.push_back(row);
    }
    m_sectionsPlaceable = m_rowsInOrder;
    m_sectionsIndexed = m_updatedAtInSections.size() == qsizetype(m_rows.size());
    m_sectionsFrom = now;
    m_sectionsUntil = until;
    m_sectionsZone = QTimeZone::systemTimeZoneId();
    if (sections == m_sections)
        return false;
    m_sections = std::move(sections);
    return true;
}

void AgentsInboxRowList::place(const AgentsInboxRowModel &row)
{
    if (!moveInSections(row))
        placeAll();
}

bool AgentsInboxRowList::moveInSections(const AgentsInboxRowModel &row)
{
    if (!m_sectionsPlaceable)
        return false;
    const QDateTime now = m_now().toLocalTime();
    if (now < m_sectionsFrom || now >= m_sectionsUntil || QTimeZone::systemTimeZoneId() != m_sectionsZone)
        return false;
    dropStaleTimestamps();
    const std::optional<QDateTime> &stamp = readTimestamp(row.updatedAt);
    const QString title = RelativeTime::bucket(stamp, now);
    if (const std::optional<QDateTime> older = olderFrom(stamp, title, now))
        m_sectionsUntil = std::min(m_sectionsUntil, *older);
    // This row was placed at `now`: an earlier clock could place it elsewhere.
    m_sectionsFrom = now;

    // The row as it was placed, found by its `updatedAt` then; row by row when the index has no
    // word on it. A row the index does not hold is not there.
    const auto placedAt = m_updatedAtInSections.constFind(row.id);
    auto section = m_sections.end();
    AgentsInboxRows::iterator old;
    if (m_sectionsIndexed && placedAt != m_updatedAtInSections.cend()) {
        for (section = m_sections.begin(); section != m_sections.end(); ++section) {
            old = findPlaced(section->rows, row.id, *placedAt);
            if (old != section->rows.end())
                break;
        }
    }
    if (!m_sectionsIndexed || (placedAt != m_updatedAtInSections.cend() && section == m_sections.end())) {
        for (section = m_sections.begin(); section != m_sections.end(); ++section) {
            old = std::find_if(section->rows.begin(), section->rows.end(),
                               [&](const AgentsInboxRowModel &r) { return r.id == row.id; });
            if (old != section->rows.end())
                break;
        }
    }
    bool placed = false;
    if (section != m_sections.end()) {
        if (section->title == title) {
            *old = row;
            moveIntoOrder(section->rows, old);
            placed = true;
        } else {
            section->rows.erase(old);
            if (section->rows.empty())
                m_sections.erase(section);
        }
    }
    if (!placed) {
        auto section = std::find_if(m_sections.begin(), m_sections.end(),
                                    [&](const AgentsInboxSection &s) { return s.title == title; });
        if (section == m_sections.end())
            section = m_sections.insert(m_sections.end(), AgentsInboxSection{title, {}});
        section->rows.insert(std::lower_bound(section->rows.begin(), section->rows.end(), row, rowBefore), row);
    }
    if (m_sectionsIndexed)
        m_updatedAtInSections.insert(row.id, row.updatedAt);
    // Sections come in the order their first rows have in the list.
    std::sort(m_sections.begin(), m_sections.end(), [](const AgentsInboxSection &a, const AgentsInboxSection &b) {
        return rowBefore(a.rows.front(), b.rows.front());
    });
    return true;
}

} // namespace vexlor
