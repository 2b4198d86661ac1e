#pragma once

#include <QHash>
#include <QSizePolicy>
#include <QWidget>

#include <functional>

namespace vexlor {

// State-switched content (spinner / list / empty / error): a stack of pages, each made by its
// factory the first time it is shown and kept afterwards, so switching back never rebuilds it.
//
// A plain widget over a stacked layout of its own rather than a QStackedWidget: the layout of a
// QStackedWidget always counts as growing and measures every page ever made (the tallest one's
// height for width, the largest minimum), and a layout item asks the widget's layout, not the
// widget, for those, so no override on the widget can size it to the page it shows.
class VexlorSwitcher : public QWidget {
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
    // The page shown, nullptr before the first.
    QWidget *currentWidget() const;

    // By default the switcher is as large as its largest page and grows, like any stack. A
    // switcher in the flow of a column (not filling its screen) is sized as the page it shows
    // would be in its place: that page's hints and height for width, its size policy and the
    // directions it grows in. So the column gives a short page its own height, not its spare room,
    // and relayouts when another page shows.
    void setSizedToCurrentPage(bool sized);

protected:
    bool event(QEvent *event) override;

private:
    class Layout;

    // Takes the size policy of the page shown while sized to it; the switcher's own otherwise.
    void followPagePolicy();

    Layout *m_layout;
    QSizePolicy m_ownPolicy;
    QHash<int, Factory> m_factories;
    QHash<int, QWidget *> m_pages;
    int m_currentKey = -1;
};

} // namespace vexlor
