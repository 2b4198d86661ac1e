/*
 * Builds the prompt box and keeps its widgets in step with a ComposerStore, which holds the draft,
 * the phase and the attachments. Control runs in a loop: a keystroke, click, drop or dictated
 * phrase changes the store, the store's signals come back through connectStore(), and the render
 * methods copy the new state into the widgets. Sending, choosing a file and attaching images are
 * coroutines that check through QPointers, after they resume, whether the view and store still
 * exist. m_sendPending covers the gap between a click and the store's own sending phase, while
 * m_syncingField and m_typingLineBreak tell applyFieldEdit() which text changes are not a plain
 * user edit. The screen and feature classes at the end create the store, give it an owner and
 * start its loading when shown.
 */
#include "VexlorOS/screens/session/ComposerView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorComposerKit.h"
#include "VexlorOS/design/widgets/VexlorComposerShell.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/platform/VexlorNotificationHub.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/platform/speech/PocketSphinxRecognizer.h"
#include "VexlorOS/platform/speech/QtAudioInput.h"
#include "VexlorOS/screen_context/DetachedAction.h"
#include "VexlorOS/screens/session/ComposerAttachmentStrip.h"
#include "VexlorOS/screens/session/ComposerMenus.h"
#include "VexlorOS/screens/session/SessionScreensLogging.h"
#include "VexlorOS/sessions/ComposerDictation.h"
#include "VexlorOS/sessions/ComposerStore.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include <mutex>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vexlor {

// ---- Environment -------------------------------------------------------------------------------

ComposerDictation *makeLiveComposerDictation(QObject *parent)
{
    // One recogniser for the process: its decoder (and the language model, which takes a moment to
    // read) is loaded by the first dictation, on the recogniser's own thread.
    static std::shared_ptr<SpeechRecognizing> recognizer;
    static std::once_flag once;
    // The static pointer starts out null and is filled once; a caller arriving on another thread
    // during that time waits here, so none goes on with a null recogniser.
    std::call_once(once, [] { recognizer = std::make_shared<PocketSphinxRecognizer>(PocketSphinxModel::locate()); });
    // The recogniser is shared between dictations, but the audio input is made afresh for each
    // one.
    return new ComposerDictation(recognizer, std::make_shared<QtAudioInput>(), 250ms, parent);
}

ComposerViewEnvironment ComposerViewEnvironment::live()
{
    return {&makeLiveComposerDictation, std::make_shared<LiveComposerImageChooser>()};
}

// ---- ComposerView ------------------------------------------------------------------------------

ComposerView::ComposerView(ComposerStore *store, QWidget *parent)
    : ComposerView(store, ComposerViewEnvironment::live(), parent)
{
}

// The order matters: build() and connectStore() use m_dictation, connectStore() and render() use
// the widgets build() makes, and m_lastFootnote is filled from the store so that a footnote
// already present does not count as new later.
ComposerView::ComposerView(ComposerStore *store, ComposerViewEnvironment environment, QWidget *parent)
    : QWidget(parent), m_store(store), m_env(std::move(environment))
{
    m_dictation = m_env.makeDictation ? m_env.makeDictation(this) : nullptr;
    // A missing factory and a factory that returns null both end here, with a dictation that has
    // no recogniser or input. The rest of the class can then use m_dictation without testing it
    // for null.
    if (!m_dictation)
        m_dictation = new ComposerDictation(nullptr, nullptr, 250ms, this);
    build();
    connectStore();
    m_lastFootnote = m_store ? m_store->footnote() : std::nullopt;
    render();
}

ComposerView::~ComposerView()
{
    // Takes back what publishFieldFocus() published under this view's address, so the key does not
    // outlive the view.
    ComposerFocusedKey::withdraw(this);
}

QMenu *ComposerView::modelMenu() const
{
    return m_menus->modelMenu();
}

QMenu *ComposerView::runtimeMenu() const
{
    return m_menus->runtimeMenu();
}

bool ComposerView::isSending() const
{
    // True from the click onwards: m_sendPending is set before the store is asked to send, and the
    // admitting phase counts even when the send was not started from this view.
    return m_sendPending || (m_store && m_store->phase().kind == ComposerUIPhase::Kind::admitting);
}

