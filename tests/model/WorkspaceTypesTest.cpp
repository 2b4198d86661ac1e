/*
 * Checks which JSON bodies for workspace, GitHub and memory records decode, which are refused, and
 * what is written back. Bodies are glued together from string macros and listed in two tables,
 * which go to expectFailures and expectReads. The remaining tests look at decoded fields directly,
 * to keep absent, empty and zero apart, and at encoding, including a value that must make it
 * throw.
 */
#include "RecordTestSupport.h"

#include "VexlorOS/model/WorkspaceTypes.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// A project's required members without its two enumerations.
#define WORKSPACE_BASE                                                                                                 \
    R"("counts":{"activeSessions":1,"totalSessions":2},"createdAt":"t","displayName":"web","id":"ws","updatedAt":"t")"
// Holds members without the outer braces, so a row can append its own, as in WORKSPACE followed by
// ,"hosting":null and a closing brace. It has to stay a macro, since only adjacent literals are
// joined at compile time.
#define WORKSPACE WORKSPACE_BASE R"(,"availability":"ready","listSignal":"old")"
// Leaves out private, so rows can test it missing, as text, as a number and as a real boolean.
#define REPO R"("fullName":"a/b","id":"r","name":"b","ownerLogin":"a")"

TEST(WorkspaceTypes, BodiesThatFail)
{
    // The last argument is the path of the member at fault. Dots step into objects and brackets
    // hold a zero-based index, so data[1].availability is the availability of the second project.
    // The list rows put a valid element first, which shows that one bad element fails the whole
    // body instead of being skipped.
    const FailureCase cases[] = {
        VEXLOR_FAILS(Workspace, "availability outside its list",
                     R"({)" WORKSPACE_BASE R"(,"availability":"archived","listSignal":"old"})", "availability"),
        VEXLOR_FAILS(Workspace, "list signal outside its list",
                     R"({)" WORKSPACE_BASE R"(,"availability":"ready","listSignal":"Old"})", "listSignal"),
        VEXLOR_FAILS(
            Workspace, "without counts",
            R"({"availability":"ready","createdAt":"t","displayName":"d","id":"w","listSignal":"old","updatedAt":"t"})",
            "counts"),
        VEXLOR_FAILS(
            Workspace, "fractional count",
            R"({"counts":{"activeSessions":1.5,"totalSessions":2},"availability":"ready","createdAt":"t","displayName":"d","id":"w","listSignal":"old","updatedAt":"t"})",
            "counts.activeSessions"),
        VEXLOR_FAILS(Workspace, "hosting that is not an object", R"({)" WORKSPACE R"(,"hosting":"up"})", "hosting"),
        VEXLOR_FAILS(WorkspaceList, "one bad project fails the page",
                     R"({"cursor":{},"data":[{)" WORKSPACE R"(},{)" WORKSPACE_BASE
                     R"(,"availability":"gone","listSignal":"old"}]})",
                     "data[1].availability"),
        VEXLOR_FAILS(WorkspaceList, "without data", R"({"cursor":{}})", "data"),
        VEXLOR_FAILS(WorkspaceList, "without cursor", R"({"data":[]})", "cursor"),
        VEXLOR_FAILS(GithubRepo, "without private", R"({)" REPO R"(})", "private"),
        VEXLOR_FAILS(GithubRepo, "private as text", R"({)" REPO R"(,"private":"false"})", "private"),
        VEXLOR_FAILS(GithubRepoList, "one bad repository fails the page",
                     R"({"cursor":{},"data":[{)" REPO R"(,"private":true},{)" REPO R"(,"private":0}]})",
                     "data[1].private"),
        VEXLOR_FAILS(GithubInstallation, "without accountType", R"({"accountLogin":"a","id":"i"})", "accountType"),
        VEXLOR_FAILS(GithubConnectionStatus, "state as a number", R"({"state":1})", "state"),
        VEXLOR_FAILS(MemoryStatus, "without mnemra", R"({"trabex":{},"workspaceId":"w"})", "mnemra"),
        VEXLOR_FAILS(MemoryStatus, "engine status that is not an object",
                     R"({"trabex":[],"mnemra":{},"workspaceId":"w"})", "trabex"),
        VEXLOR_FAILS(
            MemorySearchResponse, "one bad hit fails the response",
            R"({"hits":[{"id":"a","score":1,"snippet":"s"},{"id":"b","score":"high","snippet":"s"}],"workspaceId":"w"})",
            "hits[1].score"),
        VEXLOR_FAILS(MemorySearchRequest, "limit with a fraction", R"({"limit":8.5,"query":"q"})", "limit"),
        VEXLOR_FAILS(LocationRef, "directory as a number", R"({"directory":1,"workspaceId":"w"})", "directory"),
    };
    expectFailures(cases);
}

