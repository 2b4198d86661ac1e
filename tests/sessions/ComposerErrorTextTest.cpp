/*
 * Checks how an exception is turned into what the composer shows. The first test passes exceptions
 * to userMessage, which yields a single text; the second passes them to sendFailure, which also
 * chooses the phase and says whether a local folder must be set up. Errors travel as
 * std::exception_ptr, so API, network, start and standard exceptions can share one table.
 */
#include "VexlorOS/sessions/ComposerErrorText.h"

#include "VexlorOS/sessions/StartComposerError.h"
#include "tests/sessions/ComposerTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

JSONObject detailsObject(const char *json)
{
    // The result of asObject is dereferenced unchecked, so callers must pass JSON whose top level
    // is an object.
    return *decodeJSONValue(QByteArrayView(json)).asObject();
}

TEST(ComposerErrorTextTest, UserMessages)
{
    struct Case {
        const char *name;
        std::exception_ptr error;
        QString expected;
    };
    // Code and status are the same for these rows, so only the message and the details can account
    // for a different text.
    const auto withDetails = [](const QString &message, const char *details) {
        return std::make_exception_ptr(
            VexlorAPIError(u"invalid_request"_s, message, 400, std::nullopt, detailsObject(details)));
    };
    // A rejected field's name is appended in brackets, so "Invalid body" with "foo" becomes
    // "Invalid body [foo]", unless the message already has it in parentheses or brackets. The
    // search skips the number, the objects without a name and the empty name, takes "bar" and
    // never gets to "baz". If errors is an object instead of an array, the message stays as it
    // was.
    const Case cases[] = {
        {"extra field named", withDetails(u"Invalid body"_s, R"({"errors":[{"params":{"additionalProperty":"foo"}}]})"),
         u"Invalid body [foo]"_s},
        {"already in parentheses",
         withDetails(u"Invalid body (foo)"_s, R"({"errors":[{"params":{"additionalProperty":"foo"}}]})"),
         u"Invalid body (foo)"_s},
        {"already in brackets",
         withDetails(u"Invalid body [foo]"_s, R"({"errors":[{"params":{"additionalProperty":"foo"}}]})"),
         u"Invalid body [foo]"_s},
        {"first qualifying element",
         withDetails(u"Invalid"_s,
                     R"({"errors":[1, {}, {"params":{}}, {"params":{"additionalProperty":""}},)"
                     R"({"params":{"additionalProperty":"bar"}}, {"params":{"additionalProperty":"baz"}}]})"),
         u"Invalid [bar]"_s},
        {"errors not an array", withDetails(u"Invalid"_s, R"({"errors":{"params":{"additionalProperty":"x"}}})"),
         u"Invalid"_s},
        {"no details", std::make_exception_ptr(apiError(500, u"Boom"_s)), u"Boom"_s},
        {"needs a workspace", std::make_exception_ptr(StartComposerError::needsWorkspace()),
         u"Choose a project to start."_s},
        {"needs a local folder", std::make_exception_ptr(StartComposerError::needsLocalSetup()),
         u"Choose a local folder or attach a GitHub repository for This Computer."_s},
        {"network", std::make_exception_ptr(NetworkError(QNetworkReply::HostNotFoundError, u"Host not found"_s)),
         u"Host not found"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ComposerErrorText::userMessage(c.error), c.expected) << c.name;
    // Absent details and an empty object both give no name instead of an error.
    EXPECT_FALSE(ComposerErrorText::additionalPropertyName(std::nullopt));
    EXPECT_FALSE(ComposerErrorText::additionalPropertyName(JSONObject{}));
}

TEST(ComposerErrorTextTest, SendFailuresAreSortedIntoPhaseAndFootnote)
{
    struct Case {
        const char *name;
        std::exception_ptr error;
        ComposerUIPhase phase;
        QString footnote;
        // True in one row only, where a folder has to be chosen first; the phase there is idle,
        // because simply retrying would not help.
        bool needsLocalSetup;
    };
    const QString offline = u"You're offline. Draft preserved - retry when connected."_s;
    const QString localSetup = u"Choose a local folder or attach a GitHub repository for This Computer."_s;
    // Only the 503 is replaced by the fixed offline text. The 500 and the 409 keep the service's
    // own message and count as retryable, and an exception of no known kind is shown by its what()
    // text, here "disk full".
    const Case cases[] = {
        {"unavailable service", std::make_exception_ptr(apiError(503, u"Service unavailable"_s)),
         ComposerUIPhase::offline(), offline, false},
        {"server error", std::make_exception_ptr(apiError(500, u"Boom"_s)), ComposerUIPhase::retryableError(u"Boom"_s),
         u"Boom"_s, false},
        {"conflict", std::make_exception_ptr(apiError(409, u"Busy"_s)), ComposerUIPhase::retryableError(u"Busy"_s),
         u"Busy"_s, false},
        // Not reaching the host is worded by the network, and can be tried again at once.
        {"host not found", std::make_exception_ptr(NetworkError(QNetworkReply::HostNotFoundError, u"Host not found"_s)),
         ComposerUIPhase::retryableError(u"Host not found"_s), u"Host not found"_s, false},
        {"needs a local folder", std::make_exception_ptr(StartComposerError::needsLocalSetup()),
         ComposerUIPhase::idle(), localSetup, true},
        {"needs a workspace", std::make_exception_ptr(StartComposerError::needsWorkspace()),
         ComposerUIPhase::retryableError(u"Choose a project to start."_s), u"Choose a project to start."_s, false},
        {"anything else", std::make_exception_ptr(std::runtime_error("disk full")),
         ComposerUIPhase::retryableError(u"disk full"_s), u"disk full"_s, false},
    };
    for (const Case &c : cases) {
        const ComposerSendFailure failure = ComposerErrorText::sendFailure(c.error);
        // The three parts are checked separately, so a failing row shows which of them is wrong.
        EXPECT_EQ(failure.phase, c.phase) << c.name;
        EXPECT_EQ(failure.footnote, c.footnote) << c.name;
        EXPECT_EQ(failure.needsLocalSetup, c.needsLocalSetup) << c.name;
    }
}

} // namespace
