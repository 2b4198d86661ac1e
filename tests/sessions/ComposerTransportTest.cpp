/*
 * Checks the request LiveComposerTransport makes for each composer operation (method, path, auth,
 * idempotency key and body) and how it decodes the reply. A RecordingTransport sits beneath the
 * generated client: a test enqueues the reply, runs the call, then reads back what was recorded.
 * The reply must be queued before its call, and the checks must come before the next call, because
 * the helpers look at the latest one only.
 */
#include "VexlorOS/sessions/ComposerTransport.h"

#include "VexlorOS/client/VexlorAPIError.h"
#include "tests/sessions/ComposerTestSupport.h"
#include "tests/support/RecordingTransport.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace composer_transport_test {

namespace {

struct LiveComposerTransportTest : ::testing::Test {
    // Declared ahead of the live transport, which is built from it; members are initialised in the
    // order they are declared.
    std::shared_ptr<RecordingTransport> recording = std::make_shared<RecordingTransport>();
    LiveComposerTransport live{VexlorGeneratedClient(recording)};

    VexlorRequest lastRequest() const { return recording->lastCall().request; }
    // Use only after a call that sent a JSON object: both the body and the decoded object are
    // dereferenced without a check.
    JSONObject lastBody() const { return *decodeJSONValue(QByteArrayView(*lastRequest().jsonBody)).asObject(); }
};

TEST_F(LiveComposerTransportTest, SessionReadsAndInterruptsUseTheSessionRoutes)
{
    // The slash in the id has to be escaped as %2F; otherwise "a/b" would split into two path
    // segments and name another route.
    const Session session = composerSession(u"a/b"_s);
    recording->enqueue(encodeJSON(session));
    EXPECT_EQ(runTask(live.getSession(u"a/b"_s)), session);
    EXPECT_EQ(lastRequest().method, u"GET"_s);
    EXPECT_EQ(lastRequest().path, u"/sessions/a%2Fb"_s);
    EXPECT_EQ(lastRequest().auth, VexlorAuthRequirement::deployment);
    // A read carries no key, while the interrupt below passes on the caller's key as it is.
    EXPECT_FALSE(lastRequest().idempotencyKey);

    recording->enqueue(encodeJSON(session));
    EXPECT_EQ(runTask(live.interrupt(u"s1"_s, u"composer-stop-s1"_s)), session);
    EXPECT_EQ(lastRequest().method, u"POST"_s);
    EXPECT_EQ(lastRequest().path, u"/sessions/s1/interrupt"_s);
    EXPECT_EQ(lastRequest().idempotencyKey, u"composer-stop-s1"_s);
    EXPECT_EQ(lastRequest().auth, VexlorAuthRequirement::deployment);
    // The interrupt is a POST with no body at all, not one with an empty object.
    EXPECT_FALSE(lastRequest().jsonBody);
}

TEST_F(LiveComposerTransportTest, AdmitPromptFillsTheRequestFromItsArguments)
{
    const PromptAdmitReceipt receipt{u"steer"_s, u"k1"_s, 7, u"s1"_s};
    recording->enqueue(encodeJSON(receipt));
    // The edit target is given as a message id only, so the body below has editFromMessageId and
    // no editFromItemId.
    EXPECT_EQ(runTask(live.admitPrompt(u"s1"_s, u"Fix it"_s, ComposerDeliveryMode::steer, std::vector<QString>{},
                                       u"k1"_s, u"k1"_s, u"msg-9"_s, std::nullopt)),
              receipt);
    EXPECT_EQ(lastRequest().method, u"POST"_s);
    EXPECT_EQ(lastRequest().path, u"/sessions/s1/prompt"_s);
    EXPECT_EQ(lastRequest().auth, VexlorAuthRequirement::deploymentPlusModel);
    EXPECT_EQ(lastRequest().idempotencyKey, u"k1"_s);
    // An empty list is sent as one; `resume` never is.
    EXPECT_EQ(*lastRequest().jsonBody,
              QByteArray(R"({"attachmentIds":[],"delivery":"steer","editFromMessageId":"msg-9","messageId":"k1",)"
                         R"("text":"Fix it"})"));

    recording->enqueue(encodeJSON(receipt));
    // Absent optionals are left out of the body and not sent as null, which leaves exactly three
    // members here.
    runTask(live.admitPrompt(u"s1"_s, u"Hi"_s, ComposerDeliveryMode::queue, std::nullopt, std::nullopt, u"k2"_s,
                             std::nullopt, u"item-3"_s));
    EXPECT_EQ(lastBody(),
              (JSONObject{{u"delivery"_s, u"queue"_s}, {u"editFromItemId"_s, u"item-3"_s}, {u"text"_s, u"Hi"_s}}));
    // The key travels on the request and not in the body, so it is there even when no messageId
    // was given.
    EXPECT_EQ(lastRequest().idempotencyKey, u"k2"_s);
}

TEST_F(LiveComposerTransportTest, ModelCatalogAndDefault)
{
    CatalogList list{FakeComposerFixtures::catalog(), u"vexlor"_s};
    recording->enqueue(encodeJSON(list));
    // Only the entries are returned; the rest of the list wrapper is dropped.
    EXPECT_EQ(runTask(live.listModels()), list.data);
    EXPECT_EQ(lastRequest().method, u"GET"_s);
    EXPECT_EQ(lastRequest().path, u"/models"_s);
    // The two model routes differ in auth: the catalog asks for the model key, the default for the
    // deployment.
    EXPECT_EQ(lastRequest().auth, VexlorAuthRequirement::modelKey);

    recording->enqueue(encodeJSON(FakeComposerFixtures::defaultModel()));
    EXPECT_EQ(runTask(live.defaultModel()), FakeComposerFixtures::defaultModel());
    EXPECT_EQ(lastRequest().path, u"/models/default"_s);
    EXPECT_EQ(lastRequest().auth, VexlorAuthRequirement::deployment);
}

TEST_F(LiveComposerTransportTest, SwitchModelSendsTheReferenceAndKey)
{
    recording->enqueue(encodeJSON(composerSession()));
    // The key holds a colon and goes through as written; only the model reference, variant
    // included, goes into the body.
    runTask(live.switchModel(u"s1"_s, ModelRef{u"m2"_s, u"vexlor"_s, u"fast"_s}, u"composer-switch-s1-vexlor:m2"_s));
    EXPECT_EQ(lastRequest().method, u"POST"_s);
    EXPECT_EQ(lastRequest().path, u"/sessions/s1/model"_s);
    EXPECT_EQ(lastRequest().auth, VexlorAuthRequirement::deploymentPlusModel);
    EXPECT_EQ(lastRequest().idempotencyKey, u"composer-switch-s1-vexlor:m2"_s);
    EXPECT_EQ(*lastRequest().jsonBody,
              QByteArray(R"({"model":{"modelID":"m2","providerID":"vexlor","variant":"fast"}})"));
}

TEST_F(LiveComposerTransportTest, UploadIsOneMultipartFileInsideOneSegment)
{
    const AttachmentUploadResponse response{3, u"image/jpeg"_s, u"2026-07-12T12:00:00Z"_s, u"att-1"_s};
    recording->enqueue(encodeJSON(response));
    // The first two bytes are not valid UTF-8, so any pass through a text conversion would show up
    // in the fileBytes check.
    EXPECT_EQ(runTask(live.uploadAttachment(u"a/b"_s, QByteArray("\xff\xd8jpeg"), u"Photo.jpg"_s, u"image/jpeg"_s,
                                            u"composer-upload-K"_s)),
              response);
    // The whole call is needed here, since the file's bytes, name and type are recorded beside the
    // request and not in it.
    const RecordedTransportCall call = recording->lastCall();
    EXPECT_EQ(call.kind, RecordedTransportCall::Kind::uploadMultipart);
    EXPECT_EQ(call.request.method, u"POST"_s);
    EXPECT_EQ(call.request.path, u"/sessions/a%2Fb/attachments"_s);
    EXPECT_TRUE(call.request.query.empty());
    EXPECT_EQ(call.request.auth, VexlorAuthRequirement::deployment);
    EXPECT_EQ(call.request.idempotencyKey, u"composer-upload-K"_s);
    EXPECT_EQ(call.fileBytes, QByteArray("\xff\xd8jpeg"));
    EXPECT_EQ(call.fileName, u"Photo.jpg"_s);
    EXPECT_EQ(call.mimeType, u"image/jpeg"_s);
}

TEST_F(LiveComposerTransportTest, FailuresPassThroughUnchanged)
{
    const VexlorAPIError unavailable(u"service_unavailable"_s, u"Down"_s, 503);
    recording->enqueueError(unavailable);
    try {
        runTask(live.admitPrompt(u"s1"_s, u"x"_s, ComposerDeliveryMode::queue, std::nullopt, std::nullopt, u"k"_s,
                                 std::nullopt, std::nullopt));
        // Reached only if nothing was thrown. FAIL does not throw, so the handler below cannot
        // swallow it, and an error of another type escapes the handler and fails the test.
        FAIL() << "expected a failure";
    } catch (const VexlorAPIError &error) {
        EXPECT_EQ(error, unavailable);
    }
    // The reply arrives, but its entry has only "available" and cannot be decoded; the caller sees
    // a DecodeError, not an API error.
    recording->enqueue(QByteArray(R"({"data": [{"available": true}]})"));
    EXPECT_THROW(runTask(live.listModels()), DecodeError);
}

} // namespace

} // namespace composer_transport_test
