#pragma once

#include "VexlorOS/design/widgets/VexlorScaffold.h"

#include <QPointer>

#include <functional>

class QLineEdit;
class QGraphicsOpacityEffect;

namespace vexlor {

class KeyOnboardStore;
class VexlorInlineError;
class VexlorLabel;
class VexlorPrimaryButton;
class VexlorRenderScheduler;
class VexlorTextButton;

// The model-key screen shown while no key is stored: the user pastes the key, may reveal it, and
// checks it. Everything it shows lives in the store; the screen only mirrors it. The typed key
// lives in the field and the store alone: it never reaches an objectName or a log, and reaches
// assistive technologies only while the user has it revealed on screen (masked, the field exposes
// an empty value and no text).
class KeyOnboardView : public VexlorScreenScaffold {
    Q_OBJECT

public:
    KeyOnboardView(KeyOnboardStore *store, std::function<void()> onCompleted, QWidget *parent = nullptr);

    QLineEdit *keyField() const { return m_field; }
    VexlorPrimaryButton *continueButton() const { return m_continue; }
    // The opacity the Continue button is drawn at (0.4 while nothing is typed).
    double continueOpacity() const;

private:
    void render();
    void runContinue();

    QPointer<KeyOnboardStore> m_store;
    std::function<void()> m_onCompleted;
    QLineEdit *m_field;
    VexlorTextButton *m_reveal;
    VexlorPrimaryButton *m_continue;
    QGraphicsOpacityEffect *m_continueOpacity;
    // Below the button: the error card or else the success line, both kept and shown as needed.
    VexlorInlineError *m_error;
    VexlorLabel *m_message;
    VexlorRenderScheduler *m_scheduler;
};

} // namespace vexlor
