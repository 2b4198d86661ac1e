#include "VexlorOS/screens/session/ConversationEditFlow.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorComposerKit.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/screen_context/DetachedAction.h"
#include "VexlorOS/screens/session/ConversationViewLogic.h"
#include "VexlorOS/screens/session/SessionScreensLogging.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

EditMessageSheet::EditMessageSheet(const QString &draft, std::function<void(const QString &)> onDraftChanged,
                                   std::function<void()> onCancel, std::function<void()> onSend, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(VexlorSpacing::lg, VexlorSpacing::md, VexlorSpacing::lg, VexlorSpacing::lg);
    column->setSpacing(VexlorSpacing::lg);
    m_editor = new QPlainTextEdit(this);
    m_editor->setPlainText(draft);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setMinimumHeight(160);
    m_editor->setAccessibleName(u"Message text"_s);
    // Tab moves on to Send, as in every other text field; a message rarely wants a tab character.
    m_editor->setTabChangesFocus(true);
    m_editor->setFont(VexlorTheme::instance().font(VexlorTypography::body));
    vexlorShowSurfaceThrough(m_editor);
    setVexlorId(m_editor, u"conversation.editMessage.editor"_s);
    column->addWidget(new VexlorFieldContainer(m_editor, this));
    column->addStretch(1);
    m_send = new VexlorPrimaryButton(u"Send"_s, std::move(onSend), this);
    setVexlorId(m_send, u"conversation.editMessage.send"_s);
    auto *cancel = new VexlorSecondaryButton(u"Cancel"_s, std::move(onCancel), this);
    setVexlorId(cancel, u"conversation.editMessage.cancel"_s);
    column->addWidget(m_send);
    column->addWidget(cancel);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this, onDraftChanged = std::move(onDraftChanged)] {
        onDraftChanged(m_editor->toPlainText());
        updateSend();
    });
    updateSend();
    // The sheet opens on the text (the sheet keeps the focus its content chose).
    m_editor->setFocus();
}

void EditMessageSheet::updateSend()
{
    m_send->setEnabled(!isBlank(m_editor->toPlainText()));
}

ConversationEditFlow::ConversationEditFlow(ConversationStore *store, ComposerStore *composer, QWidget *host)
    : QObject(host), m_store(store), m_composer(composer)
{
    QPointer<ConversationEditFlow> self(this);
    m_binding = new SheetBinding(
        host,
        [self](QWidget *parent) -> QDialog * {
            auto *content = new EditMessageSheet(
                self->m_draft,
                [self](const QString &draft) {
                    if (self)
                        self->m_draft = draft;
                },
                [self] {
                    if (self)
                        self->cancel();
                },
                [self] {
                    if (self)
                        self->send();
                });
            return new VexlorSheet(u"Edit message"_s, content, parent);
        },
        [self] {
            if (self)
                self->m_editingEntry.reset();
        },
        this);
}

std::optional<QString> ConversationEditFlow::blockedReason() const
{
    return editBlockedReason(m_store ? m_store->editBlockedReason() : std::nullopt, m_composer->phase());
}

void ConversationEditFlow::begin(const ConversationTranscriptEntry &entry)
{
    if (blockedReason())
        return;
    m_editingEntry = entry;
    m_draft = entry.text;
    m_binding->sync(true);
}

void ConversationEditFlow::cancel()
{
    m_editingEntry.reset();
    m_binding->sync(false);
}

void ConversationEditFlow::send()
{
    if (!m_editingEntry)
        return;
    const ConversationTranscriptEntry entry = *m_editingEntry;
    const QString text = m_draft;
    m_editingEntry.reset();
    m_binding->sync(false);
    runAction(resendTask(this, m_store, m_composer, entry, text), lcSessionScreens(), "conversation action");
}

QCoro::Task<> ConversationEditFlow::resendTask(QPointer<ConversationEditFlow> self, QPointer<ConversationStore> store,
                                               QPointer<ComposerStore> composer, ConversationTranscriptEntry entry,
                                               QString text)
{
    if (!self || !store || !composer)
        co_return;
    store->truncate(entry.id);
    const int startsBefore = self->m_admitStarts;
    co_await composer->resendEdit(entry.id, entry.messageId, text);
    if (!self || !store || !composer)
        co_return;
    const ComposerUIPhase::Kind phase = composer->phase().kind;
    const bool failed = phase == ComposerUIPhase::Kind::offline || phase == ComposerUIPhase::Kind::retryableError;
    // A resend the composer refused before admitting anything (closed gate, busy, a terminal session,
    // images without vision) sent nothing: bring the cut entries back as a failed send does.
    const bool neverAdmitted = self->m_admitStarts == startsBefore;
    if (failed || neverAdmitted) {
        store->cancelTruncate();
        co_await store->refresh();
    }
    // The composer's footnote tells the user the text was kept for a retry: it lives only here, so
    // the sheet comes back with it, on the prompt it edits, and its Send tries again.
    if (failed && self)
        self->reopen(entry, text);
}

void ConversationEditFlow::reopen(const ConversationTranscriptEntry &entry, const QString &text)
{
    // On the next turn: the sheet that closed at the send is gone by then (a resend that fails
    // at once would otherwise open its successor while it is still closing).
    QMetaObject::invokeMethod(
        this,
        [this, entry, text] {
            if (m_editingEntry)
                return; // the user began another edit meanwhile: theirs stays
            m_editingEntry = entry;
            m_draft = text;
            m_binding->sync(true);
        },
        Qt::QueuedConnection);
}

} // namespace vexlor

#include "moc_ConversationEditFlow.cpp"
