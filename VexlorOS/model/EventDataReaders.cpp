/*
 * Looks up string values in an event's data by key. The two status readers share caseAt, which
 * turns the text into an enum case, while transcriptKind returns its text unconverted.
 */
#include "VexlorOS/model/EventDataReaders.h"

#include "VexlorOS/model/JSONReaders.h"

using namespace Qt::StringLiterals;

namespace vexlor::eventdata {

namespace {

// Absence has two sources here, no string under the key or a text that fromRaw does not match, and
// the caller cannot tell them apart.
template <class E> std::optional<E> caseAt(const JSONObject &data, const QString &key)
{
    const QString *text = json::stringAt(data, key);
    return text ? fromRaw<E>(*text) : std::nullopt;
}

} // namespace

std::optional<QString> transcriptKind(const JSONObject &data)
{
    // This key wins when both hold strings. With a number here and "user_prompt" under "type", the
    // lookup falls through and returns "user_prompt".
    if (const QString *kind = json::stringAt(data, u"transcriptType"_s))
        return *kind;
    if (const QString *kind = json::stringAt(data, u"type"_s))
        return *kind;
    return std::nullopt;
}

// Texts shared with LifecycleStatusChild still match: "queued" gives nothing, but "failed" gives
// the parent's failed case.
std::optional<LifecycleStatusParent> lifecycleStatus(const JSONObject &data)
{
    return caseAt<LifecycleStatusParent>(data, u"lifecycleStatus"_s);
}

std::optional<SyncStatus> syncStatus(const JSONObject &data)
{
    return caseAt<SyncStatus>(data, u"syncStatus"_s);
}

} // namespace vexlor::eventdata
