#include "VexlorOS/local_runtime/LocalToolSchemas.h"
#include "VexlorOS/local_runtime/LocalToolExecutor.h"
#include "VexlorOS/model/JSONWriter.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;

namespace {

QList<QByteArray> fixtureLines()
{
    QFile file(QStringLiteral(VEXLOR_LOCAL_RUNTIME_FIXTURES "/tool_definitions.jsonl"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Every definition, encoded as it goes on the wire, equals the hand-written fixture byte for byte:
// names, descriptions, argument schemas, nested "required" lists and enumerations, in order.
TEST(LocalToolSchemas, DefinitionsMatchFixtureByteForByte)
{
    const QList<QByteArray> expected = fixtureLines();
    const JSONArray tools = LocalToolExecutor::schemas();
    ASSERT_EQ(expected.size(), 13);
    ASSERT_EQ(tools.size(), size_t(13));
    for (size_t i = 0; i < tools.size(); ++i)
        EXPECT_EQ(encodeJSONValue(tools[i]).toStdString(), expected[qsizetype(i)].toStdString()) << "tool " << i;
}

TEST(LocalToolSchemas, ToolDefinitionAlwaysCarriesRequiredEvenWhenEmpty)
{
    const JSONValue definition = LocalToolSchemas::toolDefinition(u"x"_s, u"d"_s, {}, {});
    EXPECT_EQ(
        encodeJSONValue(definition),
        R"({"function":{"description":"d","name":"x","parameters":{"properties":{},"required":[],"type":"object"}},"type":"function"})");
}
