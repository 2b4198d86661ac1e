#pragma once

#include "VexlorOS/inbox/SubagentCardLoader.h"

#include <QWidget>

#include <memory>

namespace vexlor {

class SubagentCardView;

// The subagent card of a conversation transcript row: a SubagentCardView of what its loader shows
// (a placeholder until the subagent is known, then its card), kept current by the loader's polling
// while the row is on screen. Activating the card performs the loader's action.
class SubagentCardLoaderView : public QWidget {
    Q_OBJECT

public:
    explicit SubagentCardLoaderView(std::unique_ptr<SubagentCardLoader> loader, QWidget *parent = nullptr);
    ~SubagentCardLoaderView() override;

    SubagentCardLoader *loader() const { return m_loader.get(); }
    SubagentCardView *card() const { return m_card; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void render();

    std::unique_ptr<SubagentCardLoader> m_loader;
    SubagentCardView *m_card;
};

} // namespace vexlor