void ComposerView::build()
{
    setObjectName(u"composer"_s);
    setAccessibleName(u"Composer"_s);
    setAccessibleDescription(u"Drop images to attach when the model supports vision"_s);
    setAcceptDrops(true);
    // Maximum makes the height hint an upper limit, so spare vertical space goes to the neighbours
    // while the width still expands.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(ComposerLayout::horizontalInset, VexlorSpacing::xs, ComposerLayout::horizontalInset,
                              ComposerLayout::bottomInset);
    outer->setSpacing(VexlorSpacing::xs);

    m_strip = new ComposerAttachmentStrip(this);
    // The callback holds a QPointer instead of reading m_store through the view, so a removal
    // after the store is gone does nothing.
    QPointer<ComposerStore> store = m_store;
    m_strip->onRemove = [store](const QString &id) {
        if (store)
            store->removePendingAttachment(id);
    };
    outer->addWidget(m_strip);

    // Status line
    m_status = new VexlorLabel(QString(), VexlorTypography::caption, VexlorColorTokens::textSecondary, this);
    m_status->setObjectName(u"composer.status"_s);
    m_status->setContentsMargins(VexlorSpacing::sm, 0, VexlorSpacing::sm, 0);
    outer->addWidget(m_status);

    // The shell: prompt field over the bottom bar
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *fieldBox = new QVBoxLayout;
    fieldBox->setContentsMargins(14, 12, 14, 10);
    m_field = new ComposerPromptField(content);
    // The field's focus events are watched from outside, in eventFilter(), which turns them into
    // publishFieldFocus() calls.
    m_field->installEventFilter(this);
    QPointer<ComposerView> self(this);
    m_field->onReturn = [self](Qt::KeyboardModifiers modifiers) {
        if (self)
            self->handleReturn(modifiers);
    };
    // textChanged also fires for changes made by code, so applyFieldEdit() has to sort out the
    // ones that come from syncFieldFromStore() and handleReturn().
    connect(m_field, &QPlainTextEdit::textChanged, this, &ComposerView::applyFieldEdit);
    fieldBox->addWidget(m_field);
    column->addLayout(fieldBox);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 0, 10, 8);
    bar->setSpacing(VexlorSpacing::sm);
    m_attach = new ComposerRoundButton(content);
    m_attach->setObjectName(u"composer.attach"_s);
    m_attach->setAccessibleName(u"Attach image"_s);
    m_attach->setLook(u"paperclip"_s, false, VexlorColorTokens::textSecondary, std::nullopt, 1.0, 1.0);
    connect(m_attach, &QAbstractButton::clicked, this,
            [this] { runAction(chooseAndAttach(), lcSessionScreens(), "image chooser"); });
    bar->addWidget(m_attach);

    m_modelButton = new ComposerMenuButton(content);
    m_modelButton->setObjectName(u"composer.model"_s);
    m_modelButton->setAccessibleDescription(u"Choose model"_s);
    bar->addWidget(m_modelButton);

    m_runtimeButton = new ComposerMenuButton(content);
    m_runtimeButton->setObjectName(u"composer.runtime"_s);
    m_runtimeButton->setAccessibleDescription(u"Choose where the agent runs"_s);
    // Made after both buttons, since the menus are given the buttons they belong to.
    m_menus = new ComposerMenus(m_store, m_modelButton, m_runtimeButton, this);
    bar->addWidget(m_runtimeButton);
    bar->addSpacing(VexlorSpacing::sm);
    bar->addStretch(1);

    m_mic = new DictationMicLabel(content);
    m_mic->setObjectName(u"composer.dictation"_s);
    connect(m_mic, &QAbstractButton::clicked, this, &ComposerView::toggleDictation);
    bar->addWidget(m_mic);

    m_primary = new ComposerRoundButton(content);
    m_primary->setShrinksWhenPressed(true);
    connect(m_primary, &QAbstractButton::clicked, this, &ComposerView::startPrimaryAction);
    bar->addWidget(m_primary);
    column->addLayout(bar);

    m_shell = new VexlorComposerShell(content, this);
    outer->addWidget(m_shell);

    m_sendShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Limits Ctrl+Return to focus inside this composer, so two composers in one window do not
    // compete for the same key.
    m_sendShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_sendShortcut, &QShortcut::activated, this, &ComposerView::startPrimaryAction);

    // Stays out of the layout because it lies over the other widgets; resizeEvent() gives it its
    // size and setDropTargeted() shows and raises it.
    m_dropHighlight = new ComposerDropHighlight(this);
    m_dropHighlight->hide();

    // The collapse and expand requests of any screen reach every composer on screen.
    VexlorNotificationHub *hub = VexlorNotificationHub::shared();
    connect(hub, &VexlorNotificationHub::composerCollapse, this, [this] {
        if (!isVisible())
            return;
        setFieldFocused(false);
        m_dictation->stop();
    });
    connect(hub, &VexlorNotificationHub::composerExpand, this, [this] {
        if (isVisible())
            setFieldFocused(true);
    });
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] {
        // The font is a copy taken from the theme, so it has to be set again; update() repaints
        // the canvas colour, which paintEvent() reads afresh.
        m_field->setFont(VexlorTheme::instance().font(VexlorTypography::composer));
        update();
    });
}

