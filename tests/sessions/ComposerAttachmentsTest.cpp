/*
 * Runs ComposerAttachments::unattachedText over a table of cases and compares the footnote it
 * returns for images that were not attached. Each row supplies the vision flag and two lists of
 * file names, and expects one text covering both lists, or none.
 */
#include "VexlorOS/sessions/ComposerAttachments.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

TEST(ComposerAttachmentsTest, UnattachedImagesAreNamedInOneFootnote)
{
    struct Case {
        const char *name;
        bool visionModel;
        QStringList unreadable;
        QStringList tooLarge;
        // An empty optional means that no footnote is shown at all, which is a different result
        // from an empty string.
        std::optional<QString> text;
    };
    // Expected by both rows without a vision model: the refused file names then stay out of the
    // text, so "a.heic" and "c.png" change nothing.
    const QString pickVision = u"Pick a vision model to attach images."_s;
    const Case cases[] = {
        {"everything arrived", true, {}, {}, std::nullopt},
        {"unreadable ones",
         true,
         {u"a.heic"_s, u"b.tiff"_s},
         {},
         u"Couldn't attach \u201Ca.heic\u201D, \u201Cb.tiff\u201D \u2014 not an image this app can read."_s},
        {"too large", true, {}, {u"c.png"_s}, u"Couldn't attach \u201Cc.png\u201D \u2014 larger than 20 MB."_s},
        {"both kinds",
         true,
         {u"a.heic"_s},
         {u"c.png"_s},
         u"Couldn't attach \u201Ca.heic\u201D \u2014 not an image this app can read. "
         u"Couldn't attach \u201Cc.png\u201D \u2014 larger than 20 MB."_s},
        // Without a model that takes images no image could have been attached.
        {"no vision model", false, {u"a.heic"_s}, {u"c.png"_s}, pickVision},
        {"no vision model, nothing refused", false, {}, {}, pickVision},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ComposerAttachments::unattachedText(c.visionModel, c.unreadable, c.tooLarge), c.text) << c.name;
}

} // namespace
