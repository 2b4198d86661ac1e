#pragma once

#include "VexlorOS/inbox/AgentsInboxRowModel.h"
#include "VexlorOS/inbox/AgentsInboxTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace vexlor {

// The inbox's rows in inbox order and the same rows grouped in day sections, kept in step. A
// live event changes one row: that row alone moves, in the list and in the sections, while the
// day sections of the others cannot have changed since they were placed; otherwise every row is
// placed again. Owns no signals: the store publishes what changed.
class AgentsInboxRowList {
public:
    using Clock = std::function<QDateTime()>;

    explicit AgentsInboxRowList(Clock now) : m_now(std::move(now)) {}

    const AgentsInboxRows &rows() const { return m_rows; }
    const AgentsInboxSections &sections() const { return m_sections; }

    // The rows as given (a page may come in another order); the sections wait for `placeAll`.
    void replace(AgentsInboxRows rows);
    // `row` replacing the row of its id, or added, at its place in inbox order; the sections wait
    // for `place`.
    void upsert(const AgentsInboxRowModel &row);
    // Drops every row of the id; the sections wait for `placeAll`.
    void remove(const QString &id);

    // Every row placed in its day section again, at the current clock; whether the sections changed.
    bool placeAll();
    // `row`, just upserted, moved to its place in the sections without placing the others again;
    // when their day sections may have changed since they were placed, every row is placed again.
    void place(const AgentsInboxRowModel &row);

    // `current` with each of `incoming` replacing the row of its id or added, in inbox order.
    static AgentsInboxRows mergeRows(AgentsInboxRows current, AgentsInboxRows incoming);
    // The inbox order: `updatedAt` descending, then `id` descending, both compared as text.
    static bool inboxBefore(const QString &updatedA, const QString &idA, const QString &updatedB, const QString &idB);

private:
    // False when the other rows' day sections may have changed since they were placed.
    bool moveInSections(const AgentsInboxRowModel &row);
    // Where the row of `id` is in `rows` (in inbox order), found by the `updatedAt` it was put
    // there with; the end when it is not there.
    static AgentsInboxRows::iterator findPlaced(AgentsInboxRows &rows, const QString &id, const QString &updatedAt);
    // The rows' `updatedAt` by id again; false when an id has several rows.
    bool indexRows();
    // Reading a timestamp is a large part of the cost of placing a row, and a live event changes
    // one row: the timestamps read stay, and are dropped only when rows they no longer belong to
    // pile up.
    const std::optional<QDateTime> &readTimestamp(const QString &text);
    void dropStaleTimestamps();

    const Clock m_now;
    AgentsInboxRows m_rows;
    AgentsInboxSections m_sections;
    // Timestamps of rows as read for their day sections, by their text.
    QHash<QString, std::optional<QDateTime>> m_readTimestamps;
    // The rows are in inbox order (a page may come in another order).
    bool m_rowsInOrder = false;
    // Each row's `updatedAt` by its id, so that a row in order is found without a pass over all
    // of them; kept while every id has one row (a page may list a session twice).
    QHash<QString, QString> m_updatedAtOfRow;
    bool m_rowsIndexed = false;
    // The same for the rows as placed in the sections.
    QHash<QString, QString> m_updatedAtInSections;
    bool m_sectionsIndexed = false;
    // The sections were built from rows in inbox order, and every row stays in its day section
    // while the clock is in [m_sectionsFrom, m_sectionsUntil) in the time zone m_sectionsZone: a
    // change of one row then moves only that row.
    bool m_sectionsPlaceable = false;
    QDateTime m_sectionsFrom;
    QDateTime m_sectionsUntil;
    QByteArray m_sectionsZone;
};

} // namespace vexlor
