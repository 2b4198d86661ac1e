#pragma once

// moc needs nothing from the model headers and cannot read their macros.
#ifndef Q_MOC_RUN
#include "VexlorOS/model/Enumerations.h"
#endif

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace vexlor {

class ContextStore;

// The toolbar's view of the open conversation. The shell owns one per window; the conversation
// screen fills it while it is shown and resets it when it goes, so the window frame never needs to
// know the conversation. An empty chrome gives the idle toolbar.
class SessionChrome : public QObject {
    Q_OBJECT

public:
    explicit SessionChrome(QObject *parent = nullptr);

    ContextStore *contextStore() const;
    bool canInterrupt() const { return m_canInterrupt; }
    bool isArchiving() const { return m_isArchiving; }
    const std::optional<SessionRuntime> &runtime() const { return m_runtime; }
    const std::optional<QString> &title() const { return m_title; }

    void setContextStore(ContextStore *store);
    void setCanInterrupt(bool value);
    void setIsArchiving(bool value);
    void setRuntime(std::optional<SessionRuntime> runtime);
    void setTitle(std::optional<QString> title);

    std::function<void()> onInterrupt;
    std::function<void()> onArchive;
    std::function<void()> onInfo;
    // The toolbar's context ring: opens the session's context screen.
    std::function<void()> onOpenContext;

    // The five published values back to empty, in order, then the actions.
    void reset();

Q_SIGNALS:
    void changed();

private:
    QPointer<ContextStore> m_contextStore;
    bool m_canInterrupt = false;
    bool m_isArchiving = false;
    std::optional<SessionRuntime> m_runtime;
    std::optional<QString> m_title;
};

} // namespace vexlor
