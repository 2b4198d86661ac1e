#pragma once

#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPlainTextEdit;

namespace vexlor {

class ComposerStore;
class ConversationStore;
class SheetBinding;
class VexlorPrimaryButton;

// The sheet in which the user edits one of their prompts before sending it again.
class EditMessageSheet : public QWidget {
    Q_OBJECT
public:
    EditMessageSheet(const QString &draft, std::function<void(const QString &)> onDraftChanged,
                     std::function<void()> onCancel, std::function<void()> onSend, QWidget *parent = nullptr);
    QPlainTextEdit *editor() const { return m_editor; }
    VexlorPrimaryButton *sendButton() const { return m_send; }

private:
    void updateSend();
    QPlainTextEdit *m_editor;
    VexlorPrimaryButton *m_send;
};

// The edit of one of the user's prompts: the sheet with its draft, and the resend that cuts the
// transcript back to that prompt and sends the new text through the composer.
class ConversationEditFlow : public QObject {
    Q_OBJECT
public:
    ConversationEditFlow(ConversationStore *store, ComposerStore *composer, QWidget *host);

    // Why the prompts cannot be edited now, if they cannot.
    std::optional<QString> blockedReason() const;
    void begin(const ConversationTranscriptEntry &entry);
    void cancel();
    void send();
    void setDraft(const QString &draft) { m_draft = draft; }
    const std::optional<ConversationTranscriptEntry> &editingEntry() const { return m_editingEntry; }
    SheetBinding *sheet() const { return m_binding; }
    // The composer began admitting a prompt; a resend that never got this far sent nothing.
    void noteAdmitStarted() { ++m_admitStarts; }

private:
    // A resend that failed on its way: the sheet opens again on the same prompt with the text sent.
    void reopen(const ConversationTranscriptEntry &entry, const QString &text);
    static QCoro::Task<> resendTask(QPointer<ConversationEditFlow> self, QPointer<ConversationStore> store,
                                    QPointer<ComposerStore> composer, ConversationTranscriptEntry entry, QString text);

    QPointer<ConversationStore> m_store;
    ComposerStore *m_composer;
    SheetBinding *m_binding;
    std::optional<ConversationTranscriptEntry> m_editingEntry;
    QString m_draft;
    int m_admitStarts = 0;
};

} // namespace vexlor
