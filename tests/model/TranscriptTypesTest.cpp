/*
 * Checks how transcript items, their pages and the records for questions, secrets and suggestions
 * are read from JSON and written back. Tables cover the bodies that must fail, with the path of
 * the error, and those that decode, with the JSON expected afterwards. The other tests compare
 * decoded records directly, look at the exact bytes of an answer, and build a page of a hundred
 * items to show that a single bad one fails it.
 */
#include "RecordTestSupport.h"

#include "VexlorOS/model/TranscriptTypes.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// Values are not converted to fit: "3" is no generation, 12 is no text and "false" is no flag.
// Keys match by exact case, so "providerId" leaves providerID missing.
TEST(TranscriptTypes, BodiesThatFail)
{
    // The path leads to the innermost value at fault, even when it is absent from the body: the
    // second option lacks its label, so the error is at "options[1].label" and not at "options".
    const FailureCase cases[] = {
        VEXLOR_FAILS(TranscriptItem, "type outside the list", R"({"createdAt":"t","id":"i","type":"user-prompt"})",
                     "type"),
        VEXLOR_FAILS(TranscriptItem, "event name as item type",
                     R"({"createdAt":"t","id":"i","type":"indexing.progress"})", "type"),
        VEXLOR_FAILS(TranscriptItem, "without createdAt", R"({"id":"i","type":"user_prompt"})", "createdAt"),
        VEXLOR_FAILS(TranscriptItem, "without id", R"({"createdAt":"t","type":"user_prompt"})", "id"),
        VEXLOR_FAILS(TranscriptItem, "without type", R"({"createdAt":"t","id":"i"})", "type"),
        VEXLOR_FAILS(TranscriptItem, "meta that is not an object",
                     R"({"createdAt":"t","id":"i","type":"user_prompt","meta":"x"})", "meta"),
        VEXLOR_FAILS(TranscriptItem, "generation as text",
                     R"({"createdAt":"t","id":"i","type":"user_prompt","generation":"3"})", "generation"),
        VEXLOR_FAILS(TranscriptItem, "text as a number", R"({"createdAt":"t","id":"i","type":"user_prompt","text":12})",
                     "text"),
        VEXLOR_FAILS(TranscriptItem, "model without providerID",
                     R"({"createdAt":"t","id":"i","type":"user_prompt","model":{"modelID":"m","providerId":"p"}})",
                     "model.providerID"),
        VEXLOR_FAILS(TranscriptPage, "unknown type in a nested item fails the page",
                     R"({"cursor":{},"data":[{"createdAt":"t","id":"a","type":"user_prompt"},)"
                     R"({"createdAt":"t","id":"b","type":"tool_call"}]})",
                     "data[1].type"),
        VEXLOR_FAILS(ClarifyingQuestion, "without options", R"({"prompt":"p","questionId":"q"})", "options"),
        VEXLOR_FAILS(ClarifyingQuestion, "option without label",
                     R"({"options":[{"id":"a","label":"A"},{"id":"b"}],"prompt":"p","questionId":"q"})",
                     "options[1].label"),
        VEXLOR_FAILS(ClarifyingQuestion, "multiSelect as text",
                     R"({"multiSelect":"false","options":[],"prompt":"p","questionId":"q"})", "multiSelect"),
        VEXLOR_FAILS(QuestionAnswerRequest, "option id as a number", R"({"optionIds":[1],"questionId":"q"})",
                     "optionIds[0]"),
        VEXLOR_FAILS(SecretFieldRequest, "secret without key", R"({"fieldId":"f","secrets":[{"name":"Token"}]})",
                     "secrets[0].key"),
        VEXLOR_FAILS(SuggestionPill, "label missing", R"({"id":"p"})", "label"),
    };
    expectFailures(cases);
}

