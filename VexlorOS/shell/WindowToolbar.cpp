#include "VexlorOS/shell/WindowToolbar.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/screen_context/SessionChrome.h"
#include "VexlorOS/sessions/ContextStore.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vexlor {

RuntimeChip::RuntimeChip(QWidget *parent) : QWidget(parent)
{
    installVexlorAccessibility();
    setProperty("vexlorAccessibleKind", u"label"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

void RuntimeChip::setRuntime(const QString &symbol, const QString &name)
{
    m_symbol = symbol;
    m_name = name;
    updateGeometry();
    update();
}

QFont RuntimeChip::nameFont()
{
    return VexlorTheme::fixedFont(namePixels, VexlorFontWeight::medium);
}

QSize RuntimeChip::sizeHint() const
{
    const QFontMetricsF metrics(nameFont());
    const qreal content = symbolPixels + spacing + metrics.horizontalAdvance(m_name);
    const qreal height = std::max<qreal>(symbolPixels, metrics.height());
    return {int(std::ceil(content)) + 2 * horizontalPadding, int(std::ceil(height)) + 2 * verticalPadding};
}

QRectF RuntimeChip::symbolRect() const
{
    return {qreal(horizontalPadding), (height() - symbolPixels) / 2.0, qreal(symbolPixels), qreal(symbolPixels)};
}

void RuntimeChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VexlorTheme &theme = VexlorTheme::instance();
    QPainterPath capsule;
    const QRectF box(rect());
    capsule.addRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
    painter.fillPath(capsule, theme.color(VexlorColorTokens::fillQuiet));
    VexlorPainting::symbol(painter, symbolRect(), m_symbol, symbolPixels, VexlorColorTokens::textSecondary);
    painter.setFont(nameFont());
    painter.setPen(theme.color(VexlorColorTokens::textSecondary));
    const qreal left = symbolRect().right() + spacing;
    painter.drawText(QRectF(left, 0, width() - left - horizontalPadding + 1, height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_name);
}

namespace {

VexlorLabel *makeTitleLabel(const QString &id, QWidget *parent, VexlorLabel::Role role)
{
    auto *label = new VexlorLabel({}, VexlorTypography::body, VexlorColorTokens::textPrimary, parent, role);
    label->setObjectName(id);
    label->setFixedFont(13, VexlorFontWeight::semibold);
    label->setLineLimit(1);
    // A long title keeps both its start and its end: sessions often differ only at the end.
    label->setElideMode(Qt::ElideMiddle);
    label->setMaximumWidth(WindowToolbar::maximumTitleWidth);
    return label;
}

} // namespace

WindowToolbar::WindowToolbar(SessionChrome *chrome, std::function<void()> toggleSidebar, RingFactory makeRing,
                             QWidget *parent)
    : QWidget(parent), m_chrome(chrome), m_makeRing(std::move(makeRing))
{
    setObjectName(u"toolbar"_s);
    setFixedHeight(rowHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, VexlorSpacing::md, 0);
    layout->setSpacing(VexlorSpacing::md);
    // A box layout puts no spacing after a spacer item: the row's 12 points between the clear space
    // and the toggle are added here.
    layout->addSpacing(leadingClearWidth + VexlorSpacing::md);
    m_toggle = new VexlorChromeButton(u"sidebar.left"_s, u"Hide Sidebar"_s, std::move(toggleSidebar), this);
    m_toggle->setObjectName(u"toolbar.sidebarToggle"_s);
    m_toggle->setLook({.frame = QSize(28, 22), .symbolPixels = 13, .color = VexlorColorTokens::textSecondary});
    layout->addWidget(m_toggle);
    auto *product = new VexlorLabel(u"Vexlor"_s, VexlorTypography::body, VexlorColorTokens::textPrimary, this);
    product->setFixedFont(13, VexlorFontWeight::semibold);
    product->setLineLimit(1);
    product->setMinimumWidth(QFontMetrics(product->currentFont()).horizontalAdvance(u"Vexlor"_s) + 4);
    layout->addWidget(product, 0, Qt::AlignVCenter);
    m_sampleData = new VexlorLabel(u"Sample data"_s, VexlorTypography::caption, VexlorColorTokens::textTertiary, this);
    m_sampleData->setObjectName(u"toolbar.sampleData"_s);
    m_sampleData->setLineLimit(1);
    // Whole where the row has room; over the least detail pane alone (the sidebar hidden) it gives
    // way, elided, to the session's controls.
    m_sampleData->hide();
    layout->addWidget(m_sampleData, 0, Qt::AlignVCenter);
    // Where a header bar keeps its back button: first after the leading items, next in Tab order
    // after the sidebar toggle.
    m_back = new VexlorChromeButton(u"chevron.left"_s, u"Back"_s, {}, this);
    m_back->setObjectName(u"toolbar.back"_s);
    m_back->setToolTip(vexlorToolTip(u"Back"_s));
    m_back->setLook(m_toggle->look());
    m_back->hide();
    layout->addWidget(m_back, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    m_title = makeTitleLabel(u"toolbar.title"_s, this, VexlorLabel::Role::text);
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    m_screenTitle = makeTitleLabel(u"toolbar.screenTitle"_s, this, VexlorLabel::Role::heading);
    m_screenTitle->hide();
    layout->addWidget(m_screenTitle, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    m_controls = new QWidget(this);
    auto *controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(14);
    m_runtime = new RuntimeChip(m_controls);
    m_runtime->setObjectName(u"conversation.runtimeChip"_s);
    controls->addWidget(m_runtime, 0, Qt::AlignVCenter);
    m_actions = new VexlorChromeButton(u"ellipsis"_s, u"Conversation actions"_s, {}, m_controls);
    m_actions->setObjectName(u"toolbar.sessionActions"_s);
    m_actions->setAccessibleDescription(u"Session actions"_s);
    m_actions->setLook({.frame = QSize(24, 24), .symbolPixels = 13, .color = VexlorColorTokens::textPrimary});
    m_actions->setAction([this] {
        QMenu *menu = buildActionsMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_actions->mapToGlobal(QPoint(0, m_actions->height())));
    });
    controls->addWidget(m_actions, 0, Qt::AlignVCenter);
    layout->addWidget(m_controls, 0, Qt::AlignVCenter);
    if (m_chrome)
        connect(m_chrome, &SessionChrome::changed, this, &WindowToolbar::render);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
    setSidebarVisible(true);
    render();
}

void WindowToolbar::setShowsSampleDataNotice(bool shows)
{
    m_sampleData->setVisible(shows);
}

void WindowToolbar::setSidebarVisible(bool visible)
{
    const QString help = visible ? u"Hide Sidebar"_s : u"Show Sidebar"_s;
    m_toggle->setToolTip(vexlorToolTip(help));
    m_toggle->setAccessibleName(help);
}

void WindowToolbar::setBackAction(std::function<void()> action)
{
    m_back->setAction(std::move(action));
}

void WindowToolbar::setBackShown(bool shown)
{
    m_back->setVisible(shown);
}

void WindowToolbar::setScreenTitle(const std::optional<QString> &title)
{
    if (title == m_screenTitleText)
        return;
    m_screenTitleText = title;
    render();
}

QMenu *WindowToolbar::buildActionsMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(u"toolbar.sessionActionsMenu"_s);
    const QPointer<SessionChrome> chrome = m_chrome;
    // Each item asks the chrome when chosen, which does nothing once the conversation has left.
    auto run = [chrome](void (SessionChrome::*action)()) {
        return [chrome, action] {
            if (chrome)
                (chrome->*action)();
        };
    };
    if (chrome && chrome->canInterrupt())
        menu->addAction(u"Interrupt"_s, this, run(&SessionChrome::interrupt));
    QAction *archive = menu->addAction(u"Archive session"_s, this, run(&SessionChrome::archive));
    archive->setEnabled(!(chrome && chrome->isArchiving()));
    menu->addAction(u"Session info"_s, this, run(&SessionChrome::showInfo));
    return menu;
}

void WindowToolbar::render()
{
    // A pushed screen's title stands in for the conversation's title and controls: they act on
    // the conversation, which is out of sight under it.
    const bool pushed = m_screenTitleText.has_value();
    m_screenTitle->setText(m_screenTitleText.value_or(QString()));
    m_screenTitle->setVisible(pushed && !m_screenTitleText->isEmpty());
    const std::optional<QString> title = m_chrome ? m_chrome->title() : std::nullopt;
    m_title->setText(title.value_or(QString()));
    m_title->setVisible(!pushed && title && !title->isEmpty());
    const bool controls = m_chrome && m_chrome->contextStore();
    m_controls->setVisible(!pushed && controls);
    const std::optional<SessionRuntime> runtime = m_chrome ? m_chrome->runtime() : std::nullopt;
    m_runtime->setVisible(runtime.has_value());
    syncRing();
    if (runtime) {
        const bool local = *runtime == SessionRuntime::local;
        m_runtime->setRuntime(local ? u"desktopcomputer"_s : u"cloud"_s, local ? u"This Computer"_s : u"Cloud"_s);
        m_runtime->setAccessibleName(u"Runtime, "_s + m_runtime->name());
        m_runtime->setToolTip(local ? u"Agent runs locally on this computer"_s : u"Agent runs in the cloud sandbox"_s);
    }
}

void WindowToolbar::syncRing()
{
    ContextStore *store = m_chrome ? m_chrome->contextStore() : nullptr;
    if (store == m_ringStore && (m_ring || !store))
        return;
    // A ring shows one store for its whole life: another session gets a ring of its own.
    delete m_ring.data();
    m_ringStore = store;
    if (!store || !m_makeRing)
        return;
    // The ring opens the conversation's context screen; a chrome that no conversation answers
    // falls back to the ring's own details.
    m_ring = m_makeRing(store, [chrome = m_chrome, guarded = QPointer<ContextStore>(store)] {
        if (chrome && chrome->hasActions())
            chrome->openContext();
        else if (guarded)
            guarded->openDetails();
    });
    if (!m_ring)
        return;
    m_ring->setParent(m_controls);
    m_ring->setFixedSize(ringFrame, ringFrame);
    auto *controls = static_cast<QHBoxLayout *>(m_controls->layout());
    // Between the runtime chip and the actions menu, on screen, to assistive technologies (which
    // read children in their order) and in the Tab order: a ring made now would otherwise come
    // after the actions and, in the Tab order, after every control the window has made since it
    // opened.
    controls->insertWidget(controls->indexOf(m_actions), m_ring, 0, Qt::AlignVCenter);
    m_ring->stackUnder(m_actions);
    QWidget *before = m_actions->previousInFocusChain();
    while (before != m_actions && !(before->focusPolicy() & Qt::TabFocus))
        before = before->previousInFocusChain();
    if (before != m_ring && (m_ring->focusPolicy() & Qt::TabFocus))
        QWidget::setTabOrder(before, m_ring);
    m_ring->show();
}

void WindowToolbar::paintEvent(QPaintEvent *)
{
    // The window's title bar shows no separator: the row runs into the panes below on one canvas.
    QPainter painter(this);
    painter.fillRect(rect(), VexlorTheme::instance().color(VexlorColorTokens::canvas));
}

} // namespace vexlor

#include "moc_WindowToolbar.cpp"
