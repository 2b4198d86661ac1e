#pragma once

#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/sessions/ContextStore.h"

#include <QPointer>
#include <QScrollArea>

#include <optional>

namespace vexlor {

class ContextStore;
class VexlorInlineError;
class VexlorLabel;
class VexlorTaskScope;
enum class ContextCompactionPhase;
enum class ContextCompactionReason;

// Refreshes `store` once each time the owner of `scope` is shown; hiding cancels a pending refresh.
void refreshContextWhileVisible(VexlorTaskScope *scope, QPointer<ContextStore> store);

// The "S-CONTEXT" screen: the model and state of one context window, its occupancy, the output
// reservation, the lifetime totals, the compaction state, the last error, and the only button that
// starts a manual compaction. Everything is drawn from the store's projection: the page is built once
// and updated in place when the projection changes; the view starts no fetch of its own.
class ContextDetailsView : public VexlorFocusFollowingScrollArea {
    Q_OBJECT

public:
    explicit ContextDetailsView(ContextStore *store, QWidget *parent = nullptr);

    ContextStore *store() const { return m_store; }
    // The section's words for a compaction phase; empty for `none`.
    static QString compactionText(ContextCompactionPhase phase, std::optional<ContextCompactionReason> reason);
    // Refreshes the store once each time the view is shown (the context feature's details host).
    void refreshWhenShown();

private:
    // One labelled value over an optional hairline.
    struct ValueRow {
        QWidget *box = nullptr;
        VexlorLabel *label = nullptr;
        VexlorLabel *value = nullptr;
        QWidget *divider = nullptr;
    };
    static ValueRow makeRow(const QString &label);
    static void setRow(const ValueRow &row, bool shown, const QString &value, bool divider);
    void build();
    void render();

    QPointer<ContextStore> m_store;
    VexlorTaskScope *m_scope = nullptr;

    QWidget *m_header = nullptr;
    VexlorLabel *m_model = nullptr;
    VexlorLabel *m_state = nullptr;
    // Made when first needed, so a header that never had them holds only its two lines.
    VexlorLabel *m_updated = nullptr;
    VexlorLabel *m_ownerTitle = nullptr;
    enum OccupancyRow { usedRow, limitRow, percentageRow, stateRow, remainingWindowRow, occupancyRowCount };
    ValueRow m_occupancy[occupancyRowCount];
    QWidget *m_reservation = nullptr;
    enum ReservationRow { reservedRow, effectiveBudgetRow, remainingBudgetRow, reservationRowCount };
    ValueRow m_reservationRows[reservationRowCount];
    VexlorLabel *m_invadingWarning = nullptr;
    QWidget *m_totals = nullptr;
    ValueRow m_totalRows[4];
    QWidget *m_compaction = nullptr;
    VexlorLabel *m_compactionText = nullptr;
    VexlorLabel *m_stale = nullptr;
    VexlorInlineError *m_error = nullptr;
    QWidget *m_compact = nullptr;
};

} // namespace vexlor
