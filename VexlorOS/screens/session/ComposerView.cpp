#include "VexlorOS/screens/session/ComposerView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorComposerKit.h"
#include "VexlorOS/design/widgets/VexlorComposerShell.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/platform/VexlorNotificationHub.h"
#include "VexlorOS/platform/async/Detached.h"
#include "VexlorOS/platform/async/Sleep.h"
#include "VexlorOS/platform/speech/PocketSphinxRecognizer.h"
#include "VexlorOS/platform/speech/QtAudioInput.h"
#include "VexlorOS/screens/session/SessionScreensLogging.h"
#include "VexlorOS/sessions/ComposerDictation.h"
#include "VexlorOS/sessions/ComposerStore.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QTextBlock>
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
    std::call_once(once, [] { recognizer = std::make_shared<PocketSphinxRecognizer>(PocketSphinxModel::locate()); });
    return new ComposerDictation(recognizer, std::make_shared<QtAudioInput>(), 250ms, parent);
}

ComposerViewEnvironment ComposerViewEnvironment::live()
{
    return {&makeLiveComposerDictation, std::make_shared<LiveComposerImageChooser>()};
}

// ---- ComposerPromptField -----------------------------------------------------------------------

ComposerPromptField::ComposerPromptField(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(u"composer.prompt"_s);
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(ComposerStore::placeholder);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAccessibleName(u"Prompt"_s);
    setAccessibleDescription(u"Return sends. Shift-Return inserts a new line. Ctrl+Return also sends."_s);
    setFont(VexlorTheme::instance().font(VexlorTypography::composer));
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { updateGeometry(); });
}

int ComposerPromptField::heightForLines(int lines) const
{
    return lines * fontMetrics().lineSpacing() + 2 * frameWidth() + 2;
}

QSize ComposerPromptField::sizeHint() const
{
    // Grows with its text from one line to six, then scrolls.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return {200, heightForLines(std::clamp(lines, 1, 6))};
}

QSize ComposerPromptField::minimumSizeHint() const
{
    return {60, heightForLines(1)};
}

void ComposerPromptField::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn) {
        // Key-down only: repeats are swallowed, so holding Return never sends twice. While an input
        // method composes, Return belongs to it: nothing is sent and no line break goes in.
        if (!m_composing && !event->isAutoRepeat() && onReturn)
            onReturn(event->modifiers());
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ComposerPromptField::inputMethodEvent(QInputMethodEvent *event)
{
    m_composing = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

void ComposerPromptField::paintEvent(QPaintEvent *event)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Text, VexlorTheme::instance().color(VexlorColorTokens::textPrimary));
    pal.setColor(QPalette::PlaceholderText, VexlorTheme::instance().color(VexlorColorTokens::textTertiary));
    if (pal != palette())
        setPalette(pal);
    QPlainTextEdit::paintEvent(event);
}

// ---- ComposerView ------------------------------------------------------------------------------

ComposerView::ComposerView(ComposerStore *store, QWidget *parent)
    : ComposerView(store, ComposerViewEnvironment::live(), parent)
{
}

ComposerView::ComposerView(ComposerStore *store, ComposerViewEnvironment environment, QWidget *parent)
    : QWidget(parent), m_store(store), m_env(std::move(environment))
{
    m_dictation = m_env.makeDictation ? m_env.makeDictation(this) : nullptr;
    if (!m_dictation)
        m_dictation = new ComposerDictation(nullptr, nullptr, 250ms, this);
    build();
    connectStore();
    m_lastFootnote = m_store ? m_store->footnote() : std::nullopt;
    render();
}

ComposerView::~ComposerView()
{
    ComposerFocusedKey::withdraw(this);
}

bool ComposerView::isSending() const
{
    return m_sendPending || (m_store && m_store->phase().kind == ComposerUIPhase::Kind::admitting);
}

