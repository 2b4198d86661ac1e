/*
 * Checks which model ComposerModelMenu shows and when a choice made before the session exists must
 * be applied to it. A choice stays pending until startSwitchDone, and startSwitchFor compares it
 * with the model the new session came with. Both tests pass a null pointer to the constructor and
 * load no models.
 */
#include "VexlorOS/sessions/ComposerModelMenu.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

// A start-mode choice is shown at once and waits for the new session, which is switched to it
// only when it came with another model.
TEST(ComposerModelMenuTest, ModelChosenBeforeStartIsSwitchedToOnlyWhenTheSessionHasAnother)
{
    struct Case {
        const char *name;
        ModelRef sessionModel;
        bool switches;
    };
    const ModelRef chosen{u"m2"_s, u"vexlor"_s, u"fast"_s};
    // Model id and provider decide, the variant does not: "m2" from vexlor without "fast" needs no
    // switch, while "m2" from another provider does.
    const Case cases[] = {
        {"same model and variant", chosen, false},
        {"same model, other variant", {u"m2"_s, u"vexlor"_s, std::nullopt}, false},
        {"other model", {u"m1"_s, u"vexlor"_s, u"fast"_s}, true},
        {"same id from another provider", {u"m2"_s, u"other"_s, u"fast"_s}, true},
    };
    for (const Case &c : cases) {
        ComposerModelMenu menu(nullptr);
        EXPECT_FALSE(menu.startSwitchFor(c.sessionModel)) << c.name << ": nothing chosen";
        menu.chooseBeforeStart(chosen, u"M2"_s);
        EXPECT_EQ(menu.currentModel(), chosen) << c.name;
        EXPECT_EQ(menu.currentModelDisplayName(), u"M2"_s) << c.name;
        EXPECT_EQ(menu.pendingStartModel(), chosen) << c.name;
        // A switch asks for the whole choice, including its variant "fast".
        const std::optional<ModelRef> expected = c.switches ? std::optional<ModelRef>(chosen) : std::nullopt;
        EXPECT_EQ(menu.startSwitchFor(c.sessionModel), expected) << c.name;
        menu.startSwitchDone();
        EXPECT_FALSE(menu.pendingStartModel()) << c.name;
        EXPECT_FALSE(menu.startSwitchFor(c.sessionModel)) << c.name << ": switched already";
        // Finishing the switch clears only the pending choice; the model shown stays.
        EXPECT_EQ(menu.currentModel(), chosen) << c.name;
    }
}

TEST(ComposerModelMenuTest, SessionModelIsNamedByItsIdUntilTheMenuNamesIt)
{
    ComposerModelMenu menu(nullptr);
    int nameChanges = 0;
    QObject::connect(&menu, &ComposerModelMenu::currentModelDisplayNameChanged, [&nameChanges] { ++nameChanges; });
    menu.showSessionModel(ModelRef{u"m7"_s, u"vexlor"_s, std::nullopt});
    EXPECT_EQ(menu.currentModel(), (ModelRef{u"m7"_s, u"vexlor"_s, std::nullopt}));
    // With no menu entry to supply a name, the id "m7" is shown, and that counts as one name
    // change.
    EXPECT_EQ(menu.currentModelDisplayName(), u"m7"_s);
    EXPECT_EQ(nameChanges, 1);
    EXPECT_FALSE(menu.currentModelSupportsVision()) << "an unloaded menu knows nothing of images";
}

} // namespace