void ComposerView::connectStore()
{
    if (!m_store)
        return;
    ComposerStore *store = m_store;
    // Typing comes back here too, through updateDraft(). The field then already equals the draft,
    // so the sync returns at once and the insertion point is left alone; only the button may need
    // a new look.
    connect(store, &ComposerStore::draftChanged, this, [this] {
        syncFieldFromStore();
        renderPrimary();
    });
    // These signals can change whether the field, button, mic and status line are usable, so they
    // go through the full render() and not a partial one.
    for (auto signal : {&ComposerStore::phaseChanged, &ComposerStore::primaryActionChanged,
                        &ComposerStore::interactionGateChanged, &ComposerStore::sessionStatusChanged})
        connect(store, signal, this, &ComposerView::render);
    connect(store, &ComposerStore::footnoteChanged, this, [this] {
        const std::optional<QString> footnote = m_store->footnote();
        // A footnote about the model sends assistive technologies to the model menu.
        if (footnote != m_lastFootnote && footnote && !footnote->isEmpty() &&
            footnote->contains(u"model"_s, Qt::CaseInsensitive))
            m_modelA11yFocused = true;
        // Remembered whatever the text, including none, so the same footnote counts as new again
        // once it has been cleared in between.
        m_lastFootnote = footnote;
        renderStatus();
    });
    connect(store, &ComposerStore::pendingAttachmentsChanged, this, &ComposerView::renderAttachments);
    connect(store, &ComposerStore::modelOptionsChanged, this, [this] {
        // The menu is rebuilt first, because render() ends by refreshing the buttons that show it.
        m_menus->rebuildModelMenu();
        render();
    });
    for (auto signal : {&ComposerStore::currentModelChanged, &ComposerStore::currentModelDisplayNameChanged,
                        &ComposerStore::pendingStartRuntimeChanged})
        connect(store, signal, this, &ComposerView::renderMenus);
    connect(store, &ComposerStore::lastSentAnnouncementChanged, this, [this] {
        if (m_store->lastSentAnnouncement())
            m_dictation->stop();
        // The store decides where focus goes after a send: either the field gives it up and
        // dictation ends, or the field takes it for the next prompt.
        if (m_store->suppressExpandAfterSend()) {
            setFieldFocused(false);
            m_dictation->stop();
        } else {
            setFieldFocused(true);
        }
    });
    connect(store, &ComposerStore::lastModelAnnouncementChanged, this, [this] {
        m_modelA11yFocused = true;
        // The model menu holds the reader's cursor, which on this desktop is the keyboard focus: a
        // choice made from the menu leaves it on the menu's button, where the menu gave it back.
        if (m_modelButton->hasFocus() || QApplication::activePopupWidget() == m_menus->modelMenu())
            return;
        setFieldFocused(true);
    });
    connect(m_dictation, &ComposerDictation::statusChanged, this, [this] {
        renderStatus();
        renderDictation();
    });
}

void ComposerView::render()
{
    if (!m_store)
        return;
    // Qt takes the focus away from a widget that is disabled, so closing the gate also reaches
    // publishFieldFocus() through the event filter.
    m_field->setEnabled(m_store->interactionGate() == ConversationInteractionGate::open);
    syncFieldFromStore();
    renderPrimary();
    renderStatus();
    renderDictation();
    renderAttachments();
    renderMenus();
}

