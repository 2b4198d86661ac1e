#pragma once

#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/sessions/ContextStore.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace vexlor {

// The window toolbar's view of the open session: the screen showing a session fills it, the
// toolbar reads it and raises the three callbacks from its "Interrupt", "Archive session" and
// "Session info" entries.
class MacSessionChrome : public QObject {
    Q_OBJECT
public:
    explicit MacSessionChrome(QObject *parent = nullptr) : QObject(parent) {}

    QPointer<ContextStore> contextStore;
    bool canInterrupt = false;
    bool isArchiving = false;
    std::optional<SessionRuntime> runtime;
    std::optional<QString> title;
    std::function<void()> onInterrupt;
    std::function<void()> onArchive;
    std::function<void()> onInfo;

    // Tells the toolbar that the fields above changed.
    void notify() { Q_EMIT changed(); }

    // Nothing of a session: the screen that filled it has gone.
    void reset();

Q_SIGNALS:
    void changed();
};

// What a screen receives from the window it is shown in.
struct ScreenContext {
    QPointer<MacSessionChrome> macSessionChrome;
};

} // namespace vexlor
