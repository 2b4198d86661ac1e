/*
 * Checks the records for models, indexing progress, context usage, subagents and the model
 * catalog. Broken bodies must fail at a named path and good ones must write back in the expected
 * form, both through tables run by shared helpers. Many rows guard spellings that are easy to
 * confuse, such as `modelID` against `modelId`, or two enumerations that write nearly the same
 * words. The last test checks that text is kept as it came, that numbers read as expected and that
 * an empty list is not an absent one.
 */
#include "RecordTestSupport.h"

#include "VexlorOS/model/ContextTypes.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// Members each subagent body needs, apart from `lifecycleStatus` and `mode`, which the rows supply
// because several of them test those two. Like the macro below it has no braces, so it can be
// joined with more members.
#define SUBAGENT_HEAD                                                                                                  \
    R"("createdAt":"t","generation":1,"id":"s","parentSessionId":"p","updatedAt":"t","workspaceId":"w")"
// The `model` member of a usage body; the row without a model leaves it out.
#define USAGE_MODEL R"("model":{"modelID":"m","providerID":"p"})"

TEST(ContextTypes, BodiesThatFail)
{
    // `mode` is written `read_only` and `capabilityMode` is written `read-only`, so each is tried
    // with the other's spelling and must fail. `context` may be missing, as the first subagent of
    // the list row shows by decoding, yet a usage that is present and incomplete fails the whole
    // subagent at `context.updatedAt`. Lists work the same way: one bad entry fails the page and
    // the path gives its index, so the second subagent is `data[1]`.
    const FailureCase cases[] = {
        VEXLOR_FAILS(ModelRef, "modelId with a lower-case d", R"({"modelId":"m","providerID":"p"})", "modelID"),
        VEXLOR_FAILS(ModelRef, "providerId with a lower-case d", R"({"modelID":"m","providerId":"p"})", "providerID"),
        VEXLOR_FAILS(IndexingEngineProgress, "processed with a fraction", R"({"state":"indexing","processed":4.5})",
                     "processed"),
        VEXLOR_FAILS(IndexingEngineProgress, "percent as text", R"({"state":"indexing","percent":"42"})", "percent"),
        VEXLOR_FAILS(IndexingProgress, "engine without state", R"({"trabex":{"percent":3}})", "trabex.state"),
        VEXLOR_FAILS(ContextUsage, "without contextLimit",
                     R"({)" USAGE_MODEL R"(,"promptContextTokens":1,"reservedOutputTokens":1,"updatedAt":"t"})",
                     "contextLimit"),
        VEXLOR_FAILS(ContextUsage, "without model",
                     R"({"contextLimit":1,"promptContextTokens":1,"reservedOutputTokens":1,"updatedAt":"t"})", "model"),
        VEXLOR_FAILS(Subagent, "usage without updatedAt fails the subagent",
                     R"({)" SUBAGENT_HEAD R"(,"lifecycleStatus":"running","mode":"writing","context":{)" USAGE_MODEL
                     R"(,"contextLimit":1,"promptContextTokens":1,"reservedOutputTokens":1}})",
                     "context.updatedAt"),
        VEXLOR_FAILS(Subagent, "mode spelled as the capability mode",
                     R"({)" SUBAGENT_HEAD R"(,"lifecycleStatus":"running","mode":"read-only"})", "mode"),
        VEXLOR_FAILS(Subagent, "capability mode spelled as the mode",
                     R"({)" SUBAGENT_HEAD
                     R"(,"lifecycleStatus":"running","mode":"read_only","capabilityMode":"read_only"})",
                     "capabilityMode"),
        VEXLOR_FAILS(Subagent, "parent lifecycle value",
                     R"({)" SUBAGENT_HEAD R"(,"lifecycleStatus":"idle","mode":"writing"})", "lifecycleStatus"),
        VEXLOR_FAILS(SubagentList, "unknown sync status in one subagent fails the page",
                     R"({"cursor":{},"data":[{)" SUBAGENT_HEAD
                     R"(,"lifecycleStatus":"queued","mode":"writing"},{)" SUBAGENT_HEAD
                     R"(,"lifecycleStatus":"queued","mode":"writing","syncStatus":"done"}]})",
                     "data[1].syncStatus"),
        VEXLOR_FAILS(CatalogList, "entry without selectable fails the catalog",
                     R"({"data":[{"available":true,"displayName":"A","modelID":"a","providerID":"p"}]})",
                     "data[0].selectable"),
        VEXLOR_FAILS(
            CatalogEntry, "variant that is not an object",
            R"({"available":true,"displayName":"A","modelID":"a","providerID":"p","selectable":true,"variants":["low"]})",
            "variants[0]"),
        VEXLOR_FAILS(ModelKeyValidateResponse, "valid as text", R"({"valid":"true"})", "valid"),
        VEXLOR_FAILS(ModelKeyValidateRequest, "key as a number", R"({"apiKey":12})", "apiKey"),
    };
    expectFailures(cases);
}

