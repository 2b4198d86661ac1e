#include "VexlorOS/screens/AgentsInboxViewLogic.h"

using namespace Qt::StringLiterals;

namespace vexlor::AgentsInboxViewLogic {

EmptyState emptyState(bool allProjects, bool canStartSession)
{
    EmptyState state;
    state.title = allProjects ? u"No agents yet"_s : u"No sessions yet"_s;
    if (!allProjects)
        state.message = u"Create a session to plan, ask, and build in this project."_s;
    else if (canStartSession)
        state.message = u"Start a session from a project, or create one after choosing a project."_s;
    else
        state.message = u"Add a project first, then start a session."_s;
    state.primaryTitle = canStartSession ? u"New session"_s : u"Add a Project"_s;
    state.primaryAddsProject = !canStartSession;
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
    if (state.kind == Kind::stale) {
        rows.push_back({u"note"_s, kindNote, QVariant()});
        if (lastErrorMessage)
            rows.push_back({u"banner"_s, kindBanner, *lastErrorMessage});
    }
    for (const AgentsInboxSection &section : sections) {
        rows.push_back({u"section:"_s + section.title, kindSection, section.title});
        for (const AgentsInboxRowModel &row : section.rows)
            rows.push_back({row.id, kindSession, QVariant::fromValue(row)});
    }
    if (hasNextPage)
        rows.push_back({u"loadMore"_s, kindLoadMore, isLoadingMore});
    return rows;
}

} // namespace vexlor::AgentsInboxViewLogic
