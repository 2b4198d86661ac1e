#include "VexlorOS/sessions/ComposerDraft.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

// What one step does to a draft "hello" that has been sent once (and so holds its key).
TEST(ComposerDraftTest, WhichStepsMakeANewDraft)
{
    struct Case {
        const char *name;
        std::function<void(ComposerDraft &, const QString &sentIdentity)> step;
        QString text;
        bool sameDraft;
        int textSignals;
    };
    const Case cases[] = {
        {"the same text again", [](ComposerDraft &d, const QString &) { d.edit(u"hello"_s); }, u"hello"_s, true, 0},
        {"a changed text", [](ComposerDraft &d, const QString &) { d.edit(u"hello!"_s); }, u"hello!"_s, false, 1},
        {"admitted as sent", [](ComposerDraft &d, const QString &sent) { d.admitted(sent); }, QString(), false, 1},
        {"admitted after more typing",
         [](ComposerDraft &d, const QString &sent) {
             d.edit(u"hello, more"_s);
             d.admitted(sent);
         },
         u"hello, more"_s, false, 1},
        {"cleared", [](ComposerDraft &d, const QString &) { d.clear(); }, QString(), false, 1},
    };
    for (const Case &c : cases) {
        ComposerDraft draft;
        draft.edit(u"hello"_s);
        const QString identity = draft.identity();
        const QString key = draft.admissionKeyFor(u"s1"_s);
        int textSignals = 0;
        QObject::connect(&draft, &ComposerDraft::textChanged, [&textSignals] { ++textSignals; });

        c.step(draft, identity);
        EXPECT_EQ(draft.text(), c.text) << c.name;
        EXPECT_EQ(textSignals, c.textSignals) << c.name;
        EXPECT_EQ(draft.identity() == identity, c.sameDraft) << c.name;
        EXPECT_EQ(draft.admissionKey() == key, c.sameDraft) << c.name;
        // Whatever the draft holds now is sent under its own key, never under the sent one's.
        EXPECT_EQ(draft.admissionKeyFor(u"s1"_s) == key, c.sameDraft) << c.name;
    }
}

TEST(ComposerDraftTest, KeysFollowTheIdentityAndARetryRepeatsThem)
{
    ComposerDraft draft;
    EXPECT_EQ(draft.identity().size(), 36);
    EXPECT_FALSE(draft.admissionKey());
    const QString identity = draft.identity();
    EXPECT_EQ(draft.creationKey(), u"composer-create-"_s + identity);
    EXPECT_EQ(draft.redirectKey(u"s1"_s), u"composer-redirect-s1-"_s + identity);

    const QString key = draft.admissionKeyFor(u"s1"_s);
    EXPECT_EQ(key, u"composer-admit-s1-"_s + identity);
    EXPECT_EQ(draft.admissionKey(), key);
    // A retry asks again and gets the same key, which the service recognises as the same prompt.
    EXPECT_EQ(draft.admissionKeyFor(u"s1"_s), key);

    draft.edit(u"changed"_s);
    EXPECT_NE(draft.identity(), identity);
    EXPECT_NE(draft.creationKey(), u"composer-create-"_s + identity);
    EXPECT_EQ(draft.admissionKeyFor(u"s1"_s), u"composer-admit-s1-"_s + draft.identity());
}

} // namespace
