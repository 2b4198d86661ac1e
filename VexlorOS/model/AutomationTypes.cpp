/*
 * Converts an automation's model binding to and from a JSON object whose kind decides which other
 * member counts. Decoding reads the kind first, then demands that kind's own member, and throws
 * DecodeError when either is absent, null or unknown. Encoding picks the kind from whether the
 * binding holds a model.
 */
#include "VexlorOS/model/AutomationTypes.h"

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// The member `key` of `object`, which must be there and not null.
JSONElement requiredMember(simdjson::dom::object object, std::string_view key)
{
    JSONElement value;
    const QString name = QString::fromLatin1(key.data(), qsizetype(key.size()));
    // simdjson's get returns an error code, so a nonzero result means the lookup failed. Null is
    // tested separately to give it its own reason.
    if (object.at_key(key).get(value))
        throw DecodeError(name, u"required key is missing"_s);
    if (value.is_null())
        throw DecodeError(name, u"required value is null"_s);
    return value;
}

} // namespace

AutomationModelBinding JSONCoding<AutomationModelBinding>::decode(JSONElement element)
{
    simdjson::dom::object object;
    if (element.get_object().get(object))
        detail::throwKind(element, "an object");
    // Exact comparisons: "Explicit" or " inherit" are kinds of their own, and unknown.
    const QString kind = detail::decodeAt<QString>(requiredMember(object, "kind"), "kind");
    // Only the chosen kind's member is read: with "explicit", a stray inheritDefault is ignored,
    // even a malformed one.
    if (kind == u"explicit"_s)
        return AutomationModelBinding::explicitModel(
            detail::decodeAt<ModelRef>(requiredMember(object, "model"), "model"));
    if (kind == u"inherit"_s)
        return AutomationModelBinding::inherit(
            detail::decodeAt<bool>(requiredMember(object, "inheritDefault"), "inheritDefault"));
    throw DecodeError(u"kind"_s, u"Unknown AutomationModelBinding kind"_s);
}

void JSONCoding<AutomationModelBinding>::encode(JSONWriter &writer, const AutomationModelBinding &binding)
{
    writer.beginObject();
    writer.key(std::string_view("kind"));
    if (const ModelRef *model = binding.model()) {
        writer.string(std::string_view("explicit"));
        writer.key(std::string_view("model"));
        encodeJSON(writer, *model);
    } else {
        writer.string(std::string_view("inherit"));
        writer.key(std::string_view("inheritDefault"));
        // Dereferencing is sound here: model() returned null, so the binding holds the inherit
        // case and its flag is present.
        writer.boolean(*binding.inheritDefault());
    }
    writer.endObject();
}

} // namespace vexlor
