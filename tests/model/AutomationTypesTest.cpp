/*
 * Checks the automation records, above all the model binding, whose `kind` decides which other
 * member is needed: `inheritDefault` for inherit, `model` for explicit. Bodies that fail must name
 * the member at fault, through lists and nested records too. Bodies that read are compared with
 * the form written back, which holds only the members of the chosen kind. The later tests build
 * bindings and requests in code and compare them with decoded values or exact JSON bytes, so the
 * two ways of making a record must agree.
 */
#include "RecordTestSupport.h"

#include "VexlorOS/model/AutomationTypes.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// Members shared by the automation bodies, without the outer braces. The compiler joins
// neighbouring string literals, so each use adds its own braces and commas. `timezone` and `model`
// are left out because the rows vary them; putting either in here would break the cases that need
// it missing or wrong.
#define AUTOMATION_BASE                                                                                                \
    R"("createdAt":"t","cron":"0 9 * * 1-5","enabled":true,"id":"a","name":"n","prompt":"p","updatedAt":"t","workspaceId":"w")"
// A whole `model` member that reads well, for rows in which something else must be the cause of
// the failure.
#define INHERIT R"("model":{"kind":"inherit","inheritDefault":true})"
// Members of a run except `status`, which each use must add.
#define RUN_BASE R"("automationId":"a","createdAt":"t","id":"r","updatedAt":"t")"

TEST(AutomationTypes, BindingsThatFail)
{
    // Each body is meant to have a single fault, so that the path can only come from the rule
    // under test. A flag or model that is null counts as missing for the kind that needs it.
    // Member names match by exact case, so `timeZone` leaves `timezone` missing. In the page row
    // the first run is good and the second says `Running`, which differs from a valid status only
    // by its capital, and that alone fails the page at `data[1].status`.
    const FailureCase cases[] = {
        VEXLOR_FAILS(AutomationModelBinding, "inherit without its flag", R"({"kind":"inherit"})", "inheritDefault"),
        VEXLOR_FAILS(AutomationModelBinding, "inherit with a null flag", R"({"kind":"inherit","inheritDefault":null})",
                     "inheritDefault"),
        VEXLOR_FAILS(AutomationModelBinding, "inherit flag as text", R"({"kind":"inherit","inheritDefault":"true"})",
                     "inheritDefault"),
        VEXLOR_FAILS(AutomationModelBinding, "explicit without model", R"({"kind":"explicit"})", "model"),
        VEXLOR_FAILS(AutomationModelBinding, "explicit with a null model", R"({"kind":"explicit","model":null})",
                     "model"),
        VEXLOR_FAILS(AutomationModelBinding, "explicit with a broken model",
                     R"({"kind":"explicit","model":{"modelID":"m"}})", "model.providerID"),
        VEXLOR_FAILS(AutomationModelBinding, "without kind", R"({"model":{"modelID":"m","providerID":"p"}})", "kind"),
        VEXLOR_FAILS(AutomationModelBinding, "null kind", R"({"kind":null,"inheritDefault":true})", "kind"),
        VEXLOR_FAILS(AutomationModelBinding, "kind as a number", R"({"kind":1,"inheritDefault":true})", "kind"),
        VEXLOR_FAILS(Automation, "without timezone", R"({)" AUTOMATION_BASE R"(,)" INHERIT R"(})", "timezone"),
        VEXLOR_FAILS(Automation, "timeZone in camel case",
                     R"({)" AUTOMATION_BASE R"(,"timeZone":"UTC",)" INHERIT R"(})", "timezone"),
        VEXLOR_FAILS(Automation, "binding that is not an object",
                     R"({)" AUTOMATION_BASE R"(,"timezone":"UTC","model":"default"})", "model"),
        VEXLOR_FAILS(AutomationRun, "status outside its list", R"({)" RUN_BASE R"(,"status":"done"})", "status"),
        VEXLOR_FAILS(AutomationRun, "skip reason outside its list",
                     R"({)" RUN_BASE R"(,"status":"skipped","skipReason":"paused"})", "skipReason"),
        VEXLOR_FAILS(AutomationRun, "error code outside its list",
                     R"({)" RUN_BASE R"(,"status":"failed","errorCode":"idempotency_conflict"})", "errorCode"),
        VEXLOR_FAILS(AutomationRunList, "one bad run fails the page",
                     R"({"cursor":{},"data":[{)" RUN_BASE R"(,"status":"running"},{)" RUN_BASE
                     R"(,"status":"Running"}]})",
                     "data[1].status"),
    };
    expectFailures(cases);
}

TEST(AutomationTypes, UnknownKindIsADataCorruptionOfTheKind)
{
    // Near misses of the two valid words: the kind is compared exactly, with no trimming and no
    // folding of case.
    for (const char *kind : {"default", "Explicit", "INHERIT", " inherit", "explicit "}) {
        // The body carries both a good flag and a good model, so whichever kind were wrongly
        // accepted would decode and the test would notice. The array is a named variable because
        // the view below does not own its bytes.
        const QByteArray json =
            R"({"kind":")" + QByteArray(kind) + R"(","inheritDefault":true,"model":{"modelID":"m","providerID":"p"}})";
        EXPECT_EQ(decodeFailure<AutomationModelBinding>(QByteArrayView(json)),
                  u"kind: Unknown AutomationModelBinding kind"_s)
            << kind;
    }
    // The same fault inside a list: the message stays the same and the path grows from `kind` to
    // `data[0].model.kind`.
    const char *page = R"({"cursor":{},"data":[{)" AUTOMATION_BASE R"(,"timezone":"UTC","model":{"kind":"latest"}}]})";
    EXPECT_EQ(decodeFailure<AutomationList>(QByteArrayView(page)),
              u"data[0].model.kind: Unknown AutomationModelBinding kind"_s);
}

