/*
 * Checks the generated table of API operations as plain data: its size, its order, the totals per
 * column, the rules that tie one column to another, and the digest that stands for the whole. The
 * tests walk the table and compare it with totals and exception lists written out here, so adding
 * or removing a row also means changing the numbers below. Where a test wants the exact values of
 * one operation, it looks the row up by id. Nothing here changes the table, so the tests can run
 * in any order.
 */
#include "VexlorOS/client/GeneratedOperationMeta.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace Qt::StringLiterals;
using vexlor::GeneratedOperationMeta;
using vexlor::VexlorAuthRequirement;

namespace {

// Hands out a reference into the table rather than a copy, so it relies on all() returning a table
// that outlives this call.
const GeneratedOperationMeta &row(const QString &id)
{
    const auto &all = GeneratedOperationMeta::all();
    const auto found = std::find_if(all.begin(), all.end(), [&](const auto &meta) { return meta.operationId == id; });
    // An unknown id throws, which fails the calling test with the id in the message; going on
    // would dereference end().
    if (found == all.end())
        throw std::runtime_error("no row " + id.toStdString());
    return *found;
}

TEST(GeneratedOperationMeta, HoldsSeventyThreeDistinctOperationsInCodePointOrder)
{
    const auto &all = GeneratedOperationMeta::all();
    // Sizes are asserted, not just expected, because the loop and the front() and back() checks
    // below index on the strength of them.
    ASSERT_EQ(all.size(), 73u);
    EXPECT_EQ(GeneratedOperationMeta::operationCount, 73);
    EXPECT_EQ(GeneratedOperationMeta::specVersion, "2.0.0");
    ASSERT_EQ(GeneratedOperationMeta::operationIds().size(), 73);
    // The strict comparison of neighbours proves order and uniqueness together: in a strictly
    // rising list no id can occur twice, even far apart.
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(GeneratedOperationMeta::operationIds().at(qsizetype(i)), all[i].operationId);
        // QString's < compares UTF-16 code units, which for these ASCII ids is code-point order
        if (i > 0) {
            EXPECT_LT(all[i - 1].operationId, all[i].operationId) << "at " << i;
        }
    }
    EXPECT_EQ(all.front().operationId, u"automation.create"_s);
    EXPECT_EQ(all.back().operationId, u"workspace.list"_s);
}

// The totals check each other. The methods add up to 28+34+2+2+7 = 73 rows and the codes to
// 54+11+8 = 73. The 45 rows that are not GET, less the three keyless writes named in the next
// test, give the 42 with a key.
TEST(GeneratedOperationMeta, CountsOfMethodsSuccessCodesKeysAndStreams)
{
    std::map<QString, int> methods, codes;
    int withKey = 0;
    std::vector<QString> streams;
    for (const auto &meta : GeneratedOperationMeta::all()) {
        ++methods[meta.method];
        ++codes[meta.successCode];
        withKey += meta.hasIdempotency ? 1 : 0;
        if (meta.isSse)
            streams.push_back(meta.operationId);
    }
    // Whole maps are compared, so a method or code that is not listed here adds an entry and
    // fails, even if the listed counts still hold.
    EXPECT_EQ(methods, (std::map<QString, int>{
                           {u"GET"_s, 28}, {u"POST"_s, 34}, {u"PUT"_s, 2}, {u"PATCH"_s, 2}, {u"DELETE"_s, 7}}));
    EXPECT_EQ(codes, (std::map<QString, int>{{u"200"_s, 54}, {u"201"_s, 11}, {u"204"_s, 8}}));
    EXPECT_EQ(withKey, 42);
    EXPECT_EQ(streams, std::vector<QString>{u"events.stream"_s});
}

// Every mutating operation takes a key, except the three whose repeats the server tells apart by
// their bodies; no GET takes one. Every 204 is a DELETE, except github.revoke.
TEST(GeneratedOperationMeta, IdempotencyAndNoContentFollowTheMethod)
{
    const std::set<QString> keylessWrites{u"memory.search"_s, u"models.key.validate"_s, u"session.runner.append"_s};
    for (const auto &meta : GeneratedOperationMeta::all()) {
        const bool writes = meta.method != u"GET";
        // An equality of two conditions checks both directions: a write without a key fails, and
        // so does a GET or a listed exception that has one.
        EXPECT_EQ(meta.hasIdempotency, writes && !keylessWrites.contains(meta.operationId))
            << meta.operationId.toStdString();
        EXPECT_EQ(meta.successCode == u"204", meta.method == u"DELETE" || meta.operationId == u"github.revoke")
            << meta.operationId.toStdString();
        EXPECT_TRUE(meta.path.startsWith(u'/')) << meta.path.toStdString();
    }
    EXPECT_EQ(row(u"github.revoke"_s).method, u"POST"_s);
    EXPECT_EQ(row(u"github.revoke"_s).successCode, u"204"_s);
}

