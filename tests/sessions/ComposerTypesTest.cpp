/*
 * Pins the rules a message composer follows: which primary action it offers, when an edit counts
 * as pressing Return, how a catalog entry turns into a model option, and what a generated id looks
 * like. Most tests walk a table of inputs and call one static function per row, with the row's
 * name or input printed on failure. Two local helpers build the JSON objects and catalog entries
 * that the option tests need. No state passes from one test to the next, so rows and tests can be
 * reordered or added freely.
 */
#include "VexlorOS/sessions/ComposerTypes.h"

#include "tests/sessions/ComposerTestSupport.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace composer_types_test {
using Action = ComposerPrimaryAction;
using Gate = ConversationInteractionGate;

namespace {

// The literal must hold a JSON object, because the result of asObject() is dereferenced without a
// check. Returning by value keeps the object usable after the temporary decoded value is gone.
JSONObject object(const char *json)
{
    return *decodeJSONValue(QByteArrayView(json)).asObject();
}

// The entry is available in every case, so a test that passes false for selectable shows that this
// flag alone withholds the option.
CatalogEntry entry(std::optional<JSONObject> capabilities = std::nullopt, bool selectable = true)
{
    CatalogEntry out;
    out.available = true;
    out.selectable = selectable;
    out.providerID = u"vexlor"_s;
    out.modelID = u"m9"_s;
    out.displayName = u"M9"_s;
    out.capabilities = std::move(capabilities);
    return out;
}

TEST(ComposerTypes, DeliveryRawValuesAreExact)
{
    EXPECT_EQ(fromRaw<ComposerDeliveryMode>(u"steer"_s), ComposerDeliveryMode::steer);
    EXPECT_EQ(fromRaw<ComposerDeliveryMode>(u"queue"_s), ComposerDeliveryMode::queue);
    // Matching is case-sensitive, and an empty text names no mode instead of falling back to a
    // default.
    for (const QString &text : {u"Steer"_s, u"Queue"_s, QString()})
        EXPECT_FALSE(fromRaw<ComposerDeliveryMode>(text)) << text.toStdString();
}

TEST(ComposerTypes, PrimaryActionRule)
{
    struct Case {
        const char *name;
        QString draft;
        std::optional<SessionStatusPresentation> status;
        ComposerUIPhase phase;
        Gate gate;
        Action expected;
    };
    const SessionStatusPresentation idle(VexlorStatusKind::idle, u"Idle"_s);
    // Rows that meet two conditions at once fix which one wins. A blank draft under a running
    // status gives stop, but the same pair while admitting gives disabled, so the phase is
    // decisive there. A draft of only spaces and line breaks counts as blank, while "hi" under a
    // running status gives send, not stop.
    const Case cases[] = {
        {"blank draft, interruptible", u"  \n"_s, runningStatus(), ComposerUIPhase::idle(), Gate::open, Action::stop},
        {"blank draft, no status", u"  \n"_s, std::nullopt, ComposerUIPhase::idle(), Gate::open, Action::disabled},
        {"blank draft, idle status", QString(), idle, ComposerUIPhase::idle(), Gate::open, Action::disabled},
        {"blank draft while admitting", QString(), runningStatus(), ComposerUIPhase::admitting(), Gate::open,
         Action::disabled},
        {"terminal status", u"hi"_s, terminalStatus(), ComposerUIPhase::idle(), Gate::open, Action::disabled},
        {"awaiting a secret", u"hi"_s, idle, ComposerUIPhase::idle(), Gate::awaitingSecret, Action::disabled},
        {"awaiting a question", u"hi"_s, std::nullopt, ComposerUIPhase::idle(), Gate::awaitingQuestion,
         Action::disabled},
        {"interrupting", u"hi"_s, std::nullopt, ComposerUIPhase::interrupting(), Gate::open, Action::disabled},
        {"admitting", u"hi"_s, std::nullopt, ComposerUIPhase::admitting(), Gate::open, Action::disabled},
        {"offline retries", u"hi"_s, std::nullopt, ComposerUIPhase::offline(), Gate::open, Action::send},
        {"failed retries", u"hi"_s, idle, ComposerUIPhase::retryableError(u"x"_s), Gate::open, Action::send},
        {"draft while running", u"hi"_s, runningStatus(), ComposerUIPhase::idle(), Gate::open, Action::send},
        {"terminal beats the gate", u"hi"_s, terminalStatus(), ComposerUIPhase::idle(), Gate::awaitingQuestion,
         Action::disabled},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ComposerActionPolicy::primaryAction(c.draft, c.status, c.phase, c.gate), c.expected) << c.name;
}

TEST(ComposerTypes, ReturnKeyRule)
{
    struct Case {
        QString previous;
        QString current;
        bool expected;
    };
    // An edit is a submit only if the new text is the old text plus exactly one line break at its
    // end, and the old text isn't blank. "hi" to "hi\n" passes; "hi\n\n" adds two characters,
    // "hel\nlo" breaks in the middle, and "ho\n" also changes a letter.
    const Case cases[] = {
        {u"hi"_s, u"hi\n"_s, true},
        {u"hi"_s, u"hi\n\n"_s, false},
        {QString(), u"\n"_s, false},
        {u"  "_s, u"  \n"_s, false},
        {u"hello"_s, u"hel\nlo"_s, false},
        {u"hi\n"_s, u"hi\n\n"_s, true}, // a previous line break is text like any other
        {u"hi"_s, u"ho\n"_s, false},
        {u"hi"_s, u"hi "_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ComposerDraftEdit::isReturnSubmit(c.previous, c.current), c.expected)
            << c.previous.toStdString() << " -> " << c.current.toStdString();
}

TEST(ComposerTypes, VisionCapability)
{
    struct Case {
        const char *capabilities; // nullptr: absent
        bool expected;
    };
    // A boolean "vision" settles the matter, so false wins over a true "image". Any other type is
    // ignored and "image" decides: "yes" with a true image gives true, while 1 with no image gives
    // false.
    const Case cases[] = {
        {R"({"vision": false, "image": true})", false},
        {R"({"vision": "yes", "image": true})", true},
        {R"({"image": true})", true},
        {R"({"vision": 1})", false},
        {R"({"vision": true})", true},
        {R"({"image": false, "tools": true})", false},
        {R"({})", false},
        {nullptr, false},
    };
    for (const Case &c : cases) {
        // A null pointer becomes an absent optional, which keeps "no capabilities" apart from the
        // empty object in the row before it.
        const auto capabilities = c.capabilities ? std::optional(object(c.capabilities)) : std::nullopt;
        EXPECT_EQ(ComposerModelOption::entrySupportsVision(entry(capabilities)), c.expected)
            << (c.capabilities ? c.capabilities : "absent");
    }
}

TEST(ComposerTypes, CatalogEntryBecomesOption)
{
    CatalogEntry source = entry(object(R"({"vision": true})"));
    // Each variant gives its string "id", or else its string "variant". The third names neither
    // and is dropped; the fourth has a numeric id, so "wide" is taken. Four variants therefore
    // leave three names, in their original order.
    source.variants = std::vector<JSONObject>{object(R"({"id": "fast"})"), object(R"({"variant": "deep"})"),
                                              object(R"({"name": "x"})"), object(R"({"id": 3, "variant": "wide"})")};
    const auto option = ComposerModelOption::fromEntry(source);
    ASSERT_TRUE(option);
    EXPECT_EQ(option->providerID, u"vexlor"_s);
    EXPECT_EQ(option->modelID, u"m9"_s);
    EXPECT_EQ(option->displayName, u"M9"_s);
    EXPECT_TRUE(option->supportsVision);
    EXPECT_FALSE(option->deprecated);
    EXPECT_EQ(option->variants, (std::vector<QString>{u"fast"_s, u"deep"_s, u"wide"_s}));
    EXPECT_EQ(option->id(), u"vexlor:m9"_s);

    // A deprecated entry still yields an option; the flag is only carried over, and both values
    // are tried on the same source.
    source.deprecated = true;
    EXPECT_TRUE(ComposerModelOption::fromEntry(source)->deprecated);
    source.deprecated = false;
    EXPECT_FALSE(ComposerModelOption::fromEntry(source)->deprecated);

    // Not selectable means no option, even when the model is available.
    EXPECT_FALSE(ComposerModelOption::fromEntry(entry(std::nullopt, false)));

    // The id is built from provider and model alone, so options that differ in variants share an
    // id while comparing unequal. Code that needs to notice changed variants must compare the
    // options, not their ids.
    ComposerModelOption other = *option;
    other.variants = {u"fast"_s};
    EXPECT_EQ(other.id(), option->id());
    EXPECT_NE(other, *option);
}

TEST(ComposerTypes, FixtureCatalogGivesThreeOptions)
{
    std::vector<QString> ids;
    std::vector<bool> vision;
    // Entries that give no option are skipped. Both lists grow together, so position 1 in each
    // describes the same option, m2, the one with vision.
    for (const CatalogEntry &e : FakeComposerFixtures::catalog())
        if (auto option = ComposerModelOption::fromEntry(e)) {
            ids.push_back(option->id());
            vision.push_back(option->supportsVision);
        }
    EXPECT_EQ(ids, (std::vector<QString>{u"vexlor:m1"_s, u"vexlor:m2"_s, u"vexlor:forge"_s}));
    EXPECT_EQ(vision, (std::vector<bool>{false, true, false}));
}

TEST(ComposerTypes, UUIDTextIsUpperCaseAndFresh)
{
    // 36 characters are the 32 hex digits and four hyphens of a UUID's text form. Comparing with
    // toUpper() rejects lower-case hex digits, and the second call shows that the text isn't a
    // constant.
    const QString a = composerUUIDText();
    EXPECT_EQ(a.size(), 36);
    EXPECT_EQ(a, a.toUpper());
    EXPECT_NE(a, composerUUIDText());
}

} // namespace

} // namespace composer_types_test
