#pragma once

// moc cannot read the enumeration macros of this header, and needs nothing from it.
#ifndef Q_MOC_RUN
#include "VexlorOS/sessions/ComposerTypes.h"
#endif

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

// The text the user is writing in the composer, and the identity the control plane knows it by.
// Every different text is a new draft with a new identity. The keys of the requests that send a
// draft are made from its identity, so a retry of the same draft repeats them and the service
// takes it for the request it may already have, while a changed draft goes out as a new one.
// Lives on the GUI thread, owned by its ComposerStore.
class ComposerDraft : public QObject {
    Q_OBJECT

public:
    // The prompt request a key was sent with. The service keeps its answer to a key for a while:
    // the same request again gets that answer back, while another request under the key is
    // refused, or, once the service has forgotten the key, admitted as a prompt of its own.
    struct SentPrompt {
        QString key;
        QString text;
        ComposerDeliveryMode delivery;
        std::vector<QString> attachmentIds;
        // Its answer was lost and no page of the conversation could be read since: whether the
        // service took it is not known, so it is asked again before the request goes out again.
        bool outcomeUnknown = false;
    };

    explicit ComposerDraft(QObject *parent = nullptr);

    const QString &text() const { return m_text; }
    const QString &identity() const { return m_identity; }
    // The key this draft was last sent under; nothing before its first send and after a change.
    const std::optional<QString> &admissionKey() const { return m_admissionKey; }

    // Takes the text as the user left it. A text that differs is a new draft: returns whether it was.
    bool edit(const QString &text);
    // The key under which this draft's prompt is admitted to `sessionId`: made on the first send,
    // then repeated by every retry until the draft changes.
    QString admissionKeyFor(const QString &sessionId);
    // The request last sent under the admission key, until the draft changes or is admitted.
    const std::optional<SentPrompt> &sentPrompt() const { return m_sentPrompt; }
    void noteSent(SentPrompt prompt) { m_sentPrompt = std::move(prompt); }
    void noteOutcomeUnknown(bool unknown)
    {
        if (m_sentPrompt)
            m_sentPrompt->outcomeUnknown = unknown;
    }
    // What goes out with the text changed (its images): the draft is a new one, under new keys.
    void renewKeys() { renew(); }
    // The keys of the steps a send of this draft may take before the prompt itself.
    QString creationKey() const;
    QString redirectKey(const QString &sessionId) const;
    // The prompt of the draft known as `sentIdentity` was admitted. Its text goes unless the user
    // has typed since; either way what stands now is a new draft, since the keys of the sent one
    // belong to that prompt.
    void admitted(const QString &sentIdentity);
    // Starts over with an empty new draft.
    void clear();

Q_SIGNALS:
    void textChanged();

private:
    void setText(const QString &text);
    void renew();

    QString m_text;
    QString m_identity;
    std::optional<QString> m_admissionKey;
    std::optional<SentPrompt> m_sentPrompt;
};

} // namespace vexlor