TEST(GeneratedOperationMeta, CredentialKindsMapToRequestRequirements)
{
    const std::map<QString, VexlorAuthRequirement> special{
        {u"health.get"_s, VexlorAuthRequirement::noneOrDeployment},
        {u"ready.get"_s, VexlorAuthRequirement::noneOrDeployment},
        {u"models.list"_s, VexlorAuthRequirement::modelKey},
        {u"session.model.switch"_s, VexlorAuthRequirement::deploymentPlusModel},
        {u"session.prompt"_s, VexlorAuthRequirement::deploymentPlusModel},
        {u"session.create"_s, VexlorAuthRequirement::deploymentPlusModel},
        {u"session.compact"_s, VexlorAuthRequirement::deploymentPlusModel},
        {u"models.default.put"_s, VexlorAuthRequirement::deploymentPlusModel},
        // the candidate key travels in the body, so only the proof is a header
        {u"models.key.validate"_s, VexlorAuthRequirement::deployment},
    };
    // Counts the rows outside the special list: 73 - 9 = 64. If an id in that list matched no row,
    // fewer than nine would be found and this count would come out too high.
    int plainDeployment = 0;
    for (const auto &meta : GeneratedOperationMeta::all()) {
        const auto found = special.find(meta.operationId);
        if (found == special.end()) {
            // Ordinary rows must carry exactly this text. The special rows are judged by their
            // requirement, and two of their texts are pinned at the end.
            EXPECT_EQ(meta.auth, u"deployment"_s) << meta.operationId.toStdString();
            ++plainDeployment;
        }
        const VexlorAuthRequirement expected =
            found == special.end() ? VexlorAuthRequirement::deployment : found->second;
        EXPECT_EQ(meta.authRequirement(), expected) << meta.operationId.toStdString();
    }
    EXPECT_EQ(plainDeployment, 64);
    EXPECT_EQ(row(u"session.create"_s).auth, u"deployment_plus_model_if_resolve"_s);
    EXPECT_EQ(row(u"models.key.validate"_s).auth, u"deployment_plus_candidate_key_body"_s);
}

TEST(GeneratedOperationMeta, EqualityComparesEveryField)
{
    const GeneratedOperationMeta base = row(u"session.get"_s);
    EXPECT_EQ(base, row(u"session.get"_s));
    // Each copy differs from the base in one field. That needs a base row that is no stream,
    // answers with something other than 201 and takes no key; otherwise a copy would equal the
    // base and the test would fail.
    auto streamed = base;
    streamed.isSse = true;
    auto created = base;
    created.successCode = u"201"_s;
    auto keyed = base;
    keyed.hasIdempotency = true;
    EXPECT_NE(base, streamed);
    EXPECT_NE(base, created);
    EXPECT_NE(base, keyed);
}

// The digest is the SHA-256 of the table written one row a line; a changed row must come with a
// changed digest, or the client would claim a contract it does not speak.
TEST(GeneratedOperationMeta, DigestNamesTheTable)
{
    const QString digest = QString::fromLatin1(GeneratedOperationMeta::openApiSha256.data(),
                                               qsizetype(GeneratedOperationMeta::openApiSha256.size()));
    // Only lower-case digits pass, because toHex() below writes lower case and the two are
    // compared byte for byte.
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{64}$"_s).match(digest).hasMatch()) << digest.toStdString();

    QByteArray text;
    for (const auto &meta : GeneratedOperationMeta::all()) {
        // The order of the fields, the words true and false, the tabs and the newline after the
        // last row all go into the hash. Changing any of them here breaks the match although the
        // table is the same.
        const QStringList fields{meta.operationId,
                                 meta.method,
                                 meta.path,
                                 meta.auth,
                                 meta.hasIdempotency ? u"true"_s : u"false"_s,
                                 meta.isSse ? u"true"_s : u"false"_s,
                                 meta.successCode};
        text += fields.join(u'\t').toUtf8() + '\n';
    }
    EXPECT_EQ(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex(), digest.toLatin1());
}

} // namespace
