#include "VexlorOS/model/EventDataReaders.h"

#include "VexlorOS/model/JSONReaders.h"

using namespace Qt::StringLiterals;

namespace vexlor::eventdata {

std::optional<QString> transcriptKind(const JSONObject &data)
{
    if (const QString *kind = json::stringAt(data, u"transcriptType"_s))
        return *kind;
    if (const QString *kind = json::stringAt(data, u"type"_s))
        return *kind;
    return std::nullopt;
}

} // namespace vexlor::eventdata
