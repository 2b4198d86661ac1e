#pragma once

#include <QHash>
#include <QStackedWidget>

#include <functional>

namespace vexlor {

// State-switched content (spinner / list / empty / error): each page is made by its factory the
// first time it is shown and kept afterwards, so switching back never rebuilds it.
class VexlorSwitcher : public QStackedWidget {
    Q_OBJECT

public:
    using Factory = std::function<QWidget *()>;

    explicit VexlorSwitcher(QWidget *parent = nullptr);

    void setPageFactory(int key, Factory factory);
    // Shows the page of `key`, making it first if needed. Returns it (nullptr for an unknown key).
    QWidget *showPage(int key);
    // The page of `key` if it was made.
    QWidget *page(int key) const { return m_pages.value(key); }
    int currentKey() const { return m_currentKey; }

private:
    QHash<int, Factory> m_factories;
    QHash<int, QWidget *> m_pages;
    int m_currentKey = -1;
};

} // namespace vexlor
