/*
 * Lets a test name just the fields it cares about, with fixed defaults for times and ids, so
 * results do not depend on the clock. Lists of rows can be reduced to their ids for comparing
 * order, and QString values print as readable text when a check fails.
 */
#pragma once

// Small builders for the conversation tests: JSON literals, stored items, events and rows.

#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"

#include <QString>

#include <ostream>

namespace vexlor::test {

// The literal must hold a JSON object, since the result is dereferenced without a check.
inline JSONObject obj(const char *json)
{
    return *decodeJSONValue(QByteArrayView(json)).asObject();
}

inline TranscriptItem item(const QString &id, TranscriptItemType type, std::optional<QString> text,
                           const QString &createdAt = QStringLiteral("2026-01-01T00:00:00Z"),
                           std::optional<JSONObject> meta = std::nullopt)
{
    TranscriptItem out;
    out.id = id;
    out.type = type;
    out.text = std::move(text);
    out.createdAt = createdAt;
    out.meta = std::move(meta);
    return out;
}

// Events share the id "ev1" unless told otherwise, so a test that needs distinct events must pass
// its own ids.
inline EventEnvelope event(EventType type, JSONObject data = {}, const QString &id = QStringLiteral("ev1"),
                           const QString &createdAt = QStringLiteral("2026-01-01T00:00:00Z"),
                           std::optional<QString> sessionId = QStringLiteral("sess1"))
{
    EventEnvelope out;
    out.type = type;
    out.data = std::move(data);
    out.id = id;
    out.createdAt = createdAt;
    out.sessionId = std::move(sessionId);
    return out;
}

inline ConversationTranscriptEntry row(const QString &id, TranscriptItemType type, const QString &text = {},
                                       const QString &createdAt = QStringLiteral("2026-01-01T00:00:00Z"))
{
    ConversationTranscriptEntry out;
    out.id = id;
    out.type = type;
    out.text = text;
    out.createdAt = createdAt;
    return out;
}

// Keeps order and duplicates, so one comparison checks both.
inline std::vector<QString> ids(const std::vector<ConversationTranscriptEntry> &entries)
{
    std::vector<QString> out;
    for (const auto &e : entries)
        out.push_back(e.id);
    return out;
}

} // namespace vexlor::test

// GoogleTest finds PrintTo by argument-dependent lookup, so it must sit in QString's own
// namespace, which these macros open when Qt is built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
