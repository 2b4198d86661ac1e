#pragma once

#include "VexlorOS/screens/session/ComposerControls.h"
#include "VexlorOS/screens/session/ComposerPickedImage.h"
#include "VexlorOS/screens/session/ComposerPromptField.h"
#include "VexlorOS/sessions/ComposerStore.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QShortcut;

namespace vexlor {

class ComposerAttachmentStrip;
class ComposerDictation;
class ComposerMenus;
class ComposerStore;
class ComposerTransporting;
class VexlorComposerShell;
class VexlorLabel;
class VexlorTaskScope;

// What a composer gets from the application: its dictation and its image chooser. The defaults are
// the live ones (PocketSphinx and the microphone; a window-modal file dialog).
struct ComposerViewEnvironment {
    std::function<ComposerDictation *(QObject *parent)> makeDictation;
    std::shared_ptr<ComposerImageChoosing> imageChooser;

    static ComposerViewEnvironment live();
};

// The dictation of the running application: one PocketSphinx recogniser for the process (its model
// is read on the first dictation, not at start) and a microphone input of the composer's own.
ComposerDictation *makeLiveComposerDictation(QObject *parent);

// The prompt box over a ComposerStore owned by its host: attachment strip (ComposerAttachmentStrip),
// status line, and the shell with the prompt field (ComposerPromptField) and the bottom bar
// (attach, the model menu and, in start mode, the runtime menu (ComposerMenus), dictation,
// send/stop). Every action goes through the store.
class ComposerView : public QWidget {
    Q_OBJECT

public:
    explicit ComposerView(ComposerStore *store, QWidget *parent = nullptr);
    ComposerView(ComposerStore *store, ComposerViewEnvironment environment, QWidget *parent = nullptr);
    ~ComposerView() override;

    ComposerStore *store() const { return m_store; }
    ComposerDictation *dictation() const { return m_dictation; }
    bool fieldFocused() const { return m_fieldFocused; }
    bool modelA11yFocused() const { return m_modelA11yFocused; }
    void setModelA11yFocused(bool focused) { m_modelA11yFocused = focused; }
    bool sendPending() const { return m_sendPending; }
    bool isDropTargeted() const { return m_dropTargeted; }
    bool isSending() const;

    // The send/stop button's action (also Return and Ctrl+Return).
    QCoro::Task<> performPrimaryAction();
    // Attaches the images of a drop or a chosen file, in order, one after the other.
    QCoro::Task<> attachSources(std::vector<ComposerDropSource> sources);

    ComposerPromptField *promptField() const { return m_field; }
    ComposerRoundButton *primaryButton() const { return m_primary; }
    QShortcut *sendShortcut() const { return m_sendShortcut; }
    QMenu *modelMenu() const;
    QMenu *runtimeMenu() const;
    VexlorLabel *statusLine() const { return m_status; }

Q_SIGNALS:
    // Whether the prompt field has keyboard focus (also published under ComposerFocusedKey).
    void fieldFocusChanged(bool focused);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void build();
    void connectStore();
    void render();
    void renderPrimary();
    void renderStatus();
    void renderDictation();
    void renderAttachments();
    void renderMenus();
    void syncFieldFromStore();
    void applyFieldEdit();
    void handleReturn(Qt::KeyboardModifiers modifiers);
    void setFieldFocused(bool focused);
    void publishFieldFocus(bool focused);
    void setSendPending(bool pending);
    void setDropTargeted(bool targeted);
    void startPrimaryAction();
    void toggleDictation();
    QCoro::Task<> chooseAndAttach();

    QPointer<ComposerStore> m_store;
    ComposerViewEnvironment m_env;
    ComposerDictation *m_dictation = nullptr;

    bool m_fieldFocused = false;
    bool m_modelA11yFocused = false;
    bool m_sendPending = false;
    bool m_dropTargeted = false;
    bool m_syncingField = false;
    // A line break typed with Shift or Alt held: an edit, not the Return that sends.
    bool m_typingLineBreak = false;
    std::optional<QString> m_lastFootnote;

    ComposerAttachmentStrip *m_strip = nullptr;
    VexlorLabel *m_status = nullptr;
    VexlorComposerShell *m_shell = nullptr;
    ComposerPromptField *m_field = nullptr;
    ComposerRoundButton *m_attach = nullptr;
    ComposerMenuButton *m_modelButton = nullptr;
    ComposerMenuButton *m_runtimeButton = nullptr;
    DictationMicLabel *m_mic = nullptr;
    ComposerRoundButton *m_primary = nullptr;
    QShortcut *m_sendShortcut = nullptr;
    ComposerMenus *m_menus = nullptr;
    ComposerDropHighlight *m_dropHighlight = nullptr;
};

// The composer's feature: makes a screen that owns a store for a session.
class ComposerFeatureProviding {
public:
    virtual ~ComposerFeatureProviding() = default;
    virtual QWidget *makeComposer(const QString &sessionId, QWidget *parent = nullptr) const = 0;
};

// Owns a session-bound store and shows it in a ComposerView; each time it is shown it refreshes
// the session (not in start mode) and then loads the model menu.
class ComposerScreen : public QWidget {
    Q_OBJECT

public:
    ComposerScreen(ComposerStore *store, ComposerViewEnvironment environment, QWidget *parent = nullptr);
    ComposerStore *store() const { return m_store; }
    ComposerView *view() const { return m_view; }

private:
    ComposerStore *m_store;
    ComposerView *m_view;
    VexlorTaskScope *m_scope;
};

class ComposerFeature final : public ComposerFeatureProviding {
public:
    explicit ComposerFeature(std::shared_ptr<ComposerTransporting> transport,
                             ComposerViewEnvironment environment = ComposerViewEnvironment::live());
    ComposerScreen *makeComposer(const QString &sessionId, QWidget *parent = nullptr) const override;
    const std::shared_ptr<ComposerTransporting> &transport() const { return m_transport; }

private:
    std::shared_ptr<ComposerTransporting> m_transport;
    ComposerViewEnvironment m_env;
};

} // namespace vexlor