TEST(ContextTypes, BodiesThatDecode)
{
    // The written form is normalised: a null `variant` or engine is left out, and a percent read
    // as 42 is written 42.0 because the field is a floating one. An empty `variants` list stays,
    // since it says something other than no list.
    const ReadCase cases[] = {
        VEXLOR_READS(ModelRef, "without variant", R"({"modelID":"m","providerID":"p","variant":null})",
                     R"({"modelID":"m","providerID":"p"})"),
        VEXLOR_READS(IndexingProgress, "only the memory engine", R"({"mnemra":{"state":"ready"},"trabex":null})",
                     R"({"mnemra":{"state":"ready"}})"),
        VEXLOR_READS(IndexingEngineProgress, "integral percent", R"({"state":"s","percent":42})",
                     R"({"state":"s","percent":42.0})"),
        VEXLOR_READS(SubagentLaunchRequest, "only mode and prompt", R"({"mode":"writing","prompt":"Go"})",
                     R"({"mode":"writing","prompt":"Go"})"),
        VEXLOR_READS(
            CatalogEntry, "empty variants are kept",
            R"({"available":true,"displayName":"A","modelID":"a","providerID":"p","selectable":false,"variants":[]})",
            R"({"available":true,"displayName":"A","modelID":"a","providerID":"p","selectable":false,"variants":[]})"),
    };
    expectReads(cases);
}

TEST(ContextTypes, ValuesKeepTheirExactForm)
{
    // The phase and the time are held as text. Capitals and the `.000` milliseconds must survive,
    // which would be lost if the value were lowered or parsed and formatted again.
    const auto usage = decodeJSON<ContextUsage>(QByteArrayView(
        R"({"compactionPhase":"IN_PROGRESS",)" USAGE_MODEL
        R"(,"contextLimit":1,"promptContextTokens":1,"reservedOutputTokens":1,"updatedAt":"2026-07-11T13:00:00.000Z"})"));
    EXPECT_EQ(usage.compactionPhase, u"IN_PROGRESS"_s);
    EXPECT_EQ(usage.updatedAt, u"2026-07-11T13:00:00.000Z"_s);

    EXPECT_EQ(decodeJSON<IndexingEngineProgress>(QByteArrayView(R"({"state":"s","percent":42})")).percent, 42.0);

    // Sets both modes in one request, so the bytes show the two spellings side by side: a hyphen
    // in `read-write`, an underscore in `read_only`. Swapping the two tables of words would show
    // here.
    const SubagentLaunchRequest launch{
        .capabilityMode = SubagentCapabilityMode::readWrite, .mode = SubagentMode::readOnly, .prompt = u"Survey"_s};
    EXPECT_EQ(encodeJSON(launch),
              QByteArray(R"({"capabilityMode":"read-write","mode":"read_only","prompt":"Survey"})"));

    const char *entry = R"({"available":true,"displayName":"A","modelID":"a","providerID":"p","selectable":true})";
    auto withoutVariants = decodeJSON<CatalogEntry>(QByteArrayView(entry));
    // Copied first, so that the two entries differ only in the list set below.
    auto withEmpty = withoutVariants;
    // Sets the optional to hold a list of no elements, which equality must tell from an optional
    // that holds nothing.
    withEmpty.variants = std::vector<JSONObject>{};
    EXPECT_NE(withoutVariants, withEmpty);
}

} // namespace