void ComposerView::build()
{
    setObjectName(u"composer"_s);
    setAccessibleName(u"Composer"_s);
    setAccessibleDescription(u"Drop images to attach when the model supports vision"_s);
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(ComposerLayout::horizontalInset, VexlorSpacing::xs, ComposerLayout::horizontalInset,
                              ComposerLayout::bottomInset);
    outer->setSpacing(VexlorSpacing::xs);

    // Attachment strip
    m_stripScroll = new QScrollArea(this);
    m_stripScroll->setObjectName(u"composer.attachments"_s);
    m_stripScroll->setAccessibleName(u"Attachments"_s);
    m_stripScroll->setFrameShape(QFrame::NoFrame);
    m_stripScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripScroll->setWidgetResizable(true);
    m_stripScroll->viewport()->setAutoFillBackground(false);
    m_strip = new QWidget;
    m_strip->setAutoFillBackground(false);
    auto *stripLayout = new QHBoxLayout(m_strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(VexlorSpacing::sm);
    stripLayout->addStretch(1);
    m_stripScroll->setWidget(m_strip);
    outer->addWidget(m_stripScroll);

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
    m_field->installEventFilter(this);
    QPointer<ComposerView> self(this);
    m_field->onReturn = [self](Qt::KeyboardModifiers modifiers) {
        if (self)
            self->handleReturn(modifiers);
    };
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
            [this] { startDetached(chooseAndAttach(), lcSessionScreens(), "image chooser"); });
    bar->addWidget(m_attach);

    m_modelButton = new ComposerMenuButton(content);
    m_modelButton->setObjectName(u"composer.model"_s);
    m_modelButton->setAccessibleDescription(u"Choose model"_s);
    m_modelMenu = new QMenu(this);
    m_modelMenu->setObjectName(u"composer.modelMenu"_s);
    connect(m_modelMenu, &QMenu::aboutToShow, this, [this] {
        if (!m_store)
            return;
        m_store->setLastModelAnnouncement(std::nullopt);
        startDetached(m_store->loadModelOptions(), lcSessionScreens(), "model menu load");
        rebuildModelMenu();
    });
    connect(m_modelButton, &QAbstractButton::clicked, this, [this] {
        const QPoint at = m_modelButton->mapToGlobal(QPoint(0, 0));
        m_modelMenu->popup(at - QPoint(0, m_modelMenu->sizeHint().height()));
    });
    bar->addWidget(m_modelButton);

    m_runtimeButton = new ComposerMenuButton(content);
    m_runtimeButton->setObjectName(u"composer.runtime"_s);
    m_runtimeButton->setAccessibleDescription(u"Choose where the agent runs"_s);
    m_runtimeMenu = new QMenu(this);
    m_runtimeMenu->setObjectName(u"composer.runtimeMenu"_s);
    connect(m_runtimeMenu, &QMenu::aboutToShow, this, &ComposerView::rebuildRuntimeMenu);
    connect(m_runtimeButton, &QAbstractButton::clicked, this, [this] {
        const QPoint at = m_runtimeButton->mapToGlobal(QPoint(0, 0));
        m_runtimeMenu->popup(at - QPoint(0, m_runtimeMenu->sizeHint().height()));
    });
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
    m_sendShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_sendShortcut, &QShortcut::activated, this, &ComposerView::startPrimaryAction);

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
        m_field->setFont(VexlorTheme::instance().font(VexlorTypography::composer));
        update();
    });
}

