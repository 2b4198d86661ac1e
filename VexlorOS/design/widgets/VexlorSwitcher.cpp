#include "VexlorOS/design/widgets/VexlorSwitcher.h"

#include "VexlorOS/design/widgets/VexlorScaffold.h"

#include <QEvent>
#include <QStackedLayout>
#include <QWidgetItem>

namespace vexlor {

// The pages' stack. Sized to the page shown, it answers every sizing question as that page's own
// layout item would, so the switcher's item in a column behaves as the page would standing there.
class VexlorSwitcher::Layout : public QStackedLayout {
public:
    using QStackedLayout::QStackedLayout;

    bool sizedToCurrentPage = false;

    QSize sizeHint() const override
    {
        QWidget *page = sizingPage();
        return page ? QWidgetItem(page).sizeHint() : QStackedLayout::sizeHint();
    }
    QSize minimumSize() const override
    {
        QWidget *page = sizingPage();
        return page ? QWidgetItem(page).minimumSize() : QStackedLayout::minimumSize();
    }
    Qt::Orientations expandingDirections() const override
    {
        QWidget *page = sizingPage();
        return page ? QWidgetItem(page).expandingDirections() : QStackedLayout::expandingDirections();
    }
    bool hasHeightForWidth() const override
    {
        QWidget *page = sizingPage();
        return page ? QWidgetItem(page).hasHeightForWidth() : QStackedLayout::hasHeightForWidth();
    }
    int heightForWidth(int width) const override
    {
        QWidget *page = sizingPage();
        return page ? QWidgetItem(page).heightForWidth(width) : QStackedLayout::heightForWidth(width);
    }

private:
    QWidget *sizingPage() const { return sizedToCurrentPage ? currentWidget() : nullptr; }
};

VexlorSwitcher::VexlorSwitcher(QWidget *parent) : QWidget(parent), m_layout(new Layout(this)), m_ownPolicy(sizePolicy())
{
}

void VexlorSwitcher::setPageFactory(int key, Factory factory)
{
    m_factories.insert(key, std::move(factory));
}

QWidget *VexlorSwitcher::currentWidget() const
{
    return m_layout->currentWidget();
}

QWidget *VexlorSwitcher::showPage(int key)
{
    // Read before adding: the stack's first page becomes current as it is added.
    QWidget *const shown = currentWidget();
    QWidget *page = m_pages.value(key);
    if (!page) {
        const auto factory = m_factories.constFind(key);
        if (factory == m_factories.cend() || !*factory)
            return nullptr;
        page = (*factory)();
        if (!page)
            return nullptr;
        m_pages.insert(key, page);
        m_layout->addWidget(page);
        // Its controls are the newest of the window: Qt would put them after all others.
        vexlorOrderTabStopsAround(this);
    }
    const bool changed = shown != page;
    m_currentKey = key;
    m_layout->setCurrentWidget(page);
    if (changed && m_layout->sizedToCurrentPage) {
        followPagePolicy();
        updateGeometry();
    }
    return page;
}

void VexlorSwitcher::setSizedToCurrentPage(bool sized)
{
    if (sized == m_layout->sizedToCurrentPage)
        return;
    if (sized)
        m_ownPolicy = sizePolicy();
    m_layout->sizedToCurrentPage = sized;
    followPagePolicy();
    m_layout->invalidate();
    updateGeometry();
}

bool VexlorSwitcher::event(QEvent *event)
{
    // A page that changes its own size policy asks for a new layout here.
    if (event->type() == QEvent::LayoutRequest && m_layout->sizedToCurrentPage)
        followPagePolicy();
    return QWidget::event(event);
}

void VexlorSwitcher::followPagePolicy()
{
    const QWidget *page = currentWidget();
    if (!m_layout->sizedToCurrentPage || !page) {
        setSizePolicy(m_ownPolicy);
        return;
    }
    QSizePolicy policy = page->sizePolicy();
    // Whether the switcher keeps its place while hidden stays the switcher's own choice.
    policy.setRetainSizeWhenHidden(m_ownPolicy.retainSizeWhenHidden());
    setSizePolicy(policy);
}

} // namespace vexlor

#include "moc_VexlorSwitcher.cpp"
