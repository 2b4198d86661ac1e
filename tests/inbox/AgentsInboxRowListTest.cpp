#include "tests/inbox/AgentsInboxTestSupport.h"

#include "VexlorOS/inbox/AgentsInboxRowList.h"
#include "VexlorOS/model/RelativeTime.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace Qt::StringLiterals;
using namespace vexlor;
using namespace vexlor::test;

namespace {

using L = LifecycleStatusParent;

// A row list on a clock the test sets, read in UTC.
struct RowListRig {
    RowListRig() : list([this] { return now; }) {}

    AgentsInboxRowModel row(const char *id, const char *updatedAt) const
    {
        return rowOf(FakeAgentsInboxFixtures::session(QString::fromLatin1(id), u"ws_a"_s, u"Row"_s, L::busy,
                                                      SyncStatus::ready, QString::fromLatin1(updatedAt)));
    }
    AgentsInboxRowModel rowOf(const Session &session) const
    {
        return AgentsInboxRowModel(session, session.workspaceId, true, now);
    }
    void upsert(const AgentsInboxRowModel &row)
    {
        list.upsert(row);
        list.place(row);
    }
    std::vector<QString> rowIds() const
    {
        std::vector<QString> ids;
        for (const AgentsInboxRowModel &row : list.rows())
            ids.push_back(row.id);
        return ids;
    }
    QString sectionOf(const QString &id) const
    {
        for (const AgentsInboxSection &section : list.sections())
            for (const AgentsInboxRowModel &row : section.rows)
                if (row.id == id)
                    return section.title;
        return {};
    }

    UtcZone zone;
    QDateTime now = utc("2026-07-12T12:00:00Z");
    AgentsInboxRowList list;
};

TEST(AgentsInboxRowList, RowsSortAsTextAndSectionsFollowThem)
{
    RowListRig rig;
    rig.upsert(rig.row("a", "2026-07-11T10:00:00Z"));
    rig.upsert(rig.row("b", "2026-07-12T10:00:00Z"));
    rig.upsert(rig.row("c", "2026-07-12T10:00:00Z"));
    rig.upsert(rig.row("d", "2026-07-12T10:00:00.500Z")); // "." sorts before "Z"
    rig.upsert(rig.row("e", "yesterday-ish"));
    EXPECT_EQ(rig.rowIds(), (std::vector<QString>{u"e"_s, u"c"_s, u"b"_s, u"d"_s, u"a"_s}));
    std::vector<QString> titles;
    for (const AgentsInboxSection &section : rig.list.sections())
        titles.push_back(section.title);
    EXPECT_EQ(titles, (std::vector<QString>{u"Older"_s, u"Today"_s, u"Yesterday"_s}));
    EXPECT_EQ(rig.list.sections()[1].rows.size(), 3u);
}

TEST(AgentsInboxRowList, AMergedPageReplacesRowsOfTheSameIdAndKeepsInboxOrder)
{
    RowListRig rig;
    const AgentsInboxRows merged =
        AgentsInboxRowList::mergeRows({rig.row("a", "2026-07-12T09:00:00Z"), rig.row("b", "2026-07-12T08:00:00Z")},
                                      {rig.row("c", "2026-07-12T10:00:00Z"), rig.row("a", "2026-07-12T07:00:00Z")});
    std::vector<QString> ids;
    for (const AgentsInboxRowModel &row : merged)
        ids.push_back(row.id + u'@' + row.updatedAt.mid(11, 2));
    EXPECT_EQ(ids, (std::vector<QString>{u"c@10"_s, u"b@08"_s, u"a@07"_s}));
}

// The sections a full placement of `rows` at `now` gives: each row in its day bucket, the buckets
// in the order their first rows come.
AgentsInboxSections sectionsOf(const AgentsInboxRows &rows, const QDateTime &now)
{
    AgentsInboxSections sections;
    for (const AgentsInboxRowModel &row : rows) {
        const QString title = RelativeTime::bucket(row.updatedAt, now);
        auto section = std::find_if(sections.begin(), sections.end(),
                                    [&](const AgentsInboxSection &s) { return s.title == title; });
        if (section == sections.end())
            section = sections.insert(sections.end(), AgentsInboxSection{title, {}});
        section->rows.push_back(row);
    }
    return sections;
}

// "Title: id id …" per section, for a readable difference.
QStringList describe(const AgentsInboxSections &sections)
{
    QStringList lines;
    for (const AgentsInboxSection &section : sections) {
        QString line = section.title + u':';
        for (const AgentsInboxRowModel &row : section.rows)
            line += u' ' + row.id;
        lines << line;
    }
    return lines;
}

// A live event moves only its own row; the list and its sections must still be exactly what
// placing every row again gives, also when the clock crosses a day or the seven-day line, or goes
// back, and when the rows came in another order.
TEST(AgentsInboxRowList, AMovedRowLeavesTheSectionsAsAFullPlacementWould)
{
    struct Step {
        const char *now;
        const char *id;
        const char *updatedAt;
        // The section the step's row, or another, ends in.
        const char *watchId;
        const char *expectedSection;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        bool pageOutOfOrder = false;
    };
    // Fixtures at noon of 12 July: s_busy and s_idle today, s_conflict yesterday, s_sync two days
    // back, s_failed seven days back at noon (just "Older").
    const Case cases[] = {
        {"a row leaves the only row of its section",
         {{"2026-07-12T12:00:00Z", "s_sync", "2026-07-12T11:30:00Z", "s_sync", "Today"}}},
        {"a row in the future leads its section to the top, and back",
         {{"2026-07-12T12:00:00Z", "s_new", "2026-07-14T00:00:00Z", "s_new", "Previous 7 Days"},
          {"2026-07-12T12:00:00Z", "s_new", "2026-07-12T11:59:00Z", "s_new", "Today"}}},
        {"the day changes between two events",
         {{"2026-07-12T12:00:00Z", "s_idle", "2026-07-12T11:40:00Z", "s_idle", "Today"},
          {"2026-07-13T00:30:00Z", "s_conflict", "2026-07-13T00:20:00Z", "s_busy", "Yesterday"}}},
        {"a row of the eighth day back passes seven days within the day",
         {{"2026-07-12T12:00:00Z", "s_late", "2026-07-05T18:00:00Z", "s_late", "Previous 7 Days"},
          {"2026-07-12T19:00:00Z", "s_idle", "2026-07-12T18:59:00Z", "s_late", "Older"}}},
        {"the clock goes back",
         {{"2026-07-12T19:00:00Z", "s_late", "2026-07-05T18:00:00Z", "s_late", "Older"},
          {"2026-07-12T12:00:00Z", "s_idle", "2026-07-12T11:59:00Z", "s_late", "Previous 7 Days"}}},
        {"a page in another order is put in order by the first change",
         {{"2026-07-12T12:00:00Z", "s_failed", "2026-07-12T11:50:00Z", "s_failed", "Today"}},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RowListRig rig;
        AgentsInboxRows page;
        for (const Session &session : FakeAgentsInboxFixtures::sessions())
            page.push_back(rig.rowOf(session));
        if (c.pageOutOfOrder)
            std::reverse(page.begin(), page.end());
        rig.list.replace(page);
        rig.list.placeAll();
        for (const Step &step : c.steps) {
            rig.now = utc(step.now);
            rig.upsert(rig.row(step.id, step.updatedAt));
            const AgentsInboxRows &rows = rig.list.rows();
            EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
                return AgentsInboxRowList::inboxBefore(a.updatedAt, a.id, b.updatedAt, b.id);
            }));
            const AgentsInboxSections expected = sectionsOf(rows, rig.now);
            EXPECT_EQ(describe(rig.list.sections()), describe(expected)) << "at " << step.now;
            EXPECT_TRUE(rig.list.sections() == expected) << "the rows in the sections are the list's rows";
            EXPECT_EQ(rig.sectionOf(QString::fromLatin1(step.watchId)), QString::fromLatin1(step.expectedSection));
        }
    }
}

} // namespace

