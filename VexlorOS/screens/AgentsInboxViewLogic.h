#pragma once

#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/inbox/AgentsInboxTypes.h"

#include <QMetaType>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

// What the inbox list derives from its store, without widgets.
namespace AgentsInboxViewLogic {

// The kinds of the list's rows.
enum RowKind { kindNote = 1, kindBanner, kindSection, kindSession, kindLoadMore };

// The empty state of an inbox with no sessions.
struct EmptyState {
    QString title;
    QString message;
    QString primaryTitle;
    std::optional<QString> secondaryTitle;
    // The primary button raises onOpenAddRepo (nothing can be started yet).
    bool primaryAddsProject = false;
    bool operator==(const EmptyState &) const = default;
};
EmptyState emptyState(bool allProjects, bool canStartSession);
// "<title>. <message>", the state's spoken label.
QString emptyStateAccessibilityLabel(const EmptyState &state);

// One action of a row's context menu (the swipe actions of a touch screen), in menu order.
struct RowAction {
    enum class Kind { archive, interrupt };
    Kind kind;
    QString title;
    QString accessibilityLabel;
    bool operator==(const RowAction &) const = default;
};
std::vector<RowAction> rowActions(const AgentsInboxRowModel &row);

// The list's rows for the ready and stale states: the cached note and the connection banner
// (stale only), each section's header and its sessions, and the load-more row when there is a
// next page. Keys: "note", "banner", "section:<title>", the session id, "loadMore".
std::vector<RowSpec> listRows(const AgentsInboxLoadState &state, const AgentsInboxSections &sections,
                              const std::optional<QString> &lastErrorMessage, bool hasNextPage, bool isLoadingMore);
// The same rows described one at a time, so that the list builds specs only for the rows a live
// event moved or changed. It reads `sections` (and `changedIds`) when the list asks: use it while
// they stand. With `changedIds`, the list shows every other session as the store has it, and a
// session row of another id is compared by its key alone; without, every row is compared whole.
VexlorVirtualList::RowSource listRowSource(const AgentsInboxLoadState &state, const AgentsInboxSections &sections,
                                           const std::optional<QString> &lastErrorMessage, bool hasNextPage,
                                           bool isLoadingMore, const QSet<QString> *changedIds = nullptr);

} // namespace AgentsInboxViewLogic

} // namespace vexlor

Q_DECLARE_METATYPE(vexlor::AgentsInboxRowModel)
