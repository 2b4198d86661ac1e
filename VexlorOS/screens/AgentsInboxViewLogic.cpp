/*
 * Turns the inbox store's load state and day sections into the empty state's texts, a row's menu
 * actions and the rows of the virtual list. The rows exist in two forms that must agree index for
 * index: listRows builds them all at once, while listRowSource records where each section header
 * falls and answers for one row at a time. The second takes its leading rows from the first, so
 * the note and banner are decided in one place. Sessions are read through pointers into the
 * caller's sections and are not copied up front.
 */
#include "VexlorOS/screens/AgentsInboxViewLogic.h"

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace vexlor::AgentsInboxViewLogic {

EmptyState emptyState(bool allProjects, bool canStartSession)
{
    EmptyState state;
    state.title = allProjects ? u"No agents yet"_s : u"No sessions yet"_s;
    // The single-project case is tested first, so canStartSession affects the message only when
    // all projects are shown.
    if (!allProjects)
        state.message = u"Create a session to plan, ask, and build in this project."_s;
    else if (canStartSession)
        state.message = u"Start a session from a project, or create one after choosing a project."_s;
    else
        state.message = u"Add a project first, then start a session."_s;
    state.primaryTitle = canStartSession ? u"New session"_s : u"Add a Project"_s;
    state.primaryAddsProject = !canStartSession;
    // The second button appears only where the primary one starts a session; otherwise both would
    // read "Add a Project".
    if (allProjects && canStartSession)
        state.secondaryTitle = u"Add a Project"_s;
    return state;
}

QString emptyStateAccessibilityLabel(const EmptyState &state)
{
    return state.title + u". "_s + state.message;
}

std::vector<RowAction> rowActions(const AgentsInboxRowModel &row)
{
    std::vector<RowAction> actions{{RowAction::Kind::archive, u"Archive"_s, u"Archive session"_s}};
    if (row.status.isInterruptible)
        actions.push_back({RowAction::Kind::interrupt, u"Interrupt"_s, u"Interrupt session"_s});
    return actions;
}

std::vector<RowSpec> listRows(const AgentsInboxLoadState &state, const AgentsInboxSections &sections,
                              const std::optional<QString> &lastErrorMessage, bool hasNextPage, bool isLoadingMore)
{
    using Kind = AgentsInboxLoadState::Kind;
    std::vector<RowSpec> rows;
    // Outside the stale state an error message adds no row here.
    if (state.kind == Kind::stale) {
        rows.push_back({u"note"_s, kindNote, QVariant()});
        if (lastErrorMessage)
            rows.push_back({u"banner"_s, kindBanner, *lastErrorMessage});
    }
    for (const AgentsInboxSection &section : sections) {
        // The title is the header's identity, so two sections with equal titles would share a key.
        // A section without sessions still gets its header.
        rows.push_back({u"section:"_s + section.title, kindSection, section.title});
        for (const AgentsInboxRowModel &row : section.rows)
            rows.push_back({row.id, kindSession, QVariant::fromValue(row)});
    }
    if (hasNextPage)
        rows.push_back({u"loadMore"_s, kindLoadMore, isLoadingMore});
    return rows;
}

namespace {

// Must equal the prefix that listRows writes out itself, or the two forms would key the same
// header differently.
const QString sectionPrefix = u"section:"_s;

// Where each row of the list comes from: the rows before the sections, each section's header
// followed by its sessions, the load-more row.
struct RowLayout {
    std::vector<RowSpec> lead;
    const AgentsInboxSections *sections = nullptr;
    // Strictly ascending, since each section takes at least its header's row. With two lead rows
    // and sections of three and one sessions this is {2, 6}, and the count is 8, or 9 with the
    // load-more row.
    std::vector<int> starts; // the index of each section's header
    int count = 0;
    bool hasNextPage = false;
    bool isLoadingMore = false;
    // The sessions whose rows are compared whole: all without `trusted`, else those changed. A
    // live event changes one or two, and comparing a few ids costs less than hashing one.
    bool trusted = false;
    std::vector<QString> changed;
    // Set only for a larger set of ids; while it is null, `changed` holds them.
    const QSet<QString> *manyChanged = nullptr;

    bool isChanged(const QString &id) const
    {
        if (!trusted)
            return true;
        if (manyChanged)
            return manyChanged->contains(id);
        return std::find(changed.begin(), changed.end(), id) != changed.end();
    }

    // The session of row `index`, if it is one.
    const AgentsInboxRowModel *session(int index) const
    {
        // Besides ruling out lead and load-more rows, this guarantees a header at or before
        // `index`, so stepping back from upper_bound below is valid.
        if (index < int(lead.size()) || starts.empty() || index >= (hasNextPage ? count - 1 : count))
            return nullptr;
        // upper_bound finds the first header after `index`, so the one before it owns the row.
        // With starts {2, 6}, index 4 belongs to the header at 2 and is two rows into the section,
        // which gives rows[1].
        const auto section = std::upper_bound(starts.begin(), starts.end(), index) - 1;
        const int inSection = index - *section;
        if (inSection == 0)
            return nullptr;
        return &(*sections)[size_t(section - starts.begin())].rows[size_t(inSection - 1)];
    }
    // The title of the section whose header is row `index`, if it is one.
    const QString *sectionTitle(int index) const
    {
        if (index < int(lead.size()) || starts.empty() || index >= (hasNextPage ? count - 1 : count))
            return nullptr;
        const auto section = std::upper_bound(starts.begin(), starts.end(), index) - 1;
        return index == *section ? &(*sections)[size_t(section - starts.begin())].title : nullptr;
    }
    // Expects an index from 0 to count - 1. Lead, load-more and session rows are ruled out in
    // turn, so whatever remains is a header and its lookup needs no guard.
    RowSpec spec(int index) const
    {
        if (index < int(lead.size()))
            return lead[size_t(index)];
        if (hasNextPage && index == count - 1)
            return {u"loadMore"_s, kindLoadMore, isLoadingMore};
        if (const AgentsInboxRowModel *row = session(index))
            return {row->id, kindSession, QVariant::fromValue(*row)};
        const auto section = std::upper_bound(starts.begin(), starts.end(), index) - 1;
        const QString &title = (*sections)[size_t(section - starts.begin())].title;
        return {sectionPrefix + title, kindSection, title};
    }
};

} // namespace

VexlorVirtualList::RowSource listRowSource(const AgentsInboxLoadState &state, const AgentsInboxSections &sections,
                                           const std::optional<QString> &lastErrorMessage, bool hasNextPage,
                                           bool isLoadingMore, const QSet<QString> *changedIds)
{
    // Shared by the three functions below, so the layout lives as long as any of them does.
    auto layout = std::make_shared<RowLayout>();
    // The rows before the sections, as listRows makes them.
    layout->lead = listRows(state, {}, lastErrorMessage, false, false);
    layout->sections = &sections;
    int next = int(layout->lead.size());
    for (const AgentsInboxSection &section : sections) {
        layout->starts.push_back(next);
        next += 1 + int(section.rows.size());
    }
    layout->hasNextPage = hasNextPage;
    layout->isLoadingMore = isLoadingMore;
    // An empty set differs from null: it says that no session changed, so a matching kind and id
    // is enough for every session row.
    if (changedIds) {
        layout->trusted = true;
        // Up to eight ids are copied and scanned in order; from nine on, the caller's own set is
        // asked.
        if (changedIds->size() > 8)
            layout->manyChanged = changedIds;
        else
            layout->changed.assign(changedIds->cbegin(), changedIds->cend());
    }
    layout->count = next + (hasNextPage ? 1 : 0);

    VexlorVirtualList::RowSource source;
    source.count = layout->count;
    // A session answers with its id directly, which avoids wrapping the whole row model in a
    // QVariant.
    source.key = [layout](int index) {
        if (const AgentsInboxRowModel *row = layout->session(index))
            return row->id;
        return layout->spec(index).key;
    };
    source.shows = [layout](int index, const RowSpec &shown) {
        // A session compares without a payload built for it: most rows stand as they were.
        if (const AgentsInboxRowModel *row = layout->session(index)) {
            // Another kind or id means another row stood here, whatever the changed ids say, so
            // this comes before they are asked.
            if (shown.kind != kindSession || shown.key != row->id)
                return false;
            if (!layout->isChanged(row->id))
                return true; // the store has not changed this session since the list took it
            return shown.payload.metaType() == QMetaType::fromType<AgentsInboxRowModel>() &&
                   *static_cast<const AgentsInboxRowModel *>(shown.payload.constData()) == *row;
        }
        // Compared piece by piece, without joining prefix and title into a new string. The length
        // and prefix tests come first, which keeps the slice in range.
        if (const QString *title = layout->sectionTitle(index)) {
            // A header shows its title, which its key holds.
            return shown.kind == kindSection && shown.key.size() == sectionPrefix.size() + title->size() &&
                   shown.key.startsWith(sectionPrefix) && QStringView(shown.key).sliced(sectionPrefix.size()) == *title;
        }
        // Only lead rows and the load-more row get here, few enough to build a spec for each
        // comparison.
        return shown == layout->spec(index);
    };
    source.spec = [layout](int index) { return layout->spec(index); };
    return source;
}

} // namespace vexlor::AgentsInboxViewLogic
