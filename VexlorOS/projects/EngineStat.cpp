#include "VexlorOS/projects/EngineStat.h"

#include <QStringList>

#include <cmath>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

const JSONValue *firstOfKind(const JSONObject &fields, std::initializer_list<QString> keys, JSONValue::Kind kind)
{
    for (const QString &key : keys) {
        const auto it = fields.find(key);
        if (it != fields.end() && it->second.kind() == kind)
            return &it->second;
    }
    return nullptr;
}

// Truncation toward zero, for numbers that fit: converting a double outside the range of qint64
// (or NaN) is undefined, so such a count is left out.
std::optional<qint64> integerField(const JSONObject &fields, std::initializer_list<QString> keys)
{
    const JSONValue *value = firstOfKind(fields, keys, JSONValue::Kind::Number);
    if (!value)
        return std::nullopt;
    const double number = std::trunc(*value->asNumber());
    // 2^63 is exactly representable; every double below it (and at or above -2^63) fits.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(number) || number >= limit || number < -limit)
        return std::nullopt;
    return static_cast<qint64>(number);
}

} // namespace

EngineStat EngineStat::fromFields(const JSONObject &fields)
{
    EngineStat stat;
    if (const JSONValue *state = firstOfKind(fields, {u"state"_s}, JSONValue::Kind::String))
        stat.state = *state->asString();
    if (const JSONValue *percent = firstOfKind(fields, {u"percent"_s}, JSONValue::Kind::Number))
        if (std::isfinite(*percent->asNumber()))
            stat.percent = *percent->asNumber();
    stat.processed = integerField(fields, {u"processed"_s, u"entryCount"_s, u"fileCount"_s});
    stat.total = integerField(fields, {u"total"_s, u"chunkCount"_s});
    if (const JSONValue *updated =
            firstOfKind(fields, {u"lastSweepAt"_s, u"lastIndexAt"_s, u"updatedAt"_s}, JSONValue::Kind::String))
        stat.updatedAt = *updated->asString();
    return stat;
}

QString EngineStat::stateLabel() const
{
    if (state == u"running")
        return u"Indexing"_s;
    if (state == u"available")
        return u"Ready"_s;
    if (state == u"degraded")
        return u"Degraded"_s;
    if (state == u"unavailable")
        return u"Unavailable"_s;
    if (state == u"idle")
        return u"Idle"_s;
    // Each word's first letter upper-case, the rest lower-case.
    QString label = state.toLower();
    bool wordStart = true;
    for (QChar &ch : label) {
        if (ch.isLetterOrNumber()) {
            if (wordStart)
                ch = ch.toUpper();
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return label;
}

} // namespace vexlor
