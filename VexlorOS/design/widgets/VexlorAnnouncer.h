#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QAccessibleEvent;

namespace vexlor {

// How a screen speaks a text it does not show: the outcome of an action, a subagent that started
// running. Qt 6.4 has no announcement of its own (nothing like the "announcement" signal screen
// readers now take), so each announcement is a notification element of its screen, named by the
// text, taking no room and no focus: assistive technologies are told it showed, which screen
// readers present as a notification (Orca speaks a notification that shows; on Windows the alert
// event does the same). Every text gets an element of its own, so two announcements close
// together are each read by their own words, however late the screen reader asks for them; the
// last few are kept, older ones go.
class VexlorAnnouncer : public QWidget {
    Q_OBJECT

public:
    explicit VexlorAnnouncer(QWidget *screen);

    // Speaks `text` now (an empty text says nothing).
    void announce(const QString &text);
    // Speaks every announcement a store publishes: each time `changed` is signalled, the store's
    // value read through `value`, when it has one.
    template <class Store>
    void follow(Store *store, void (Store::*changed)(), const std::optional<QString> &(Store::*value)() const)
    {
        QPointer<Store> guarded(store);
        connect(store, changed, this, [this, guarded, value] {
            if (!guarded)
                return;
            if (const std::optional<QString> &text = (guarded->*value)())
                announce(*text);
        });
    }

    // The texts still held, oldest first.
    QStringList spoken() const;
    // How many recent announcements are kept for screen readers to read.
    static constexpr int kept = 8;

    // Where the events go: Qt's accessibility, by default. Qt passes nothing on until the
    // platform's bridge is active, which an offscreen test cannot make it; tests take the events
    // here instead.
    using Sink = void (*)(QAccessibleEvent *);
    static void setSink(Sink sink);
};

} // namespace vexlor