// Null means absent for the typed members, so a null meta, text or action is not written back.
// Inside meta the content is free-form and null is a value like any other, so "x":null and the
// null in the nested list are both kept.
TEST(TranscriptTypes, BodiesThatDecode)
{
    const ReadCase cases[] = {
        VEXLOR_READS(TranscriptItem, "only the required keys", R"({"createdAt":"t","id":"i","type":"status_notice"})",
                     R"({"createdAt":"t","id":"i","type":"status_notice"})"),
        VEXLOR_READS(TranscriptItem, "null meta is absent",
                     R"({"createdAt":"t","id":"i","type":"user_prompt","meta":null,"text":null})",
                     R"({"createdAt":"t","id":"i","type":"user_prompt"})"),
        VEXLOR_READS(
            TranscriptItem, "null inside meta is kept",
            R"({"createdAt":"t","id":"i","type":"plan_projection","meta":{"steps":[{"n":1,"done":null}],"x":null}})",
            R"({"createdAt":"t","id":"i","type":"plan_projection","meta":{"steps":[{"n":1,"done":null}],"x":null}})"),
        VEXLOR_READS(TranscriptItem, "integral generation",
                     R"({"createdAt":"t","id":"i","type":"user_prompt","generation":3})",
                     R"({"createdAt":"t","id":"i","type":"user_prompt","generation":3})"),
        VEXLOR_READS(QuestionAnswerRequest, "free text and no option",
                     R"({"freeText":"neither","optionIds":[],"questionId":"q"})",
                     R"({"freeText":"neither","optionIds":[],"questionId":"q"})"),
        VEXLOR_READS(ClarifyingQuestion, "empty option list", R"({"options":[],"prompt":"p","questionId":"q"})",
                     R"({"options":[],"prompt":"p","questionId":"q"})"),
        VEXLOR_READS(SuggestionPill, "without action", R"({"id":"p","label":"Run tests","action":null})",
                     R"({"id":"p","label":"Run tests"})"),
    };
    // Each body is decoded and written before the comparison, so a member that is read but not
    // written back shows up as a difference.
    expectReads(cases);
}

// Nothing sets optionIds here, yet it goes out as an empty list. An unset optional member, such as
// the action of a pill, would be left out instead.
TEST(TranscriptTypes, AnswerAlwaysWritesItsOptionList)
{
    EXPECT_EQ(encodeJSON(QuestionAnswerRequest{.questionId = u"q_1"_s}),
              QByteArray(R"({"optionIds":[],"questionId":"q_1"})"));
}

TEST(TranscriptTypes, AbsentIsNotFalseAndMetaOrderDoesNotMatter)
{
    const auto absent =
        decodeJSON<ClarifyingQuestion>(QByteArrayView(R"({"options":[],"prompt":"p","questionId":"q"})"));
    const auto falseFlag = decodeJSON<ClarifyingQuestion>(
        QByteArrayView(R"({"multiSelect":false,"options":[],"prompt":"p","questionId":"q"})"));
    // A missing flag stays empty and is not turned into false, so code that wants false as the
    // default has to supply it when reading the member.
    EXPECT_EQ(absent.multiSelect, std::nullopt);
    // The two records therefore differ, and treating them as equal would lose whether the sender
    // gave the flag.
    EXPECT_NE(absent, falseFlag);

    const auto a = decodeJSON<TranscriptItem>(QByteArrayView(
        R"({"createdAt":"t","id":"i","type":"user_prompt","meta":{"messageId":"m","attachmentId":"a"}})"));
    // The same item with its keys in another order, both at the top level and inside meta.
    const auto b = decodeJSON<TranscriptItem>(QByteArrayView(
        R"({"meta":{"attachmentId":"a","messageId":"m"},"type":"user_prompt","id":"i","createdAt":"t"})"));
    EXPECT_EQ(a, b);
}

TEST(TranscriptTypes, OneBadEntryInAHundredFailsThePage)
{
    // The page is put together as text, not encoded from records, because a record could not hold
    // a type outside the enumeration.
    QByteArray json = R"({"cursor":{"next":"n"},"data":[)";
    for (int i = 0; i < 100; ++i) {
        if (i)
            json += ',';
        // The item at index 63 gets a type the enumeration does not know; the other 99 are valid.
        json += R"({"createdAt":"2026-07-11T13:00:00Z","id":"ti_)" + QByteArray::number(i) + R"(","type":")" +
                (i == 63 ? "tool_result" : "assistant_narrative") + R"(","text":"step"})";
    }
    json += "]}";
    // The whole message is compared, so the index, the name of the enumeration and the refused
    // value all have to be right.
    EXPECT_EQ(decodeFailure<TranscriptPage>(QByteArrayView(json)),
              u"data[63].type: unknown TranscriptItemType value \"tool_result\""_s);
    // The bad type occurs once, so this repairs that one item in place. The same body then decodes
    // to all 100 items, which shows that the type alone made the page fail.
    json.replace("tool_result", "thought_label");
    EXPECT_EQ(decodeJSON<TranscriptPage>(QByteArrayView(json)).data.size(), 100u);
}

} // namespace
