/*
 * Pins the raw values, labels and allCases order of VexlorStatusKind, and the kind chosen for five
 * list signals. One table drives the first test, so a new kind needs a row at the same position as
 * in allCases.
 */
#include "VexlorOS/model/VexlorStatusKind.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

TEST(VexlorStatusKind, RawValuesAndLabels)
{
    const std::vector<std::tuple<VexlorStatusKind, QString, QString>> table = {
        {VexlorStatusKind::idle, u"idle"_s, u"Idle"_s},
        {VexlorStatusKind::running, u"running"_s, u"Running"_s},
        {VexlorStatusKind::unread, u"unread"_s, u"Unread"_s},
        {VexlorStatusKind::waiting, u"waiting"_s, u"Waiting"_s},
        {VexlorStatusKind::success, u"success"_s, u"Completed"_s},
        {VexlorStatusKind::warning, u"warning"_s, u"Needs decision"_s},
        {VexlorStatusKind::high, u"high"_s, u"High"_s},
        {VexlorStatusKind::danger, u"danger"_s, u"Failed"_s},
        {VexlorStatusKind::compact, u"compact"_s, u"Compacting"_s},
    };
    // A size mismatch ends the test here, because the loop uses one index for both lists.
    ASSERT_EQ(table.size(), allCases<VexlorStatusKind>().size());
    for (size_t i = 0; i < table.size(); ++i) {
        const auto &[kind, raw, text] = table[i];
        EXPECT_EQ(allCases<VexlorStatusKind>()[i], kind);
        EXPECT_EQ(toRaw(kind), raw);
        EXPECT_EQ(label(kind), text);
        EXPECT_EQ(fromRaw<VexlorStatusKind>(raw), kind);
    }
    // Raw values are case-sensitive: "Running" is a label, while the raw value is "running".
    EXPECT_FALSE(fromRaw<VexlorStatusKind>(u"Running"_s));
}

TEST(VexlorStatusKind, FromListSignal)
{
    EXPECT_EQ(statusKindFromListSignal(ListSignal::running), VexlorStatusKind::running);
    EXPECT_EQ(statusKindFromListSignal(ListSignal::unread), VexlorStatusKind::unread);
    // Here the names differ: needsDecision becomes warning, whose label is "Needs decision", and
    // old becomes idle.
    EXPECT_EQ(statusKindFromListSignal(ListSignal::needsDecision), VexlorStatusKind::warning);
    EXPECT_EQ(statusKindFromListSignal(ListSignal::old), VexlorStatusKind::idle);
    EXPECT_EQ(statusKindFromListSignal(ListSignal::danger), VexlorStatusKind::danger);
}