void ComposerView::renderPrimary()
{
    const ComposerPrimaryAction action = m_store->primaryAction();
    const bool sending = isSending();
    const bool disabledFlag = action == ComposerPrimaryAction::disabled || m_sendPending;
    const bool stop = action == ComposerPrimaryAction::stop;
    // A send in progress keeps the full fill and opacity though the button cannot be clicked. With
    // m_sendPending set, disabledFlag and sending are both true, so strong is true; with a
    // disabled action and no send, strong is false and the button is dimmed.
    const bool strong = !disabledFlag || sending;
    m_primary->setLook(stop ? u"stop.fill"_s : u"arrow.up"_s, sending, VexlorColorTokens::textOnPrimary,
                       strong ? VexlorColorTokens::fillPrimary : VexlorColorTokens::fillQuiet, 1.0,
                       strong ? 1.0 : ComposerLook::unavailableDim);
    m_primary->setEnabled(!disabledFlag);
    m_primary->setObjectName(stop ? u"composer.stop"_s : u"composer.send"_s);
    m_primary->setAccessibleName(sending ? u"Sending"_s : stop ? u"Stop"_s : u"Send"_s);
    m_primary->setAccessibleDescription(stop ? u"Interrupt agent"_s
                                             : u"Send prompt. Return or Ctrl-Return also sends."_s);
    // Off while the action is stop, so the shortcut cannot interrupt the agent; that takes the
    // button.
    m_sendShortcut->setEnabled(action == ComposerPrimaryAction::send && !m_sendPending);
    m_attach->setEnabled(!m_sendPending);
}

void ComposerView::renderStatus()
{
    QString text;
    QString spoken;
    VexlorColor color = VexlorColorTokens::textSecondary;
    const ComposerDictation::Status status = m_dictation->status();
    // The order of the branches is the priority: a footnote hides the sending text, and sending
    // hides the state of the dictation. Listening has no text here, as the mic shows it.
    if (m_store && m_store->footnote()) {
        text = spoken = *m_store->footnote();
        color = VexlorColorTokens::danger;
    } else if (isSending()) {
        text = u"Sending…"_s;
        spoken = u"Sending"_s;
    } else if (status.kind == ComposerDictation::Status::Kind::requesting) {
        text = u"Starting…"_s;
        spoken = u"Starting dictation"_s;
    } else if (status.kind == ComposerDictation::Status::Kind::stopping) {
        text = u"Stopping…"_s;
        spoken = u"Stopping dictation"_s;
    } else if (status.kind == ComposerDictation::Status::Kind::unavailable) {
        text = spoken = status.reason;
    }
    m_status->setText(text);
    m_status->setColor(color);
    m_status->setAccessibleName(spoken);
    // The text is still null when no branch has set it, and the line then gives up its space in
    // the layout.
    m_status->setVisible(!text.isNull());
}

void ComposerView::renderDictation()
{
    using Kind = ComposerDictation::Status::Kind;
    const Kind kind = m_dictation->status().kind;
    const bool gateOpen = !m_store || m_store->interactionGate() == ConversationInteractionGate::open;
    const bool listening = kind == Kind::listening;
    const bool busy = kind == Kind::requesting || kind == Kind::stopping;
    m_mic->setState(listening, busy);
    // A dictation that is still starting leaves the mic clickable; one that is stopping blocks it
    // until it has finished.
    m_mic->setEnabled(gateOpen && kind != Kind::stopping && !m_sendPending);
    // Stopping does not dim the mic: only a closed gate or a pending send does, so a short stop
    // causes no flicker.
    m_mic->setDim(!gateOpen || m_sendPending ? ComposerLook::unavailableDim : 1.0);
    if (listening) {
        m_mic->setAccessibleName(u"Stop dictation"_s);
        setVexlorAccessibleValue(m_mic, u"Listening"_s);
        m_mic->setAccessibleDescription(u"Stop listening"_s);
    } else if (busy) {
        m_mic->setAccessibleName(u"Dictation loading"_s);
        setVexlorAccessibleValue(m_mic, u"Busy"_s);
        m_mic->setAccessibleDescription(u"Speak to fill the prompt"_s);
    } else {
        m_mic->setAccessibleName(u"Dictation"_s);
        setVexlorAccessibleValue(m_mic, u"Idle"_s);
        m_mic->setAccessibleDescription(u"Speak to fill the prompt"_s);
    }
}

