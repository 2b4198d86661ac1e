#pragma once

// moc needs nothing from the model headers and cannot read their macros.
#ifndef Q_MOC_RUN
#include "VexlorOS/model/Enumerations.h"
#endif

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace vexlor {

class ContextStore;

// The toolbar's view of the open conversation. The shell owns one per window; the conversation
// screen fills it while it is shown and resets it when it goes, so the window frame never needs to
// know the conversation. An empty chrome gives the idle toolbar.
//
// The toolbar's actions go back the same way: the toolbar calls the chrome, the chrome asks
// through its signals, and the conversation that filled it answers. Whether one answers is a
// value of its own (`hasActions`), so the toolbar can tell an idle chrome from a filled one.
class SessionChrome : public QObject {
    Q_OBJECT

public:
    explicit SessionChrome(QObject *parent = nullptr);

    ContextStore *contextStore() const;
    bool canInterrupt() const { return m_canInterrupt; }
    bool isArchiving() const { return m_isArchiving; }
    const std::optional<SessionRuntime> &runtime() const { return m_runtime; }
    const std::optional<QString> &title() const { return m_title; }
    // Whether a conversation answers the actions below: set by the one that fills the chrome,
    // cleared by `reset`.
    bool hasActions() const { return m_hasActions; }

    void setContextStore(ContextStore *store);
    void setCanInterrupt(bool value);
    void setIsArchiving(bool value);
    void setRuntime(std::optional<SessionRuntime> runtime);
    void setTitle(std::optional<QString> title);
    void setHasActions(bool value);

    // The toolbar's actions on the open conversation: each asks through its signal while the
    // chrome has actions, and does nothing on an idle chrome (a menu chosen after the
    // conversation left).
    void interrupt();
    void archive();
    void showInfo();
    // The toolbar's context ring: the session's context screen.
    void openContext();

    // The five published values back to empty, in order, then the actions.
    void reset();

Q_SIGNALS:
    void changed();
    void interruptRequested();
    void archiveRequested();
    void infoRequested();
    void contextRequested();

private:
    QPointer<ContextStore> m_contextStore;
    bool m_canInterrupt = false;
    bool m_isArchiving = false;
    std::optional<SessionRuntime> m_runtime;
    std::optional<QString> m_title;
    bool m_hasActions = false;
};

} // namespace vexlor
