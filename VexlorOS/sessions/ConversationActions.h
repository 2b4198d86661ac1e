#pragma once

#include "VexlorOS/sessions/ConversationTransport.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

// What a user action got back: its result, or the failure in words.
template <typename T> struct ConversationActionResult {
    std::optional<T> value;
    QString failure;
};

// The user's actions on an open session as requests to the control plane. Each carries an
// idempotency key made of fixed text and ids only, so repeating an action repeats its key, and
// comes back with its result or its failure in words; none throws but the attachment bytes. The
// calls hold the transport themselves and touch this object only before their first wait, so they
// may outlive it.
class ConversationActions {
public:
    ConversationActions(QString sessionId, std::shared_ptr<ConversationTransporting> transport);

    QCoro::Task<ConversationActionResult<Session>> interrupt() const;
    // The failure, or nothing when the session was archived.
    QCoro::Task<std::optional<QString>> archive() const;
    // The bytes of an attachment; a failure is thrown (the caller shows its own).
    QCoro::Task<QByteArray> attachmentData(QString attachmentId) const;
    QCoro::Task<ConversationActionResult<Session>>
    answerQuestion(const QString &questionId, std::vector<QString> optionIds, std::optional<QString> freeText) const;
    // The values go to the transport and nowhere else.
    QCoro::Task<ConversationActionResult<SessionSecretsSubmitResponse>>
    submitSecrets(const QString &fieldId, std::map<QString, QString> values) const;
    // One session fetch whose result and failure are dropped: the control plane marks the session read.
    QCoro::Task<> markRead() const;

    // The text shown for a failure: the control plane's message, else the error's description,
    // else a fixed sentence (a failure is always said in words).
    static QString failureMessage(const std::exception_ptr &error);

private:
    const QString m_sessionId;
    const std::shared_ptr<ConversationTransporting> m_transport;
};

} // namespace vexlor
