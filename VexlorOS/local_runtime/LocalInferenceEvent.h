#pragma once

#include "VexlorOS/local_runtime/LocalChatMessage.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <variant>
#include <vector>

namespace vexlor {

// One event of a streamed model answer.
struct LocalInferenceEvent {
    struct TextDelta {
        QString text;
        bool operator==(const TextDelta &) const = default;
    };
    // Complete calls, in index order; one event per flush of the pending calls.
    struct ToolCalls {
        std::vector<LocalToolCall> calls;
        bool operator==(const ToolCalls &) const = default;
    };
    struct Usage {
        std::optional<qint64> promptTokens;
        std::optional<qint64> completionTokens;
        bool operator==(const Usage &) const = default;
    };
    struct Done {
        bool operator==(const Done &) const = default;
    };

    std::variant<TextDelta, ToolCalls, Usage, Done> value;

    static LocalInferenceEvent textDelta(QString text) { return {TextDelta{std::move(text)}}; }
    static LocalInferenceEvent toolCalls(std::vector<LocalToolCall> calls) { return {ToolCalls{std::move(calls)}}; }
    static LocalInferenceEvent usage(std::optional<qint64> promptTokens, std::optional<qint64> completionTokens)
    {
        return {Usage{promptTokens, completionTokens}};
    }
    static LocalInferenceEvent done() { return {Done{}}; }

    bool operator==(const LocalInferenceEvent &) const = default;
};

// How a stream ends when the inference service answers with a non-success status. `message` is
// shown to the user as it is.
class LocalInferenceError : public std::exception {
public:
    LocalInferenceError(QString message, bool retryable)
        : message(std::move(message)), retryable(retryable), m_what(this->message.toUtf8())
    {
    }

    QString message;
    bool retryable = false; // 429 and every 5xx: trying again later may help

    const char *what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

} // namespace vexlor
