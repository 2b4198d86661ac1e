#include "VexlorOS/client/RetriedRequestKey.h"
#include "VexlorOS/client/VexlorAPIError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace vexlor;

// A create sent again: the same key only for the unchanged form whose request may have been
// stored without its answer reaching the app.
TEST(RetriedRequestKey, TheUnchangedFormRepeatsItsKeyUntilItsRequestIsAnswered)
{
    struct Case {
        const char *name;
        std::exception_ptr firstOutcome; // none: it succeeded
        QByteArray second;
        bool sameKey;
    };
    const auto failure = [](auto error) { return std::make_exception_ptr(error); };
    const std::vector<Case> cases = {
        {"connection closed, unchanged", failure(NetworkError(QNetworkReply::RemoteHostClosedError, u"closed"_s)),
         "Proj", true},
        {"timed out, unchanged", failure(NetworkError(QNetworkReply::TimeoutError, u"slow"_s)), "Proj", true},
        {"server error, unchanged", failure(VexlorAPIError(u"internal"_s, u"boom"_s, 500)), "Proj", true},
        {"in conflict, unchanged", failure(VexlorAPIError(u"conflict"_s, u"busy"_s, 409)), "Proj", true},
        {"connection closed, changed", failure(NetworkError(QNetworkReply::RemoteHostClosedError, u"closed"_s)),
         "Proj 2", false},
        {"refused, unchanged", failure(VexlorAPIError(u"invalid_request"_s, u"no"_s, 400)), "Proj", false},
        {"created, unchanged", nullptr, "Proj", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RetriedRequestKey keys;
        const QString first = keys.keyFor(u"ws-create-"_s, "Proj");
        EXPECT_TRUE(first.startsWith(u"ws-create-"_s));
        EXPECT_EQ(first.size(), 10 + 36);
        keys.settle(first, c.firstOutcome);
        const QString second = keys.keyFor(u"ws-create-"_s, c.second);
        EXPECT_EQ(second == first, c.sameKey);
    }

    // Back to the first form after a changed one went out unanswered: the key of the last request.
    const auto closed = failure(NetworkError(QNetworkReply::RemoteHostClosedError, u"closed"_s));
    RetriedRequestKey keys;
    const QString one = keys.keyFor(u"k-"_s, "one");
    const QString two = keys.keyFor(u"k-"_s, "two");
    EXPECT_NE(one, two);
    keys.settle(two, closed);
    EXPECT_EQ(keys.keyFor(u"k-"_s, "two"), two);
    keys.settle(two, closed);
    // An answer for a key no longer in use changes nothing.
    keys.settle(one, nullptr);
    EXPECT_EQ(keys.keyFor(u"k-"_s, "two"), two);
    // The same content for another target (another automation's copy) is another request.
    const QString otherTarget = keys.keyFor(u"j-"_s, "two");
    EXPECT_NE(otherTarget, two);
    EXPECT_TRUE(otherTarget.startsWith(u"j-"_s));
}

// A second press while the first request is still on its way asks for a second thing ("Run now"
// twice is two runs): only an attempt that ended without an answer is repeated under its key.
TEST(RetriedRequestKey, ARequestStillOnItsWayLendsItsKeyToNoOther)
{
    const auto closed = std::make_exception_ptr(NetworkError(QNetworkReply::RemoteHostClosedError, u"closed"_s));
    RetriedRequestKey keys;
    const QString first = keys.keyFor(u"auto-run-a1-"_s, {});
    const QString second = keys.keyFor(u"auto-run-a1-"_s, {});
    EXPECT_NE(second, first) << "an overlapping press went out under the key of the one in flight";

    // The first ends without an answer while the second is still out: a retry repeats the first,
    // and a press during that retry is again a request of its own.
    keys.settle(first, closed);
    const QString retry = keys.keyFor(u"auto-run-a1-"_s, {});
    EXPECT_EQ(retry, first);
    const QString third = keys.keyFor(u"auto-run-a1-"_s, {});
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);

    // Answered, they lend their keys to nothing.
    keys.settle(retry, nullptr);
    keys.settle(second, nullptr);
    keys.settle(third, nullptr);
    const QString fourth = keys.keyFor(u"auto-run-a1-"_s, {});
    EXPECT_TRUE(fourth != first && fourth != second && fourth != third);
}
