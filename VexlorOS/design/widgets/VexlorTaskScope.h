#pragma once

#include "VexlorOS/platform/async/TaskHandle.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <list>

class QWidget;

namespace vexlor {

// The tasks a view runs while it is on screen. `whileVisible` work starts when the owner is shown
// (not when a minimised window comes back: spontaneous show and hide events are ignored) and is
// cancelled when it is hidden and when the scope is destroyed. `restartFor` work also restarts
// when its key changes. Bodies get a CancelToken and check it after every co_await.
class VexlorTaskScope : public QObject {
    Q_OBJECT

public:
    using Body = std::function<QCoro::Task<>(CancelToken)>;

    explicit VexlorTaskScope(QWidget *owner);
    ~VexlorTaskScope() override;

    // Runs `body` each time the owner is shown; starts now when it is already visible.
    void whileVisible(Body body);
    // Like whileVisible, keyed: a different key cancels the running task and starts `body` again.
    void restartFor(const QVariant &key, Body body);

    // Whether any task of the scope is running (started and not cancelled).
    bool isActive() const { return m_active; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        Body body;
        TaskHandle handle;
        QVariant key;
        bool keyed = false;
    };
    void startAll();
    void cancelAll();
    bool ownerVisible() const;

    QPointer<QWidget> m_owner;
    std::list<Entry> m_entries;
    bool m_active = false;
};

// Runs an action when a value changes after the first render: `update` seeds the value the first
// time and from then on calls the action with (old, new) whenever the value differs.
template <class T> class VexlorOnChange {
public:
    using Action = std::function<void(const T &, const T &)>;
    explicit VexlorOnChange(Action action) : m_action(std::move(action)) {}

    void update(const T &value)
    {
        if (!m_seeded) {
            m_seeded = true;
            m_last = value;
            return;
        }
        if (m_last == value)
            return;
        T old = std::exchange(m_last, value);
        if (m_action)
            m_action(old, m_last);
    }

private:
    Action m_action;
    T m_last{};
    bool m_seeded = false;
};

} // namespace vexlor