TEST(WorkspaceTypes, BodiesThatDecode)
{
    // Each row pairs a body with the JSON expected from it. A null member counts as absent, so
    // "hosting":null disappears, while an empty object is a value and stays. Unknown members such
    // as archived are dropped. The connection state is open text, so "suspended" passes through
    // unchanged, unlike a workspace's availability, where a value outside the list fails.
    const ReadCase cases[] = {
        VEXLOR_READS(Workspace, "null hosting is absent", R"({)" WORKSPACE R"(,"hosting":null})",
                     R"({)" WORKSPACE R"(})"),
        VEXLOR_READS(Workspace, "empty hosting is kept", R"({)" WORKSPACE R"(,"hosting":{}})",
                     R"({)" WORKSPACE R"(,"hosting":{}})"),
        VEXLOR_READS(Workspace, "a new member of the control plane is dropped", R"({)" WORKSPACE R"(,"archived":true})",
                     R"({)" WORKSPACE R"(})"),
        VEXLOR_READS(WorkspaceList, "empty page", R"({"cursor":{},"data":[]})", R"({"cursor":{},"data":[]})"),
        VEXLOR_READS(GithubConnectionStatus, "state this app does not know", R"({"state":"suspended"})",
                     R"({"state":"suspended"})"),
        VEXLOR_READS(GithubAuthorizeCallback, "only state", R"({"state":"st","code":null})", R"({"state":"st"})"),
        VEXLOR_READS(GithubRepo, "private under its own key", R"({)" REPO R"(,"private":false})",
                     R"({)" REPO R"(,"private":false})"),
        VEXLOR_READS(MemorySearchRequest, "only query", R"({"query":"q"})", R"({"query":"q"})"),
        VEXLOR_READS(MemoryStatus, "two empty engines", R"({"trabex":{},"mnemra":{},"workspaceId":"w"})",
                     R"({"trabex":{},"mnemra":{},"workspaceId":"w"})"),
    };
    expectReads(cases);
}

TEST(WorkspaceTypes, AbsentFlagsAndNumbersKeepTheirMeaning)
{
    const auto workspace = decodeJSON<Workspace>(QByteArrayView("{" WORKSPACE "}"));
    EXPECT_EQ(workspace.repoAttached, std::nullopt) << "absent, not false";
    EXPECT_EQ(workspace.hosting, std::nullopt);
    // An empty object gives a default-constructed WorkspaceHosting, which must not compare equal
    // to the nullopt expected above for a missing member.
    EXPECT_EQ(decodeJSON<Workspace>(QByteArrayView(R"({)" WORKSPACE R"(,"hosting":{}})")).hosting, WorkspaceHosting{});

    // Both scores are written as JSON integers and must arrive as doubles. The zero textScore has
    // to survive as 0.0 and not be taken for a missing member.
    const auto hit = decodeJSON<MemorySearchHit>(QByteArrayView(R"({"id":"m","score":1,"snippet":"s","textScore":0})"));
    EXPECT_EQ(hit.score, 1.0);
    EXPECT_EQ(hit.textScore, 0.0);

    // The comparison is byte for byte, so it also pins the key order and the lack of spaces.
    EXPECT_EQ(encodeJSON(MemorySearchRequest{.limit = 8, .purpose = u"local_runner_recall"_s, .query = u"q"_s}),
              QByteArray(R"({"limit":8,"purpose":"local_runner_recall","query":"q"})"));

    // The two bodies hold the same data with the keys reordered at both levels: the outer object
    // moves workspaceId to the front, and trabex swaps state and files. Equality must not depend
    // on the order in which keys arrived.
    const auto a = decodeJSON<MemoryStatus>(
        QByteArrayView(R"({"trabex":{"state":"ready","files":3},"mnemra":{},"workspaceId":"w"})"));
    const auto b = decodeJSON<MemoryStatus>(
        QByteArrayView(R"({"workspaceId":"w","mnemra":{},"trabex":{"files":3,"state":"ready"}})"));
    EXPECT_EQ(a, b);
}

TEST(WorkspaceTypes, NonFiniteScoreCannotBeWritten)
{
    // JSON has no way to write NaN. The score sits inside an element of hits, so the error has to
    // travel out of the nested record and fail the whole response.
    const MemorySearchResponse response{
        .hits = {MemorySearchHit{.id = u"m"_s, .score = std::numeric_limits<double>::quiet_NaN(), .snippet = u"s"_s}},
        .workspaceId = u"w"_s};
    EXPECT_THROW(encodeJSON(response), EncodeError);
}

} // namespace
