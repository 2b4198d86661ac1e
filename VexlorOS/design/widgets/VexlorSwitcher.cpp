#include "VexlorOS/design/widgets/VexlorSwitcher.h"

namespace vexlor {

VexlorSwitcher::VexlorSwitcher(QWidget *parent) : QStackedWidget(parent) {}

void VexlorSwitcher::setPageFactory(int key, Factory factory)
{
    m_factories.insert(key, std::move(factory));
}

QWidget *VexlorSwitcher::showPage(int key)
{
    QWidget *page = m_pages.value(key);
    if (!page) {
        const auto factory = m_factories.constFind(key);
        if (factory == m_factories.cend() || !*factory)
            return nullptr;
        page = (*factory)();
        if (!page)
            return nullptr;
        m_pages.insert(key, page);
        addWidget(page);
    }
    const bool changed = currentWidget() != page;
    m_currentKey = key;
    setCurrentWidget(page);
    if (changed && m_sizedToCurrentPage)
        updateGeometry();
    return page;
}

void VexlorSwitcher::setSizedToCurrentPage(bool sized)
{
    m_sizedToCurrentPage = sized;
    updateGeometry();
}

QSize VexlorSwitcher::sizeHint() const
{
    const QWidget *page = currentWidget();
    if (!m_sizedToCurrentPage || !page)
        return QStackedWidget::sizeHint();
    return page->sizeHint().expandedTo(page->minimumSize()).boundedTo(page->maximumSize());
}

QSize VexlorSwitcher::minimumSizeHint() const
{
    const QWidget *page = currentWidget();
    if (!m_sizedToCurrentPage || !page)
        return QStackedWidget::minimumSizeHint();
    return page->minimumSizeHint().expandedTo(page->minimumSize());
}

bool VexlorSwitcher::hasHeightForWidth() const
{
    const QWidget *page = currentWidget();
    return m_sizedToCurrentPage && page ? page->hasHeightForWidth() : QStackedWidget::hasHeightForWidth();
}

int VexlorSwitcher::heightForWidth(int width) const
{
    const QWidget *page = currentWidget();
    return m_sizedToCurrentPage && page ? page->heightForWidth(width) : QStackedWidget::heightForWidth(width);
}

} // namespace vexlor
