/*
 * Checks the readers that pull single values out of the free-form data object of an event. Both
 * tests walk a table that sets JSON input beside the expected result, where nullopt means that the
 * reader reports the value as absent instead of throwing. The status test then also runs through
 * all cases of both enumerations.
 */
#include "VexlorOS/model/EventDataReaders.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/JSONReaders.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

// Moves the members out of the local value instead of copying them. JSON that is not an object
// gives an empty object, so a mistyped body in a table row could pass for one whose keys are
// absent.
JSONObject dataOf(const char *json)
{
    JSONValue value = decodeJSONValue(QByteArrayView(json));
    return value.asObject() ? std::move(*value.asObject()) : JSONObject();
}

} // namespace

// Every reader of a session event's status leaves what it shows alone unless the text names a case
// of the list exactly: a newer server's status, a child's status or a near miss reads as absent.
TEST(EventDataReaders, StatusesReadOnlyAnExactCaseOfTheirList)
{
    using L = LifecycleStatusParent;
    // Each row carries both expectations because the two statuses are read independently from the
    // same data: in the row with a child's lifecycle, "queued" is refused while "write_denied"
    // beside it is still read.
    struct Case {
        const char *label;
        const char *data;
        std::optional<L> lifecycle;
        std::optional<SyncStatus> sync;
    };
    const Case cases[] = {
        {"both known", R"({"lifecycleStatus":"awaiting_secret","syncStatus":"paused_conflict"})", L::awaitingSecret,
         SyncStatus::pausedConflict},
        {"one without the other", R"({"lifecycleStatus":"setting_up"})", L::settingUp, std::nullopt},
        {"neither", R"({"title":"t","type":"busy"})", std::nullopt, std::nullopt},
        {"null", R"({"lifecycleStatus":null,"syncStatus":null})", std::nullopt, std::nullopt},
        {"other JSON kinds", R"({"lifecycleStatus":1,"syncStatus":["ready"]})", std::nullopt, std::nullopt},
        {"a text of no case", R"({"lifecycleStatus":"sleeping","syncStatus":"drifting"})", std::nullopt, std::nullopt},
        {"a child's lifecycle", R"({"lifecycleStatus":"queued","syncStatus":"write_denied"})", std::nullopt,
         SyncStatus::writeDenied},
        {"each other's values", R"({"lifecycleStatus":"ready","syncStatus":"idle"})", std::nullopt, std::nullopt},
        {"another letter case", R"({"lifecycleStatus":"Busy","syncStatus":"READY"})", std::nullopt, std::nullopt},
        {"blanks around", R"({"lifecycleStatus":" busy","syncStatus":"ready "})", std::nullopt, std::nullopt},
        {"empty", R"({"lifecycleStatus":"","syncStatus":""})", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const JSONObject data = dataOf(c.data);
        EXPECT_EQ(eventdata::lifecycleStatus(data), c.lifecycle);
        EXPECT_EQ(eventdata::syncStatus(data), c.sync);
    }

    // The rows above only sample the lists. These loops build an object from the raw text of each
    // case and expect that case back, so a case added later is covered without a new row.
    for (const L lifecycle : allCases<L>())
        EXPECT_EQ(eventdata::lifecycleStatus(JSONObject{{u"lifecycleStatus"_s, toRaw(lifecycle)}}), lifecycle);
    for (const SyncStatus sync : allCases<SyncStatus>())
        EXPECT_EQ(eventdata::syncStatus(JSONObject{{u"syncStatus"_s, toRaw(sync)}}), sync);
}

// The copying string reader keeps an empty text (it is there) and reads anything but a string as
// absent, like the pointer reader it copies from.
TEST(EventDataReaders, OptionalStringAtCopiesOnlyAString)
{
    // The inner "text" under "object" is there to show that a reader looks only at the value of
    // the key itself and doesn't search inside it.
    const JSONObject data = dataOf(R"({"text":"a — b","empty":"","number":3,"null":null,"object":{"text":"x"}})");
    struct Case {
        const char *key;
        std::optional<QString> expected;
    };
    // For "empty" the optional holds a QString, which is not the same as nullopt. A null QString
    // compares equal to an empty one, so QString() serves as the expected text.
    const Case cases[] = {
        {"text", u"a — b"_s},   {"empty", QString()},     {"number", std::nullopt},
        {"null", std::nullopt}, {"object", std::nullopt}, {"missing", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(json::optionalStringAt(data, key), c.expected);
        // Runs the pointer reader on the same key, with a null pointer standing for absent, so the
        // two readers can't drift apart on any row.
        const QString *pointer = json::stringAt(data, key);
        EXPECT_EQ(pointer ? std::optional<QString>(*pointer) : std::nullopt, c.expected);
    }
}