// Live events found by their timestamp among many rows: after each one the rows are in inbox
// order with one row per id, and the sections are a full placement of them, also across
// deletions, new sessions, timestamps shared by several rows and a page listing a session twice.
TEST(AgentsInboxRowList, ManyMovesEndAsAFullSortAndPlacementWould)
{
    RowListRig rig;
    std::mt19937 random(11);
    const auto stampOf = [&](int minutesBack) {
        return rig.now.addSecs(-60 * qint64(minutesBack)).toString(Qt::ISODate).toLatin1();
    };
    std::map<QString, QByteArray> expected; // id → updatedAt
    AgentsInboxRows page;
    for (int i = 0; i < 200; ++i) {
        const QByteArray id = "s_" + QByteArray::number(i);
        const QByteArray stamp = stampOf(int(random() % 9000) / 3 * 3); // some stamps shared
        expected[QString::fromLatin1(id)] = stamp;
        page.push_back(rig.row(id.constData(), stamp.constData()));
    }
    rig.list.replace(page);
    rig.list.placeAll();
    const auto check = [&](int step) {
        std::vector<std::pair<QString, QString>> rows;
        for (const auto &[id, stamp] : expected)
            rows.emplace_back(QString::fromLatin1(stamp), id);
        std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
            return AgentsInboxRowList::inboxBefore(a.first, a.second, b.first, b.second);
        });
        std::vector<QString> ids;
        for (const auto &row : rows)
            ids.push_back(row.second);
        ASSERT_EQ(rig.rowIds(), ids) << "after step " << step;
        ASSERT_TRUE(rig.list.sections() == sectionsOf(rig.list.rows(), rig.now)) << "after step " << step;
    };
    for (int step = 0; step < 400; ++step) {
        const int pick = int(random() % 240); // now and then a session not listed yet
        const QByteArray id = "s_" + QByteArray::number(pick);
        if (step % 37 == 36 && expected.erase(QString::fromLatin1(id))) {
            rig.list.remove(QString::fromLatin1(id));
            rig.list.placeAll();
        } else {
            const QByteArray stamp = stampOf(int(random() % 9000) / 3 * 3);
            expected[QString::fromLatin1(id)] = stamp;
            rig.upsert(rig.row(id.constData(), stamp.constData()));
        }
        check(step);
    }

    // A page that lists a session twice: the rows stay in order and placed after each event.
    AgentsInboxRows twice = rig.list.rows();
    twice.push_back(twice.front());
    twice.back().updatedAt = QString::fromLatin1(stampOf(5000));
    const QByteArray listedTwice = twice.front().id.toLatin1();
    rig.list.replace(twice);
    rig.list.placeAll();
    for (const char *stamp : {"2026-07-12T11:59:00Z", "2026-07-10T08:00:00Z"}) {
        rig.upsert(rig.row(listedTwice.constData(), stamp));
        const AgentsInboxRows &rows = rig.list.rows();
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
            return AgentsInboxRowList::inboxBefore(a.updatedAt, a.id, b.updatedAt, b.id);
        }));
        EXPECT_TRUE(rig.list.sections() == sectionsOf(rows, rig.now));
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [&](const AgentsInboxRowModel &row) {
                                    return row.id == QString::fromLatin1(listedTwice) &&
                                           row.updatedAt == QString::fromLatin1(stamp);
                                }),
                  1);
    }
}
