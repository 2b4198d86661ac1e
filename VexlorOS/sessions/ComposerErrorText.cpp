/*
 * Turns a caught exception into what the composer shows and does next. Each function rethrows the
 * exception pointer it is given and picks its answer by the type caught, so the pointer has to
 * hold an exception: rethrowing a null one is undefined. sendFailure() settles the cases with a
 * phase of their own first and leaves the wording of the rest to userMessage().
 */
#include "VexlorOS/sessions/ComposerErrorText.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/DecodeError.h"
#include "VexlorOS/sessions/StartComposerError.h"

using namespace Qt::StringLiterals;

namespace vexlor {

std::optional<QString> ComposerErrorText::additionalPropertyName(const std::optional<JSONObject> &details)
{
    if (!details || details->empty())
        return std::nullopt;
    const auto errors = details->find(u"errors"_s);
    if (errors == details->end() || !errors->second.asArray())
        return std::nullopt;
    // Elements without a usable property name are passed over rather than ending the search: with
    // an empty object first and one naming "colour" second, the result is "colour".
    for (const JSONValue &element : *errors->second.asArray()) {
        const JSONObject *object = element.asObject();
        if (!object || object->empty())
            continue;
        const auto params = object->find(u"params"_s);
        if (params == object->end() || !params->second.asObject() || params->second.asObject()->empty())
            continue;
        const JSONObject &paramsObject = *params->second.asObject();
        const auto property = paramsObject.find(u"additionalProperty"_s);
        if (property == paramsObject.end() || !property->second.asString() || property->second.asString()->isEmpty())
            continue;
        return *property->second.asString();
    }
    return std::nullopt;
}

QString ComposerErrorText::userMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VexlorAPIError &apiError) {
        // A rejected field the message does not name yet is named after it, so the user sees
        // which part of the request the service refused.
        const auto name = additionalPropertyName(apiError.details);
        // With the name "colour", "Unknown field" becomes "Unknown field [colour]", while "Unknown
        // field (colour)" is returned as it is.
        if (name && !apiError.message.contains(u"("_s + *name + u")"_s) &&
            !apiError.message.contains(u"["_s + *name + u"]"_s))
            return apiError.message + u" ["_s + *name + u"]"_s;
        return apiError.message;
    } catch (const StartComposerError &startError) {
        return startError.text();
    } catch (const NetworkError &networkError) {
        return networkError.description;
    } catch (const DecodeError &decodeError) {
        return decodeError.description();
    } catch (const std::exception &other) {
        // The general handler stands after the specific ones because handlers are tried in order,
        // and it would take any type derived from std::exception before its own handler was
        // reached.
        return QString::fromUtf8(other.what());
    } catch (...) {
        return u"Something went wrong."_s;
    }
}

ComposerSendFailure ComposerErrorText::sendFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VexlorAPIError &apiError) {
        if (apiError.status == 503)
            return {ComposerUIPhase::offline(), textOffline};
    } catch (const StartComposerError &startError) {
        if (startError.kind == StartComposerError::Kind::needsLocalSetup)
            return {ComposerUIPhase::idle(), startError.text(), true};
    } catch (...) {
    }
    // Reached also by a control-plane error other than 503 and by a start error of another kind,
    // since their handlers above end without returning.
    const QString text = userMessage(error);
    return {ComposerUIPhase::retryableError(text), text};
}

bool ComposerErrorText::isKeyReuseRefusal(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VexlorAPIError &apiError) {
        // The service's own code for it is not one the client knows, so the status and the
        // message are all there is to go by.
        return apiError.status == 409 && apiError.message.contains(u"idempotency"_s, Qt::CaseInsensitive);
    } catch (...) {
        return false;
    }
}

bool ComposerErrorText::mayHaveBeenCarriedOut(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VexlorAPIError &apiError) {
        // Both ends of the range count as refusals: 400 and 499 give false, 399 and 500 give true.
        return apiError.status < 400 || apiError.status > 499;
    } catch (...) {
        return true;
    }
}

} // namespace vexlor
