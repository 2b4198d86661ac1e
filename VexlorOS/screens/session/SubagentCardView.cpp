/*
 * Builds a button whose whole face is one card: a row of status indicator, text column and
 * chevron. The constructor makes the widgets once, mostly without text, and setModel fills them
 * both then and for each later state. The mouse passes through the children to the button, which
 * also carries the accessible name for the whole card. Height depends on width, so the size
 * methods ask the card or the layout and keep the minimum hit target as a floor.
 */
#include "VexlorOS/screens/session/SubagentCardView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorTranscriptBlocks.h"
#include "VexlorOS/inbox/SubagentStatusCopy.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/screens/session/SubagentViewLogic.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// The trailing "chevron.right" in the caption size and the tertiary colour; a decoration.
class CardChevron : public QWidget {
public:
    explicit CardChevron(QWidget *parent = nullptr) : QWidget(parent)
    {
        setProperty("vexlorAccessibleKind", u"hidden"_s);
        setFixedWidth(VexlorSpacing::md);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The size is read from the theme at each paint, so a changed caption font needs only a
        // repaint; the widget's width stays fixed.
        const int pixels = VexlorTheme::instance().font(VexlorTypography::caption).pixelSize();
        VexlorPainting::symbol(painter, rect(), u"chevron.right"_s, pixels, VexlorColorTokens::textTertiary);
    }
};

// The 18 × 18 box that centres the status indicator.
QWidget *indicatorBox(VexlorStatusDot *dot)
{
    // The box is returned without a parent, and the layout it is added to takes ownership. Its
    // fixed size keeps the text column at the same place whichever indicator is shown.
    auto *box = new QWidget;
    box->setFixedSize(18, 18);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dot, 0, Qt::AlignCenter);
    return box;
}

// Makes all descendants of the root transparent to the mouse, so a press on them lands on the
// button. The search is recursive but finds only widgets that exist at the time, so it must run
// after the tree is built and attached.
void passClicksThrough(QWidget *root)
{
    for (QWidget *child : root->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

SubagentCardView::SubagentCardView(const SubagentCardModel &model, std::function<void()> action, QWidget *parent)
    : VexlorButtonBase(VexlorPressStyle::primaryPress, parent)
{
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(VexlorSpacing::sm);

    m_indicator = new VexlorStatusDot(VexlorStatusKind::idle);
    rowLayout->addWidget(indicatorBox(m_indicator), 0, Qt::AlignVCenter);

    auto *texts = new QWidget;
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(VexlorSpacing::xxs);
    m_title = new VexlorLabel({}, VexlorTypography::body, VexlorColorTokens::textPrimary);
    m_title->setLineLimit(1);
    column->addWidget(m_title);

    auto *statusLine = new QWidget;
    auto *statusLayout = new QHBoxLayout(statusLine);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(VexlorSpacing::xs);
    m_status = new VexlorLabel({}, VexlorTypography::caption, VexlorColorTokens::textSecondary);
    m_dot = new VexlorLabel(u"·"_s, VexlorTypography::caption, VexlorColorTokens::textTertiary);
    m_mode = new VexlorLabel({}, VexlorTypography::caption, VexlorColorTokens::textTertiary);
    // The fixed width policy keeps these labels at their size hints, and the stretch after them
    // takes the spare width, so status, dot and mode stay together at the leading edge.
    for (VexlorLabel *label : {m_status, m_dot, m_mode}) {
        label->setLineLimit(1);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        statusLayout->addWidget(label, 0, Qt::AlignVCenter);
    }
    statusLayout->addStretch(1);
    column->addWidget(statusLine);

    m_teaser = new VexlorLabel({}, VexlorTypography::subheadline, VexlorColorTokens::textSecondary);
    m_teaser->setLineLimit(2);
    column->addWidget(m_teaser);
    rowLayout->addWidget(texts, 1);
    rowLayout->addWidget(new CardChevron, 0);

    m_card = new VexlorAgentCard(row);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);
    passClicksThrough(this);

    // A button would keep the width of its whole title: the card fills the width it is given
    // instead, and its one-line title is cut.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumHeight(VexlorLayout::minHitTarget);
    setAccessibleDescription(u"Opens subagent details"_s);
    // This must follow the creation of the widgets, since setModel writes to the indicator and the
    // labels without null checks.
    setModel(model);
    setAction(std::move(action));
}

// The card fills the button and would cover the button's ring: the card draws it.
void SubagentCardView::focusInEvent(QFocusEvent *event)
{
    VexlorButtonBase::focusInEvent(event);
    // The ring is asked for after the base class has handled the event, so the card follows the
    // state the button has just taken.
    m_card->setFocused(showsFocusRing());
}

void SubagentCardView::focusOutEvent(QFocusEvent *event)
{
    VexlorButtonBase::focusOutEvent(event);
    m_card->setFocused(false);
}

void SubagentCardView::setModel(const SubagentCardModel &model)
{
    m_model = model;
    setObjectName(u"subagent-card-"_s + model.id);
    const SubagentViewLogic::CardIndicator indicator = SubagentViewLogic::cardIndicator(model.status);
    // A spinner wins over the dot: when it is set, the running kind is shown and indicator.dot is
    // ignored.
    m_indicator->setStatus(indicator.spinner ? VexlorStatusKind::running : indicator.dot);
    m_title->setText(model.title);
    m_status->setText(SubagentStatusCopy::statusLabel(model.status));
    m_mode->setText(SubagentStatusCopy::modeLabel(model.mode));
    // A missing teaser and an empty one are treated alike. The label is hidden, so the column
    // reserves neither a line nor spacing for it.
    const bool hasTeaser = model.teaser && !model.teaser->isEmpty();
    m_teaser->setText(hasTeaser ? *model.teaser : QString());
    m_teaser->setVisible(hasTeaser);
    const QString summary = SubagentStatusCopy::accessibilityLabel(model);
    // One summary serves as the button's text and, bounded, as its accessible name. Its length
    // does not widen the button, because sizeHint comes from the card.
    setVexlorButtonText(this, summary);
    setAccessibleName(boundedWholeText(summary));
    // A teaser that appears or goes changes the height, so the parent layout has to ask for the
    // sizes again.
    updateGeometry();
}

QSize SubagentCardView::sizeHint() const
{
    // With a hit target of 44, a card hint 38 high gives 44, and one 70 high stays 70.
    const QSize hint = m_card->sizeHint();
    return {hint.width(), std::max(hint.height(), int(VexlorLayout::minHitTarget))};
}

QSize SubagentCardView::minimumSizeHint() const
{
    // The zero width lets a layout make the card narrower than its texts; with the width from
    // sizeHint, a long title could force the parent wider.
    return {0, VexlorLayout::minHitTarget};
}

int SubagentCardView::heightForWidth(int width) const
{
    return std::max(layout()->totalHeightForWidth(width), int(VexlorLayout::minHitTarget));
}

} // namespace vexlor

#include "moc_SubagentCardView.cpp"
