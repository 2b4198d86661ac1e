// Every wire record has one realistic body under fixtures/, named after the record. Each must
// decode, write back as the same JSON value (so absent optionals stay absent and nothing is
// renamed), and compare equal after a second round trip.

#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/EventTypes.h"
#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/SessionTypes.h"
#include "VexlorOS/model/TranscriptTypes.h"
#include "VexlorOS/model/WorkspaceTypes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <set>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

struct FixtureCase {
    const char *record;
    void (*check)(const QByteArray &json);
};

void PrintTo(const FixtureCase &fixture, std::ostream *out)
{
    *out << fixture.record;
}

template <class T>
void roundTrips(const QByteArray &json)
{
    T value;
    try {
        value = decodeJSON<T>(QByteArrayView(json));
    } catch (const DecodeError &error) {
        FAIL() << "does not decode: " << error.description().toStdString();
    }
    const QByteArray written = encodeJSON(value);
    EXPECT_TRUE(decodeJSONValue(written) == decodeJSONValue(json)) << "written back as " << written.constData();
    EXPECT_EQ(decodeJSON<T>(QByteArrayView(written)), value);
}

#define FIXTURE(Type) FixtureCase{#Type, &roundTrips<Type>}

const FixtureCase eventFixtures[] = {
    FIXTURE(DurableRef),          FIXTURE(EventEnvelope),       FIXTURE(EventReplayPage),
    FIXTURE(RunnerClaimRequest),  FIXTURE(RunnerLease),         FIXTURE(RunnerAppendRequest),
    FIXTURE(RunnerAppendResult),  FIXTURE(RunnerEvent),
};

const FixtureCase transcriptFixtures[] = {
    FIXTURE(TranscriptItem),      FIXTURE(TranscriptPage),        FIXTURE(ClarifyingQuestion),
    FIXTURE(ClarifyingQuestionOption), FIXTURE(QuestionAnswerRequest), FIXTURE(QuestionCancelRequest),
    FIXTURE(SecretFieldRequest),  FIXTURE(SecretFieldSpec),       FIXTURE(SuggestionPill),
};

const FixtureCase contextFixtures[] = {
    FIXTURE(ContextUsage),  FIXTURE(IndexingProgress), FIXTURE(IndexingEngineProgress), FIXTURE(Subagent),
    FIXTURE(SubagentLaunchRequest), FIXTURE(SubagentList), FIXTURE(ModelRef), FIXTURE(CatalogEntry),
    FIXTURE(CatalogList), FIXTURE(DefaultModel), FIXTURE(ModelKeyValidateRequest), FIXTURE(ModelKeyValidateResponse),
};

const FixtureCase sessionFixtures[] = {
    FIXTURE(Session), FIXTURE(SessionCreateRequest), FIXTURE(SessionList), FIXTURE(SessionPatchRequest),
    FIXTURE(PromptAdmitRequest), FIXTURE(PromptAdmitReceipt), FIXTURE(ModelSwitchRequest), FIXTURE(CompactRequest),
    FIXTURE(AttachmentUploadResponse), FIXTURE(SessionSecretsSubmitRequest), FIXTURE(SessionSecretsSubmitResponse),
};

const FixtureCase workspaceFixtures[] = {
    FIXTURE(LocationRef),
};

const std::span<const FixtureCase> fixtureTables[] = {eventFixtures, transcriptFixtures, contextFixtures,
                                                      sessionFixtures, workspaceFixtures};

std::vector<FixtureCase> allFixtureCases()
{
    std::vector<FixtureCase> all;
    for (const auto &table : fixtureTables)
        all.insert(all.end(), table.begin(), table.end());
    return all;
}

QByteArray fixture(const char *record)
{
    QFile file(u":/fixtures/"_s + QString::fromLatin1(record) + u".json"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

class RecordFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(RecordFixture, DecodesWritesBackTheSameJSONAndRoundTrips)
{
    const QByteArray json = fixture(GetParam().record);
    ASSERT_FALSE(json.isEmpty()) << "no fixture for " << GetParam().record;
    GetParam().check(json);
}

std::string caseName(const testing::TestParamInfo<FixtureCase> &info)
{
    return info.param.record;
}

INSTANTIATE_TEST_SUITE_P(EventTypes, RecordFixture, testing::ValuesIn(eventFixtures), caseName);
INSTANTIATE_TEST_SUITE_P(TranscriptTypes, RecordFixture, testing::ValuesIn(transcriptFixtures), caseName);
INSTANTIATE_TEST_SUITE_P(ContextTypes, RecordFixture, testing::ValuesIn(contextFixtures), caseName);
INSTANTIATE_TEST_SUITE_P(SessionTypes, RecordFixture, testing::ValuesIn(sessionFixtures), caseName);
INSTANTIATE_TEST_SUITE_P(WorkspaceTypes, RecordFixture, testing::ValuesIn(workspaceFixtures), caseName);

TEST(RecordFixtures, EveryFixtureFileBelongsToExactlyOneRecord)
{
    std::set<QString> records;
    for (const auto &c : allFixtureCases())
        EXPECT_TRUE(records.insert(QString::fromLatin1(c.record)).second) << "listed twice: " << c.record;
    std::set<QString> files;
    for (const QString &name : QDir(u":/fixtures"_s).entryList(QDir::Files))
        files.insert(name.chopped(int(std::strlen(".json"))));
    EXPECT_EQ(files, records);
}

} // namespace