void ComposerView::connectStore()
{
    if (!m_store)
        return;
    ComposerStore *store = m_store;
    connect(store, &ComposerStore::draftChanged, this, [this] {
        syncFieldFromStore();
        renderPrimary();
    });
    for (auto signal : {&ComposerStore::phaseChanged, &ComposerStore::primaryActionChanged,
                        &ComposerStore::interactionGateChanged, &ComposerStore::sessionStatusChanged})
        connect(store, signal, this, &ComposerView::render);
    connect(store, &ComposerStore::footnoteChanged, this, [this] {
        const std::optional<QString> footnote = m_store->footnote();
        // A footnote about the model sends assistive technologies to the model menu.
        if (footnote != m_lastFootnote && footnote && !footnote->isEmpty() &&
            footnote->contains(u"model"_s, Qt::CaseInsensitive))
            m_modelA11yFocused = true;
        m_lastFootnote = footnote;
        renderStatus();
    });
    connect(store, &ComposerStore::pendingAttachmentsChanged, this, &ComposerView::renderAttachments);
    connect(store, &ComposerStore::modelOptionsChanged, this, [this] {
        rebuildModelMenu();
        render();
    });
    for (auto signal : {&ComposerStore::currentModelChanged, &ComposerStore::currentModelDisplayNameChanged,
                        &ComposerStore::pendingStartRuntimeChanged})
        connect(store, signal, this, &ComposerView::renderMenus);
    connect(store, &ComposerStore::lastSentAnnouncementChanged, this, [this] {
        if (m_store->lastSentAnnouncement())
            m_dictation->stop();
        if (m_store->suppressExpandAfterSend()) {
            setFieldFocused(false);
            m_dictation->stop();
        } else {
            setFieldFocused(true);
        }
    });
    connect(store, &ComposerStore::lastModelAnnouncementChanged, this, [this] {
        m_modelA11yFocused = true;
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
    const bool strong = !disabledFlag || sending;
    m_primary->setLook(stop ? u"stop.fill"_s : u"arrow.up"_s, sending, VexlorColorTokens::textOnPrimary,
                       strong ? VexlorColorTokens::fillPrimary : VexlorColorTokens::fillQuiet, 1.0,
                       strong ? 1.0 : 0.45);
    m_primary->setEnabled(!disabledFlag);
    m_primary->setObjectName(stop ? u"composer.stop"_s : u"composer.send"_s);
    m_primary->setAccessibleName(sending ? u"Sending"_s : stop ? u"Stop"_s : u"Send"_s);
    m_primary->setAccessibleDescription(stop ? u"Interrupt agent"_s
                                             : u"Send prompt. Return or Ctrl+Return also sends."_s);
    m_sendShortcut->setEnabled(action == ComposerPrimaryAction::send && !m_sendPending);
    m_attach->setEnabled(!m_sendPending);
}

void ComposerView::renderStatus()
{
    QString text;
    QString spoken;
    VexlorColor color = VexlorColorTokens::textSecondary;
    const ComposerDictation::Status status = m_dictation->status();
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
    m_mic->setEnabled(gateOpen && kind != Kind::stopping && !m_sendPending);
    m_mic->setDim(!gateOpen || m_sendPending ? 0.45 : 1.0);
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
    if (!m_store)
        return;
    auto *layout = static_cast<QHBoxLayout *>(m_strip->layout());
    // Chips are kept by attachment: only a removed attachment's chip goes, so the focus stays on another.
    QHash<QString, ComposerAttachmentChip *> chips;
    for (ComposerAttachmentChip *chip : m_strip->findChildren<ComposerAttachmentChip *>(Qt::FindDirectChildrenOnly))
        chips.insert(chip->attachmentId(), chip);
    int index = 0;
    int stripHeight = 0;
    for (const ComposerPendingAttachment &attachment : m_store->pendingAttachments()) {
        ComposerAttachmentChip *chip = chips.take(attachment.id);
        if (!chip) {
            QPointer<ComposerStore> store = m_store;
            const QString id = attachment.id;
            chip = new ComposerAttachmentChip(
                id, attachment.fileName,
                [store, id] {
                    if (store)
                        store->removePendingAttachment(id);
                },
                m_strip);
            chip->setObjectName(u"composer.attachment"_s);
        }
        layout->removeWidget(chip);
        layout->insertWidget(index++, chip);
        stripHeight = std::max(stripHeight, chip->sizeHint().height());
    }
    // A chip may be inside its own remove click: it goes on the next turn, unparented at once so no
    // lookup finds it.
    for (ComposerAttachmentChip *gone : std::as_const(chips)) {
        gone->hide();
        layout->removeWidget(gone);
        gone->setParent(nullptr);
        gone->deleteLater();
    }
    const bool any = !m_store->pendingAttachments().empty();
    m_stripScroll->setFixedHeight(stripHeight);
    m_stripScroll->setVisible(any);
}

void ComposerView::renderMenus()
{
    if (!m_store)
        return;
    m_attach->setVisible(m_store->currentModelSupportsVision());
    const QString name = m_store->currentModelDisplayName();
    m_modelButton->setContent(QString(), name);
    m_modelButton->setAccessibleName(u"Model, "_s + name);
    m_runtimeButton->setVisible(m_store->isStartMode());
    const QString runtime = m_store->pendingStartRuntimeLabel();
    m_runtimeButton->setContent(
        m_store->pendingStartRuntime() == SessionRuntime::local ? u"desktopcomputer"_s : u"cloud"_s, runtime);
    m_runtimeButton->setAccessibleName(u"Runtime, "_s + runtime);
    if (m_runtimeMenu->isVisible())
        rebuildRuntimeMenu();
}

void ComposerView::rebuildModelMenu()
{
    m_modelMenu->clear();
    if (!m_store)
        return;
    const std::vector<ComposerModelOption> &options = m_store->modelOptions();
    if (options.empty()) {
        QAction *none = m_modelMenu->addAction(u"No models available"_s);
        none->setEnabled(false);
        return;
    }
    const std::optional<ModelRef> current = m_store->currentModel();
    for (const ComposerModelOption &option : options) {
        QString text = option.displayName;
        if (option.deprecated)
            text += u" (Deprecated)"_s;
        QAction *action = m_modelMenu->addAction(vexlorMenuText(text));
        const bool isCurrent =
            current && current->modelID == option.modelID && current->providerID == option.providerID;
        action->setCheckable(isCurrent);
        action->setChecked(isCurrent);
        QPointer<ComposerStore> store = m_store;
        connect(action, &QAction::triggered, this, [store, option] {
            if (!store)
                return;
            store->setLastModelAnnouncement(std::nullopt);
            startDetached(store->selectModel(option), lcSessionScreens(), "model choice");
        });
    }
}

void ComposerView::rebuildRuntimeMenu()
{
    m_runtimeMenu->clear();
    if (!m_store)
        return;
    const SessionRuntime current = m_store->pendingStartRuntime();
    const std::pair<QString, SessionRuntime> items[] = {{u"Cloud"_s, SessionRuntime::cloud},
                                                        {u"This Computer"_s, SessionRuntime::local}};
    for (const auto &[text, runtime] : items) {
        QAction *action = m_runtimeMenu->addAction(text);
        action->setCheckable(runtime == current);
        action->setChecked(runtime == current);
        QPointer<ComposerStore> store = m_store;
        const SessionRuntime chosen = runtime;
        connect(action, &QAction::triggered, this, [store, chosen] {
            if (store)
                store->setPendingStartRuntime(chosen);
        });
    }
}

void ComposerView::syncFieldFromStore()
{
    if (!m_store || m_field->toPlainText() == m_store->draft())
        return;
    // Written back only when it differs, keeping the insertion point where it was.
    const int position = m_field->textCursor().position();
    m_syncingField = true;
    m_field->setPlainText(m_store->draft());
    QTextCursor cursor = m_field->textCursor();
    cursor.setPosition(std::min(position, int(m_store->draft().size())));
    m_field->setTextCursor(cursor);
    m_syncingField = false;
    setVexlorAccessibleValue(m_field, m_store->draft().isEmpty() ? u"Empty"_s : m_store->draft());
}

void ComposerView::applyFieldEdit()
{
    if (m_syncingField || !m_store)
        return;
    const QString previous = m_store->draft();
    const QString current = m_field->toPlainText();
    if (ComposerDraftEdit::isReturnSubmit(previous, current)) {
        // A line break pasted at the end counts as Return: it is dropped, and the draft sent.
        syncFieldFromStore();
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
    if (modifiers & (Qt::ShiftModifier | Qt::AltModifier)) {
        m_store->updateDraft(m_store->draft() + u"\n"_s);
        return;
    }
    if (m_store->primaryAction() == ComposerPrimaryAction::send)
        startPrimaryAction();
}

void ComposerView::startPrimaryAction()
{
    startDetached(performPrimaryAction(), lcSessionScreens(), "primary action");
}

QCoro::Task<> ComposerView::performPrimaryAction()
{
    QPointer<ComposerView> self(this);
    QPointer<ComposerStore> store = m_store;
    if (!store)
        co_return;
    const ComposerPrimaryAction first = store->primaryAction();
    if (first == ComposerPrimaryAction::disabled || m_sendPending)
        co_return;
    if (first == ComposerPrimaryAction::send) {
        setSendPending(true);
        m_dictation->stop();
        // One turn of the event loop, so the spinner and "Sending…" show before the request starts.
        co_await sleepFor(0ms, CancelToken());
        if (!self || !store)
            co_return;
    }
    const ComposerPrimaryAction second = store->primaryAction();
    if (second == ComposerPrimaryAction::send)
        co_await store->send();
    else if (second == ComposerPrimaryAction::stop)
        co_await store->stop();
    if (self && first == ComposerPrimaryAction::send)
        setSendPending(false);
}

void ComposerView::setSendPending(bool pending)
{
    if (m_sendPending == pending)
        return;
    m_sendPending = pending;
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
    publishFieldFocus(focused && m_field->isEnabled());
}

void ComposerView::publishFieldFocus(bool focused)
{
    if (focused == m_fieldFocused)
        return;
    m_fieldFocused = focused;
    m_shell->setFocused(focused);
    ComposerFocusedKey::publish(this, focused);
    Q_EMIT fieldFocusChanged(focused);
}

bool ComposerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        publishFieldFocus(event->type() == QEvent::FocusIn);
    return QWidget::eventFilter(watched, event);
}
void ComposerView::toggleDictation()
{
    if (!m_store)
        return;
    QPointer<ComposerStore> store = m_store;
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
    const std::shared_ptr<ComposerImageChoosing> chooser = m_env.imageChooser;
    const std::optional<QString> path = co_await chooser->chooseImage(window());
    if (!self || !path)
        co_return;
    std::vector<ComposerDropSource> sources;
    sources.push_back(ComposerDropSource{*path, std::nullopt});
    QCoro::Task<> attaching = attachSources(std::move(sources));
    co_await std::move(attaching);
}

QCoro::Task<> ComposerView::attachSources(std::vector<ComposerDropSource> sources)
{
    QPointer<ComposerView> self(this);
    QPointer<ComposerStore> store = m_store;
    QStringList unreadable;
    QStringList tooLarge;
    for (ComposerDropSource &source : sources) {
        QCoro::Task<ComposerPreparedImage> preparing = prepareComposerImageOffThread(std::move(source));
        const ComposerPreparedImage image = co_await std::move(preparing);
        if (!self || !store)
            co_return;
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
    if (targeted)
        m_dropHighlight->raise();
}

void ComposerView::dragEnterEvent(QDragEnterEvent *event)
{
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
    setDropTargeted(false);
    std::vector<ComposerDropSource> sources =
        event->mimeData() ? composerDropSources(*event->mimeData()) : std::vector<ComposerDropSource>{};
    if (sources.empty()) {
        event->ignore();
        return;
    }
    // Accepted at once; the images are read and attached afterwards, one after the other.
    event->acceptProposedAction();
    startDetached(attachSources(std::move(sources)), lcSessionScreens(), "image drop");
}

void ComposerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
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
    m_store->setParent(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new ComposerView(m_store, std::move(environment), this);
    layout->addWidget(m_view);
    QPointer<ComposerStore> guarded = m_store;
    m_scope->whileVisible([guarded](CancelToken token) -> QCoro::Task<> {
        return [](QPointer<ComposerStore> s, CancelToken t) -> QCoro::Task<> {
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
    auto *store = new ComposerStore(sessionId, m_transport, std::nullopt);
    store->onSessionUpdated = nullptr;
    return new ComposerScreen(store, m_env, parent);
}

} // namespace vexlor
