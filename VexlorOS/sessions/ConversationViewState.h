#pragma once

#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/sessions/SessionStatusPresentation.h"

#include <QString>

#include <optional>

namespace vexlor {

// How far loading the transcript has come. Only `error` carries a message.
struct ConversationLoadState {
    enum class Kind { idle, loading, ready, empty, stale, error };
    Kind kind = Kind::idle;
    QString message;

    static ConversationLoadState idle() { return {Kind::idle, {}}; }
    static ConversationLoadState loading() { return {Kind::loading, {}}; }
    static ConversationLoadState ready() { return {Kind::ready, {}}; }
    static ConversationLoadState empty() { return {Kind::empty, {}}; }
    static ConversationLoadState stale() { return {Kind::stale, {}}; }
    static ConversationLoadState error(QString message) { return {Kind::error, std::move(message)}; }

    bool operator==(const ConversationLoadState &other) const
    {
        return kind == other.kind && (kind != Kind::error || message == other.message);
    }
};

// The live event subscription as the store reports it. Only `error` carries a message.
struct ConversationStreamState {
    enum class Kind { idle, connecting, live, reconnecting, error };
    Kind kind = Kind::idle;
    QString message;

    static ConversationStreamState idle() { return {Kind::idle, {}}; }
    static ConversationStreamState connecting() { return {Kind::connecting, {}}; }
    static ConversationStreamState live() { return {Kind::live, {}}; }
    static ConversationStreamState reconnecting() { return {Kind::reconnecting, {}}; }
    static ConversationStreamState error(QString message) { return {Kind::error, std::move(message)}; }

    bool operator==(const ConversationStreamState &other) const
    {
        return kind == other.kind && (kind != Kind::error || message == other.message);
    }
};

// The header of an open conversation.
struct ConversationChromeModel {
    QString sessionId;
    QString title;
    SessionStatusPresentation status;
    QString modelDisplayName;
    QString workspaceId;
    std::optional<SessionRuntime> runtime;

    ConversationChromeModel() = default;
    ConversationChromeModel(QString sessionId, QString title, SessionStatusPresentation status,
                            QString modelDisplayName, QString workspaceId, std::optional<SessionRuntime> runtime)
        : sessionId(std::move(sessionId)), title(std::move(title)), status(std::move(status)),
          modelDisplayName(std::move(modelDisplayName)), workspaceId(std::move(workspaceId)), runtime(runtime)
    {
    }
    // The header of a session: its title as a heading shows it (boundedTrimmedText), a blank one
    // read "New session".
    explicit ConversationChromeModel(const Session &session);

    bool isLocal() const { return runtime == SessionRuntime::local; }
    QString runtimeLabel() const;
    QString runtimeSymbolName() const;

    bool operator==(const ConversationChromeModel &) const = default;
};

} // namespace vexlor
