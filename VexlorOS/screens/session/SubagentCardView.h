#pragma once

#include "VexlorOS/design/widgets/VexlorButtonBase.h"
// moc cannot read the enumeration macros of the model headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/inbox/SubagentCardModel.h"
#endif

#include <functional>

namespace vexlor {

class VexlorAgentCard;
class VexlorLabel;
class VexlorStatusDot;

// One tappable card that sums up a subagent: its status indicator, title, status and mode, the
// teaser when there is one, and a chevron. The whole card is one button and one accessible
// element ("subagent-card-<id>", the spoken summary, "Opens subagent details"); activating it
// raises `action` and nothing else. Server texts are drawn as plain text.
class SubagentCardView : public VexlorButtonBase {
    Q_OBJECT

public:
    SubagentCardView(const SubagentCardModel &model, std::function<void()> action, QWidget *parent = nullptr);

    const SubagentCardModel &model() const { return m_model; }
    // Shows another card (or the same subagent's newer state) in place.
    void setModel(const SubagentCardModel &model);
    void setCardAction(std::function<void()> action) { setAction(std::move(action)); }

    VexlorStatusDot *indicator() const { return m_indicator; }
    VexlorLabel *teaserLabel() const { return m_teaser; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    SubagentCardModel m_model;
    VexlorAgentCard *m_card;
    VexlorStatusDot *m_indicator;
    VexlorLabel *m_title;
    VexlorLabel *m_status;
    VexlorLabel *m_dot;
    VexlorLabel *m_mode;
    VexlorLabel *m_teaser;
};

} // namespace vexlor