TEST(AutomationTypes, BindingCasesAndTheirForm)
{
    // A member that belongs to the other kind is ignored without being checked: the stray model
    // under inherit lacks its `providerID` and still does no harm, and it is gone from the written
    // form. In a patch a null member reads as absent, so `{"model":null}` becomes `{}` and cannot
    // be told from a patch that changes nothing.
    const ReadCase cases[] = {
        VEXLOR_READS(AutomationModelBinding, "inherit false", R"({"kind":"inherit","inheritDefault":false})",
                     R"({"kind":"inherit","inheritDefault":false})"),
        VEXLOR_READS(AutomationModelBinding, "explicit without variant",
                     R"({"kind":"explicit","model":{"modelID":"m","providerID":"p"}})",
                     R"({"kind":"explicit","model":{"modelID":"m","providerID":"p"}})"),
        VEXLOR_READS(AutomationModelBinding, "explicit ignores a stray flag",
                     R"({"kind":"explicit","inheritDefault":true,"model":{"modelID":"m","providerID":"p"}})",
                     R"({"kind":"explicit","model":{"modelID":"m","providerID":"p"}})"),
        VEXLOR_READS(AutomationModelBinding, "inherit ignores a stray model",
                     R"({"kind":"inherit","inheritDefault":true,"model":{"modelID":"m"}})",
                     R"({"kind":"inherit","inheritDefault":true})"),
        VEXLOR_READS(AutomationPatchRequest, "only enabled", R"({"enabled":false})", R"({"enabled":false})"),
        VEXLOR_READS(AutomationPatchRequest, "empty patch", R"({"model":null})", R"({})"),
        VEXLOR_READS(AutomationRun, "null optional enumerations are absent",
                     R"({)" RUN_BASE R"(,"status":"pending","skipReason":null,"errorCode":null})",
                     R"({)" RUN_BASE R"(,"status":"pending"})"),
    };
    expectReads(cases);

    // `variant` is not set, so it stays absent, as in the JSON decoded next.
    const auto model = ModelRef{.modelID = u"m"_s, .providerID = u"p"_s};
    const auto chosen = decodeJSON<AutomationModelBinding>(
        QByteArrayView(R"({"kind":"explicit","model":{"modelID":"m","providerID":"p"}})"));
    // Stops the test here if the kind is wrong, because the next line dereferences the model.
    ASSERT_TRUE(chosen.isExplicit());
    EXPECT_EQ(*chosen.model(), model);
    EXPECT_EQ(chosen.inheritDefault(), std::nullopt);
    // An inherit binding with the flag off holds false, which is not the same as the absent flag
    // of an explicit binding.
    EXPECT_EQ(decodeJSON<AutomationModelBinding>(QByteArrayView(R"({"kind":"inherit","inheritDefault":false})"))
                  .inheritDefault(),
              false);

    EXPECT_NE(AutomationModelBinding::explicitModel(model), AutomationModelBinding::inherit(true));
    EXPECT_NE(AutomationModelBinding::inherit(true), AutomationModelBinding::inherit(false));
    // An empty variant is a value, so it makes a different model from one without a variant.
    EXPECT_NE(
        AutomationModelBinding::explicitModel(model),
        AutomationModelBinding::explicitModel(ModelRef{.modelID = u"m"_s, .providerID = u"p"_s, .variant = u""_s}));
    EXPECT_EQ(AutomationModelBinding::explicitModel(model), chosen);
}

TEST(AutomationTypes, RequestsWriteOnlyWhatTheyCarry)
{
    EXPECT_EQ(encodeJSON(AutomationPatchRequest{}), QByteArray("{}"));
    // False is a value to send; only an unset member is left out. Dropping it would turn a request
    // to disable the automation into an empty patch.
    EXPECT_EQ(encodeJSON(AutomationPatchRequest{.enabled = false}), QByteArray(R"({"enabled":false})"));
    // `inherit()` without an argument means the flag is on, as the expected JSON shows. The
    // comparison is on bytes, so the order of the members counts as well, with `kind` ahead of
    // `inheritDefault`.
    const AutomationCreateRequest create{.cron = u"0 9 * * *"_s,
                                         .model = AutomationModelBinding::inherit(),
                                         .name = u"n"_s,
                                         .prompt = u"p"_s,
                                         .timezone = u"UTC"_s,
                                         .workspaceId = u"w"_s};
    EXPECT_EQ(encodeJSON(create), QByteArray(R"({"cron":"0 9 * * *","model":{"kind":"inherit","inheritDefault":true},)"
                                             R"("name":"n","prompt":"p","timezone":"UTC","workspaceId":"w"})"));
}

} // namespace