void ComposerView::renderAttachments()
{
    if (m_store)
        m_strip->setAttachments(m_store->pendingAttachments());
}

void ComposerView::renderMenus()
{
    if (!m_store)
        return;
    m_attach->setVisible(m_store->currentModelSupportsVision());
    m_menus->renderButtons();
}

void ComposerView::syncFieldFromStore()
{
    // This comparison ends the loop between field and store: once both hold the same text, nothing
    // is written and no further signal follows.
    if (!m_store || m_field->toPlainText() == m_store->draft())
        return;
    // Written back only when it differs, keeping the insertion point where it was.
    const int position = m_field->textCursor().position();
    // setPlainText() emits textChanged before it returns. Without the flag applyFieldEdit() would
    // take the store's own draft for typing and write it back. The call also clears the field's
    // undo history.
    m_syncingField = true;
    m_field->setPlainText(m_store->draft());
    QTextCursor cursor = m_field->textCursor();
    // setPlainText() moves the cursor to the start, so the old position is put back, cut to the
    // new length. From position 12, a draft of 5 characters gives 5, the end of the text.
    cursor.setPosition(std::min(position, int(m_store->draft().size())));
    m_field->setTextCursor(cursor);
    m_syncingField = false;
    setVexlorAccessibleValue(m_field, m_store->draft().isEmpty() ? u"Empty"_s : m_store->draft());
}

void ComposerView::applyFieldEdit()
{
    if (m_syncingField || !m_store)
        return;
    // The field already holds the new text at this point, so the store's draft is the one place
    // where the text before the edit can still be read.
    const QString previous = m_store->draft();
    const QString current = m_field->toPlainText();
    // Only a fresh edit can be a Return: a line break typed with Shift or Alt is text, and an undo
    // or a redo that puts one back at the end only returns the draft to what it once was.
    const bool freshEdit = !m_typingLineBreak && !m_field->isSteppingHistory();
    if (freshEdit && ComposerDraftEdit::isReturnSubmit(previous, current)) {
        // A line break pasted at the end counts as Return: it is dropped, and the draft sent.
        syncFieldFromStore();
        // With another action the line break is still dropped, but nothing starts, so a pasted
        // break does not stop a running agent.
        if (m_store->primaryAction() == ComposerPrimaryAction::send)
            startPrimaryAction();
        return;
    }
    m_store->updateDraft(current);
    setVexlorAccessibleValue(m_field, current.isEmpty() ? u"Empty"_s : current);
}

void ComposerView::handleReturn(Qt::KeyboardModifiers modifiers)
{
    if (!m_store)
        return;
    // Ctrl is not among these, so Return with Ctrl goes on to the send below.
    if (modifiers & (Qt::ShiftModifier | Qt::AltModifier)) {
        // The break goes at the end of the draft wherever the insertion point is, and a selection
        // keeps its text. The insertion point then stands after the break, so what is typed next
        // starts the new line. One undo step; the field's edit carries it into the draft.
        QTextCursor cursor(m_field->document());
        cursor.movePosition(QTextCursor::End);
        // insertText() runs applyFieldEdit() before it returns. A draft "abc" turning into "abc"
        // plus a line break would look like a Return there and be sent; the flag makes it go to
        // updateDraft() instead.
        m_typingLineBreak = true;
        cursor.insertText(u"\n"_s);
        m_typingLineBreak = false;
        m_field->setTextCursor(cursor);
        m_field->ensureCursorVisible();
        return;
    }
    // Return does nothing while the action is stop or disabled.
    if (m_store->primaryAction() == ComposerPrimaryAction::send)
        startPrimaryAction();
}

void ComposerView::startPrimaryAction()
{
    runAction(performPrimaryAction(), lcSessionScreens(), "primary action");
}

