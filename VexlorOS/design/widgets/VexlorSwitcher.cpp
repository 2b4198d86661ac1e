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
    m_currentKey = key;
    setCurrentWidget(page);
    return page;
}

} // namespace vexlor
