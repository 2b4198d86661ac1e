#pragma once

#include "VexlorOS/sessions/ContextStore.h"

#include <QPointer>
#include <QScrollArea>

#include <optional>

namespace vexlor {

class ContextStore;
class VexlorTaskScope;
enum class ContextCompactionPhase;
enum class ContextCompactionReason;

// Refreshes `store` once each time the owner of `scope` is shown; hiding cancels a pending refresh.
void refreshContextWhileVisible(VexlorTaskScope *scope, QPointer<ContextStore> store);

// The "S-CONTEXT" screen: the model and state of one context window, its occupancy, the output
// reservation, the lifetime totals, the compaction state, the last error, and the only button that
// starts a manual compaction. Everything is drawn from the store's projection and rebuilt when it
// changes; the view starts no fetch of its own.
class ContextDetailsView : public QScrollArea {
    Q_OBJECT

public:
    explicit ContextDetailsView(ContextStore *store, QWidget *parent = nullptr);

    ContextStore *store() const { return m_store; }
    // The section's words for a compaction phase; empty for `none`.
    static QString compactionText(ContextCompactionPhase phase, std::optional<ContextCompactionReason> reason);
    // Refreshes the store once each time the view is shown (the context feature's details host).
    void refreshWhenShown();

private:
    void rebuild();

    QPointer<ContextStore> m_store;
    VexlorTaskScope *m_scope = nullptr;
};

} // namespace vexlor