// Reads the action twice: first to decide whether to show the sending state, then, after the wait,
// to decide what to ask of the store. A stop skips the wait and reaches the store directly.
QCoro::Task<> ComposerView::performPrimaryAction()
{
    QPointer<ComposerView> self(this);
    QPointer<ComposerStore> store = m_store;
    if (!store)
        co_return;
    const ComposerPrimaryAction first = store->primaryAction();
    // The pending flag also keeps a second Return or click, made while the first send is waiting,
    // from starting another.
    if (first == ComposerPrimaryAction::disabled || m_sendPending)
        co_return;
    if (first == ComposerPrimaryAction::send) {
        // Set before the first suspension, so there is no moment at which a second call could pass
        // the check above.
        setSendPending(true);
        m_dictation->stop();
        // One turn of the event loop, so the spinner and "Sending…" show before the request starts.
        co_await sleepFor(0ms, CancelToken());
        // The view or the store can be destroyed during the wait, and members must not be touched
        // after that.
        if (!self || !store)
            co_return;
    }
    // The store may have changed during the wait. If the action is now disabled, neither call is
    // made and the pending state is simply cleared below.
    const ComposerPrimaryAction second = store->primaryAction();
    if (second == ComposerPrimaryAction::send)
        co_await store->send();
    else if (second == ComposerPrimaryAction::stop)
        co_await store->stop();
    // Only the send path set the flag, so a stop leaves it as it is. The view is tested again
    // because the request may outlast it.
    if (self && first == ComposerPrimaryAction::send)
        setSendPending(false);
}

void ComposerView::setSendPending(bool pending)
{
    if (m_sendPending == pending)
        return;
    m_sendPending = pending;
    // The three parts that read m_sendPending; the field and the menus do not depend on it.
    renderPrimary();
    renderStatus();
    renderDictation();
}

void ComposerView::setFieldFocused(bool focused)
{
    if (focused)
        m_field->setFocus(Qt::OtherFocusReason);
    else
        m_field->clearFocus();
    // Published here as well as from the event filter, because Qt delivers no focus event while
    // the window is inactive. The repeat is dropped by publishFieldFocus(). A disabled field
    // cannot take the focus, so it is reported as not focused.
    publishFieldFocus(focused && m_field->isEnabled());
}

void ComposerView::publishFieldFocus(bool focused)
{
    // Lets through changes only, since one focus move can arrive both from setFieldFocused() and
    // from the event filter.
    if (focused == m_fieldFocused)
        return;
    // Stored before the signal goes out, so a listener that calls fieldFocused() reads the new
    // value.
    m_fieldFocused = focused;
    m_shell->setFocused(focused);
    ComposerFocusedKey::publish(this, focused);
    Q_EMIT fieldFocusChanged(focused);
}

bool ComposerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        publishFieldFocus(event->type() == QEvent::FocusIn);
    // The event is observed, not consumed: the field still handles its own focus change.
    return QWidget::eventFilter(watched, event);
}
void ComposerView::toggleDictation()
{
    if (!m_store)
        return;
    QPointer<ComposerStore> store = m_store;
    // Recognised text goes into the store, not into the field; draftChanged then brings it to the
    // field, where the sync flag keeps it from being read as typing.
    m_dictation->toggle(m_store->draft(), [store](const QString &text) {
        if (store)
            store->updateDraft(text);
    });
}

QCoro::Task<> ComposerView::chooseAndAttach()
{
    QPointer<ComposerView> self(this);
    if (!m_env.imageChooser)
        co_return;
    // A copy of the pointer keeps the chooser alive while its dialog is open, even if the view and
    // m_env are destroyed meanwhile.
    const std::shared_ptr<ComposerImageChoosing> chooser = m_env.imageChooser;
    const std::optional<QString> path = co_await chooser->chooseImage(window());
    if (!self || !path)
        co_return;
    std::vector<ComposerDropSource> sources;
    sources.push_back(ComposerDropSource{*path, std::nullopt});
    // A chosen file takes the same path as a drop with one image, including the report of a file
    // that cannot be attached.
    QCoro::Task<> attaching = attachSources(std::move(sources));
    co_await std::move(attaching);
}

