#pragma once

#include <QAccessibleWidget>
#include <QHash>

namespace vexlor {

class VexlorTextView;

// A text view as assistive technologies see it: the links of its text are its children, each a
// link of its own (VexlorTextLinkAccessible). While the keyboard is on one of them, that link holds
// the focus, not the view, which is no stop of its own.
class VexlorTextViewAccessible : public QAccessibleWidget {
public:
    explicit VexlorTextViewAccessible(VexlorTextView *view);
    ~VexlorTextViewAccessible() override;

    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

private:
    VexlorTextView *view() const;

    // The links' elements made so far, by their index, each known by its id while it stands for the
    // link at that index.
    mutable QHash<int, QAccessible::Id> m_links;
};

// Tells assistive technologies that link `index` of `view` holds the focus.
void announceFocusedLink(VexlorTextView *view, int index);

// Installs the factory that gives every text view the interface above (once).
void installTextViewAccessibility();

} // namespace vexlor
