/*
 * Checks that the account records accept and refuse the right JSON bodies. Two tables drive most
 * of it: one pairs a broken body with the path of the member at fault, the other pairs a good body
 * with the JSON expected back from the record. The rows go through the shared helpers of
 * RecordTestSupport.h, so a new case is one more row. The last test decodes directly and compares
 * records, for differences that the tables do not cover.
 */
#include "RecordTestSupport.h"

#include "VexlorOS/model/AccountTypes.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

TEST(AccountTypes, BodiesThatFail)
{
    // The last column is a path: a map key follows a dot (`checks.db`) and a list index counts
    // from zero, so the 2 in `["a",2]` is `features[1]`. The budget rows show that an optional
    // member is still checked when present: a body may leave it out, as the reading table does,
    // but 2.5 or "3" fails the record.
    const FailureCase cases[] = {
        VEXLOR_FAILS(NotificationPreferences, "without masterEnabled",
                     R"({"automationsEnabled":true,"sessionsEnabled":true,"subagentsEnabled":true})", "masterEnabled"),
        VEXLOR_FAILS(NotificationPreferences, "switch as a number",
                     R"({"automationsEnabled":1,"masterEnabled":true,"sessionsEnabled":true,"subagentsEnabled":true})",
                     "automationsEnabled"),
        VEXLOR_FAILS(LiveActivityRegistration, "without expiresAt",
                     R"({"createdAt":"t","deepLink":"d","id":"l","sessionId":"s"})", "expiresAt"),
        VEXLOR_FAILS(DeviceRegistration, "without expiresAt", R"({"createdAt":"t","id":"d","platform":"ios"})",
                     "expiresAt"),
        VEXLOR_FAILS(ReadyStatus, "check that is not an object", R"({"checks":{"db":true},"ready":true})", "checks.db"),
        VEXLOR_FAILS(ReadyStatus, "ready missing", R"({"checks":{}})", "ready"),
        VEXLOR_FAILS(Capabilities, "without features", R"({"version":"7"})", "features"),
        VEXLOR_FAILS(Capabilities, "feature that is not text", R"({"features":["a",2],"version":"7"})", "features[1]"),
        VEXLOR_FAILS(Capabilities, "fractional budget",
                     R"({"features":[],"subagentConcurrencyBudget":2.5,"version":"7"})", "subagentConcurrencyBudget"),
        VEXLOR_FAILS(Capabilities, "budget as text", R"({"features":[],"subagentConcurrencyBudget":"3","version":"7"})",
                     "subagentConcurrencyBudget"),
        VEXLOR_FAILS(HealthStatus, "without version", R"({"status":"ok"})", "version"),
        VEXLOR_FAILS(VexlorOAuthCallbackResponse, "status as a number", R"({"status":200})", "status"),
        VEXLOR_FAILS(VexlorOAuthBeginResponse, "without state", R"({"authorizationUrl":"https://x"})", "state"),
    };
    expectFailures(cases);
}

TEST(AccountTypes, BodiesThatDecode)
{
    // The second body is the form the record takes when written again, so it shows what is
    // dropped: null members and members the record does not have. `expiresAt` may be missing from
    // the live activity request here, although the registration above requires it. An OAuth status
    // is plain text, so an unfamiliar word is kept and does not fail the body.
    const ReadCase cases[] = {
        VEXLOR_READS(VexlorOAuthCallbackResponse, "pending without key", R"({"status":"pending"})",
                     R"({"status":"pending"})"),
        VEXLOR_READS(VexlorOAuthCallbackResponse, "status this app does not know",
                     R"({"status":"mfa_required","apiKey":null})", R"({"status":"mfa_required"})"),
        VEXLOR_READS(
            NotificationPreferences, "every switch off",
            R"({"automationsEnabled":false,"masterEnabled":false,"sessionsEnabled":false,"subagentsEnabled":false})",
            R"({"automationsEnabled":false,"masterEnabled":false,"sessionsEnabled":false,"subagentsEnabled":false})"),
        VEXLOR_READS(DeviceRegisterRequest, "without bundle id",
                     R"({"environment":"production","platform":"ios","token":"ab"})",
                     R"({"environment":"production","platform":"ios","token":"ab"})"),
        VEXLOR_READS(LiveActivityRegisterRequest, "without expiresAt",
                     R"({"activityPushToken":"a","deepLink":"d","sessionId":"s"})",
                     R"({"activityPushToken":"a","deepLink":"d","sessionId":"s"})"),
        VEXLOR_READS(ReadyStatus, "null checks", R"({"checks":null,"ready":true})", R"({"ready":true})"),
        VEXLOR_READS(ReadyStatus, "empty checks are kept", R"({"checks":{},"ready":true})",
                     R"({"checks":{},"ready":true})"),
        VEXLOR_READS(Capabilities, "no features", R"({"features":[],"version":"7"})",
                     R"({"features":[],"version":"7"})"),
        VEXLOR_READS(HealthStatus, "without time", R"({"status":"degraded","version":"1"})",
                     R"({"status":"degraded","version":"1"})"),
        VEXLOR_READS(HealthStatus, "a new member is dropped", R"({"status":"ok","version":"1","region":"eu"})",
                     R"({"status":"ok","version":"1"})"),
    };
    expectReads(cases);
}

TEST(AccountTypes, EmptyChecksDifferFromNone)
{
    // The same body with and without `checks`: an empty map must not collapse into an absent one.
    const auto none = decodeJSON<ReadyStatus>(QByteArrayView(R"({"ready":false})"));
    const auto empty = decodeJSON<ReadyStatus>(QByteArrayView(R"({"checks":{},"ready":false})"));
    EXPECT_NE(none, empty);
    // The two bodies differ in member order at both levels and in 3 against 3.0. Equality must
    // ignore both, since JSON gives member order no meaning and the two numbers have one value.
    const auto a = decodeJSON<ReadyStatus>(QByteArrayView(R"({"checks":{"db":{"ok":true,"ms":3}},"ready":true})"));
    const auto b = decodeJSON<ReadyStatus>(QByteArrayView(R"({"ready":true,"checks":{"db":{"ms":3.0,"ok":true}}})"));
    EXPECT_EQ(a, b);
}

} // namespace
