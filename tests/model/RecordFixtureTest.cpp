// Every wire record has one realistic body under fixtures/, named after the record. Each must
// decode, write back as the same JSON value (so absent optionals stay absent and nothing is
// renamed), and compare equal after a second round trip.

#include "VexlorOS/model/AccountTypes.h"
#include "VexlorOS/model/AutomationTypes.h"
#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/CursorPage.h"
#include "VexlorOS/model/ErrorEnvelope.h"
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

// Each record type is paired with a check instantiated for it, so one parameterised test can run
// over many unrelated types through a plain function pointer. The tables feed two consumers. The
// INSTANTIATE lines turn each table into named tests that load a body by record name from the Qt
// resources and hand it to the check, while the closing test joins the tables through
// fixtureTables and compares their names with the files present. The record name is therefore test
// name, file name and type name at once, and a new record needs its table entry, its resource file
// and a new total.
struct FixtureCase {
    const char *record;
    void (*check)(const QByteArray &json);
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FixtureCase. It makes the parameter print as the record's name instead of raw bytes.
void PrintTo(const FixtureCase &fixture, std::ostream *out)
{
    *out << fixture.record;
}

// T must be default constructible, equality comparable and known to the JSON coding. The return
// type has to stay void because FAIL() expands to a bare return.
template <class T> void roundTrips(const QByteArray &json)
{
    T value;
    try {
        value = decodeJSON<T>(QByteArrayView(json));
    } catch (const DecodeError &error) {
        // Leaves only this function, which is enough because the test does nothing after the
        // check.
        FAIL() << "does not decode: " << error.description().toStdString();
    }
    const QByteArray written = encodeJSON(value);
    // Compares parsed values, not bytes, so key order, spacing and spellings such as 1.0 for 1 do
    // not matter, while a dropped, added or renamed member does.
    EXPECT_TRUE(decodeJSONValue(written) == decodeJSONValue(json)) << "written back as " << written.constData();
    // This decode sits outside the try block, so text the writer made but the reader refuses ends
    // the test with an uncaught exception, which GoogleTest reports as a failure.
    EXPECT_EQ(decodeJSON<T>(QByteArrayView(written)), value);
}

// Stringizing the type keeps name and check in step: FIXTURE(Session) gives {"Session",
// &roundTrips<Session>}, which reads Session.json.
#define FIXTURE(Type)                                                                                                  \
    FixtureCase                                                                                                        \
    {                                                                                                                  \
#Type, &roundTrips < Type>                                                                                     \
    }

const FixtureCase eventFixtures[] = {
    FIXTURE(DurableRef),  FIXTURE(EventEnvelope),       FIXTURE(EventReplayPage),    FIXTURE(RunnerClaimRequest),
    FIXTURE(RunnerLease), FIXTURE(RunnerAppendRequest), FIXTURE(RunnerAppendResult), FIXTURE(RunnerEvent),
};

const FixtureCase transcriptFixtures[] = {
    FIXTURE(TranscriptItem),           FIXTURE(TranscriptPage),        FIXTURE(ClarifyingQuestion),
    FIXTURE(ClarifyingQuestionOption), FIXTURE(QuestionAnswerRequest), FIXTURE(QuestionCancelRequest),
    FIXTURE(SecretFieldRequest),       FIXTURE(SecretFieldSpec),       FIXTURE(SuggestionPill),
};

const FixtureCase contextFixtures[] = {
    FIXTURE(ContextUsage),
    FIXTURE(IndexingProgress),
    FIXTURE(IndexingEngineProgress),
    FIXTURE(Subagent),
    FIXTURE(SubagentLaunchRequest),
    FIXTURE(SubagentList),
    FIXTURE(ModelRef),
    FIXTURE(CatalogEntry),
    FIXTURE(CatalogList),
    FIXTURE(DefaultModel),
    FIXTURE(ModelKeyValidateRequest),
    FIXTURE(ModelKeyValidateResponse),
};

const FixtureCase sessionFixtures[] = {
    FIXTURE(Session),
    FIXTURE(SessionCreateRequest),
    FIXTURE(SessionList),
    FIXTURE(SessionPatchRequest),
    FIXTURE(PromptAdmitRequest),
    FIXTURE(PromptAdmitReceipt),
    FIXTURE(ModelSwitchRequest),
    FIXTURE(CompactRequest),
    FIXTURE(AttachmentUploadResponse),
    FIXTURE(SessionSecretsSubmitRequest),
    FIXTURE(SessionSecretsSubmitResponse),
};

const FixtureCase workspaceFixtures[] = {
    FIXTURE(Workspace),
    FIXTURE(WorkspaceAttachRequest),
    FIXTURE(WorkspaceCounts),
    FIXTURE(WorkspaceCreateRequest),
    FIXTURE(WorkspaceHosting),
    FIXTURE(WorkspaceList),
    FIXTURE(GithubAuthorizeBegin),
    FIXTURE(GithubAuthorizeCallback),
    FIXTURE(GithubConnectRequest),
    FIXTURE(GithubConnectionStatus),
    FIXTURE(GithubInstallation),
    FIXTURE(GithubInstallationList),
    FIXTURE(GithubRepo),
    FIXTURE(GithubRepoList),
    FIXTURE(MemorySearchHit),
    FIXTURE(MemorySearchRequest),
    FIXTURE(MemorySearchResponse),
    FIXTURE(MemoryStatus),
    FIXTURE(LocationRef),
};

const FixtureCase automationFixtures[] = {
    FIXTURE(Automation),     FIXTURE(AutomationCreateRequest), FIXTURE(AutomationPatchRequest),
    FIXTURE(AutomationList), FIXTURE(AutomationRun),           FIXTURE(AutomationRunList),
};

const FixtureCase accountFixtures[] = {
    FIXTURE(VexlorOAuthBeginResponse),
    FIXTURE(VexlorOAuthCallbackRequest),
    FIXTURE(VexlorOAuthCallbackResponse),
    FIXTURE(NotificationPreferences),
    FIXTURE(DeviceRegisterRequest),
    FIXTURE(DeviceRegistration),
    FIXTURE(LiveActivityRegisterRequest),
    FIXTURE(LiveActivityRegistration),
    FIXTURE(PushToStartRegisterRequest),
    FIXTURE(HealthStatus),
    FIXTURE(ReadyStatus),
    FIXTURE(Capabilities),
};

const FixtureCase envelopeFixtures[] = {
    FIXTURE(ErrorEnvelope),
    FIXTURE(CursorPage),
};

// Spans let tables of different lengths sit in one array without copying. A new table needs an
// entry here and its own INSTANTIATE line: this list serves only the closing test, and without the
// other its records are counted but never decoded.
const std::span<const FixtureCase> fixtureTables[] = {eventFixtures,   transcriptFixtures, contextFixtures,
                                                      sessionFixtures, workspaceFixtures,  automationFixtures,
                                                      accountFixtures, envelopeFixtures};

std::vector<FixtureCase> allFixtureCases()
{
    std::vector<FixtureCase> all;
    for (const auto &table : fixtureTables)
        all.insert(all.end(), table.begin(), table.end());
    return all;
}

// A file that cannot be opened gives an empty array, the same as an empty file; the caller's
// assertion reports both as a missing fixture.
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

// GoogleTest accepts only letters, digits and underscores here, and names must be unique within
// one instantiation; plain, unqualified type names meet the first rule.
std::string caseName(const testing::TestParamInfo<FixtureCase> &info)
{
    return info.param.record;
}

INSTANTIATE_TEST_SUITE_P(EventTypes, RecordFixture, testing::ValuesIn(eventFixtures), caseName);
INSTANTIATE_TEST_SUITE_P(TranscriptTypes, RecordFixture, testing::ValuesIn(transcriptFixtures), caseName);
INSTANTIATE_TEST_SUITE_P(ContextTypes, RecordFixture, testing::ValuesIn(contextFixtures), caseName);
INSTANTIATE_TEST_SUITE_P(SessionTypes, RecordFixture, testing::ValuesIn(sessionFixtures), caseName);
INSTANTIATE_TEST_SUITE_P(WorkspaceTypes, RecordFixture, testing::ValuesIn(workspaceFixtures), caseName);
INSTANTIATE_TEST_SUITE_P(AutomationTypes, RecordFixture, testing::ValuesIn(automationFixtures), caseName);
INSTANTIATE_TEST_SUITE_P(AccountTypes, RecordFixture, testing::ValuesIn(accountFixtures), caseName);
INSTANTIATE_TEST_SUITE_P(Envelopes, RecordFixture, testing::ValuesIn(envelopeFixtures), caseName);

TEST(RecordFixtures, EveryFixtureFileBelongsToExactlyOneRecord)
{
    // The tables hold 8 + 9 + 12 + 11 + 19 + 6 + 12 + 2 entries. The fixed total catches a record
    // removed together with its file, which the set comparison below would accept.
    EXPECT_EQ(allFixtureCases().size(), 79u) << "one fixture per wire record";
    std::set<QString> records;
    for (const auto &c : allFixtureCases())
        EXPECT_TRUE(records.insert(QString::fromLatin1(c.record)).second) << "listed twice: " << c.record;
    std::set<QString> files;
    for (const QString &name : QDir(u":/fixtures"_s).entryList(QDir::Files))
        files.insert(name.chopped(int(std::strlen(".json"))));
    // Equality works both ways: a file without a record fails here as well as a record without a
    // file.
    EXPECT_EQ(files, records);
}

} // namespace
