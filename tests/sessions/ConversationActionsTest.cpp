/*
 * Checks that failureMessage turns a captured exception into readable text, using the exception's
 * own message where there is one and a fixed sentence otherwise.
 */
#include "VexlorOS/sessions/ConversationActions.h"

#include "VexlorOS/client/VexlorAPIError.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace vexlor;

namespace {

TEST(ConversationActions, AFailureIsAlwaysSaidInWords)
{
    const QString fallback = u"The operation couldn\u2019t be completed."_s;
    struct Case {
        const char *name;
        // An exception_ptr can hold unrelated types, even the int 42, so one table covers them.
        std::exception_ptr error;
        QString expected;
    };
    // A message of spaces counts as missing and gives the fallback, so a blank error is not shown.
    const Case cases[] = {
        {"the server's message", std::make_exception_ptr(VexlorAPIError(u"x"_s, u"Session not found"_s, 404)),
         u"Session not found"_s},
        {"a blank server message", std::make_exception_ptr(VexlorAPIError(u"x"_s, u"  "_s, 500)), fallback},
        {"a network failure",
         std::make_exception_ptr(NetworkError(QNetworkReply::TimeoutError, u"Connection timed out"_s)),
         u"Connection timed out"_s},
        {"any other exception", std::make_exception_ptr(std::runtime_error("disk full")), u"disk full"_s},
        {"not an exception", std::make_exception_ptr(42), fallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConversationActions::failureMessage(c.error), c.expected);
    }
}

} // namespace
