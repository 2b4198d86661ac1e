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

    // By default the switcher is as large as its largest page, like any stack. A switcher in the
    // flow of a column (not filling its screen) asks only for the room of the page it shows.
    void setSizedToCurrentPage(bool sized);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

private:
    bool m_sizedToCurrentPage = false;
    QHash<int, Factory> m_factories;
    QHash<int, QWidget *> m_pages;
    int m_currentKey = -1;
};

} // namespace vexlor