// The list is taken by value because the coroutine outlives the call that started it. One bad
// image does not end the run: of three with an unreadable second, the first and third are attached
// and the second is named in the report.
QCoro::Task<> ComposerView::attachSources(std::vector<ComposerDropSource> sources)
{
    QPointer<ComposerView> self(this);
    QPointer<ComposerStore> store = m_store;
    QStringList unreadable;
    QStringList tooLarge;
    for (ComposerDropSource &source : sources) {
        QCoro::Task<ComposerPreparedImage> preparing = prepareComposerImageOffThread(std::move(source));
        const ComposerPreparedImage image = co_await std::move(preparing);
        // Checked after both waits in each round. If the view or store has gone, the remaining
        // images are dropped without a report.
        if (!self || !store)
            co_return;
        // No JPEG means the preparation failed; a problem other than tooLarge is listed as
        // unreadable.
        if (!image.jpeg) {
            (image.problem == ComposerImageProblem::tooLarge ? tooLarge : unreadable).append(image.fileName);
            continue;
        }
        co_await store->attachImage(*image.jpeg, image.fileName);
        if (!self || !store)
            co_return;
    }
    // Said once the others are attached, so a later success does not clear it.
    if (!unreadable.isEmpty() || !tooLarge.isEmpty())
        store->reportUnattachedImages(unreadable, tooLarge);
}

void ComposerView::setDropTargeted(bool targeted)
{
    m_dropTargeted = targeted;
    m_dropHighlight->setVisible(targeted);
    // Raised each time it is shown, so it covers the sibling widgets.
    if (targeted)
        m_dropHighlight->raise();
}

void ComposerView::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepting the enter event is what makes Qt deliver the later drop here, so a drag without
    // images is refused at this point and shows no highlight.
    if (event->mimeData() && composerDragHasImages(*event->mimeData())) {
        event->acceptProposedAction();
        setDropTargeted(true);
        return;
    }
    event->ignore();
}

void ComposerView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void ComposerView::dropEvent(QDropEvent *event)
{
    // Qt sends no leave event when a drag ends in a drop, so the highlight has to be cleared here
    // too.
    setDropTargeted(false);
    std::vector<ComposerDropSource> sources =
        event->mimeData() ? composerDropSources(*event->mimeData()) : std::vector<ComposerDropSource>{};
    // The check on entry looks only for images; the drop itself may still yield no source to read,
    // and is then refused.
    if (sources.empty()) {
        event->ignore();
        return;
    }
    // Accepted at once; the images are read and attached afterwards, one after the other.
    event->acceptProposedAction();
    runAction(attachSources(std::move(sources)), lcSessionScreens(), "image drop");
}

void ComposerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising, and lets dictation go
    // on. A hide from inside the application, such as a change of screen, stops it.
    if (!event->spontaneous())
        m_dictation->stop();
}

void ComposerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_dropHighlight->setGeometry(rect());
}

void ComposerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), VexlorTheme::instance().color(VexlorColorTokens::canvas));
}

// ---- ComposerScreen and ComposerFeature --------------------------------------------------------

ComposerScreen::ComposerScreen(ComposerStore *store, ComposerViewEnvironment environment, QWidget *parent)
    : QWidget(parent), m_store(store), m_view(nullptr), m_scope(new VexlorTaskScope(this))
{
    // The screen becomes the owner of the store, which must not be null. It joins the children
    // before the view and is therefore deleted before it; the view's QPointer reads null from then
    // on.
    m_store->setParent(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new ComposerView(m_store, std::move(environment), this);
    layout->addWidget(m_view);
    QPointer<ComposerStore> guarded = m_store;
    // The inner lambda captures nothing and takes the store and token as parameters, which are
    // copied into the coroutine's frame. Captures would live in the lambda object instead, and
    // could be gone when the coroutine resumes.
    m_scope->whileVisible([guarded](CancelToken token) -> QCoro::Task<> {
        return [](QPointer<ComposerStore> s, CancelToken t) -> QCoro::Task<> {
            // Ends without loading if the store has gone or the task was cancelled before it
            // began.
            if (!s || t.isCancelled())
                co_return;
            co_await s->onAppear();
        }(guarded, token);
    });
}

ComposerFeature::ComposerFeature(std::shared_ptr<ComposerTransporting> transport, ComposerViewEnvironment environment)
    : m_transport(std::move(transport)), m_env(std::move(environment))
{
}

ComposerScreen *ComposerFeature::makeComposer(const QString &sessionId, QWidget *parent) const
{
    // Created without a parent; the ComposerScreen on the next line adopts it. Each call makes a
    // new store for its session, while the transport is shared by all the stores of this feature.
    auto *store = new ComposerStore(sessionId, m_transport, std::nullopt);
    return new ComposerScreen(store, m_env, parent);
}

} // namespace vexlor

#include "moc_ComposerView.cpp"
