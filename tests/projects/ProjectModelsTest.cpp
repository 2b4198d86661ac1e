// Project values, list rows, availability texts, the safe-error mapping and the add-a-project
// flow's states and texts.

#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/DecodeError.h"
#include "VexlorOS/projects/AddRepoFlow.h"
#include "VexlorOS/projects/WorkspaceRowModel.h"
#include "VexlorOS/projects/WorkspacesSafeError.h"

#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vexlor;

namespace {

// Malformed or incomplete JSON surfaces as a DecodeError from decodeJSON. The view doesn't copy
// the text, so the caller's buffer has to outlive the call.
WorkspaceProduct decodeProduct(const char *json)
{
    return decodeJSON<WorkspaceProduct>(QByteArrayView(json));
}

// Builds a product in memory the way a decoded one would look: the repository name is set only
// when attached, and the signal comes from the default rule. The time stamps stay empty, which the
// encoding test shows as "createdAt":"".
WorkspaceProduct product(WorkspaceProductAvailability availability, bool attached, qint64 active = 0, qint64 total = 0)
{
    WorkspaceProduct made;
    made.id = u"ws_1"_s;
    made.displayName = u"demo"_s;
    made.availability = availability;
    made.repoAttached = attached;
    if (attached)
        made.repoFullName = u"acme/demo"_s;
    made.counts = {active, total};
    // Has to come after availability and repoAttached are set, because the rule works from these
    // two.
    made.withDefaultListSignal();
    return made;
}

TEST(WorkspaceProduct, AbsentRepoAttachedFollowsTheRepositoryNameAndTheSignalFollowsTheRule)
{
    // The members stand without the outer braces, so that each case can append its own text,
    // starting with a comma.
    const char *base =
        R"("id":"w","displayName":"d","availability":"ready","counts":{"activeSessions":0,"totalSessions":0},"createdAt":"c","updatedAt":"u")";
    // With repoAttached absent, a non-empty name means attached and an empty or absent name means
    // not. A repoAttached on the wire beats the name: "" with true still counts as attached. The
    // project is ready throughout, so attached gives old and not attached gives needsDecision.
    const struct {
        std::string extra;
        bool attached;
        ListSignal signal;
    } cases[] = {
        {R"(,"repoFullName":"acme/x")", true, ListSignal::old},
        {R"(,"repoFullName":"")", false, ListSignal::needsDecision},
        {"", false, ListSignal::needsDecision},
        {R"(,"repoFullName":"","repoAttached":true)", true, ListSignal::old},
        // A list signal on the wire is not read: the rule decides.
        {R"(,"repoFullName":"acme/x","listSignal":"danger")", true, ListSignal::old},
    };
    for (const auto &c : cases) {
        const std::string json = "{" + std::string(base) + c.extra + "}";
        const WorkspaceProduct decoded = decodeProduct(json.c_str());
        EXPECT_EQ(decoded.repoAttached, c.attached) << json;
        EXPECT_EQ(decoded.listSignal, c.signal) << json;
    }
}

TEST(WorkspaceProduct, DecodingFailsOnMissingKeysAndUnknownAvailability)
{
    // The availability key is missing here and has an unknown value below. Both are errors; no
    // default is put in their place.
    EXPECT_THROW(
        decodeProduct(
            R"({"id":"w","displayName":"d","counts":{"activeSessions":0,"totalSessions":0},"createdAt":"c","updatedAt":"u"})"),
        DecodeError);
    EXPECT_THROW(
        decodeProduct(
            R"({"id":"w","displayName":"d","availability":"gone","counts":{"activeSessions":0,"totalSessions":0},"createdAt":"c","updatedAt":"u"})"),
        DecodeError);
}

TEST(WorkspaceProduct, EncodesInItsOrderWithoutTheSignalAndRoundTrips)
{
    // Write denied and attached gives needsDecision by the rule. As the signal isn't encoded, the
    // round trip can only be equal because decoding works out the same signal again.
    WorkspaceProduct made = product(WorkspaceProductAvailability::writeDenied, true, 1, 2);
    // Only the preview is set, so the expected text also shows that an absent hosting URL is left
    // out.
    made.hosting = WorkspaceHostingProduct{.previewUrl = u"https://p"_s};
    EXPECT_EQ(
        encodeJSON(made),
        R"({"id":"ws_1","displayName":"demo","repoFullName":"acme/demo","repoAttached":true,"availability":"write_denied","counts":{"activeSessions":1,"totalSessions":2},"hosting":{"previewUrl":"https://p"},"createdAt":"","updatedAt":""})");
    // Equality covers more than the text comparison above: the fields must survive the way back as
    // well.
    EXPECT_EQ(decodeJSON<WorkspaceProduct>(encodeJSON(made)), made);
}

TEST(DefaultListSignal, ByAvailabilityAndAttachment)
{
    using A = WorkspaceProductAvailability;
    // Attachment is looked at first. A removed project is danger while attached, but needsDecision
    // without a repository, the same as a ready one without a repository.
    const struct {
        A availability;
        bool attached;
        ListSignal expected;
    } cases[] = {
        {A::ready, true, ListSignal::old},
        {A::degraded, true, ListSignal::needsDecision},
        {A::unavailable, true, ListSignal::danger},
        {A::removed, true, ListSignal::danger},
        {A::writeDenied, true, ListSignal::needsDecision},
        {A::repoPending, true, ListSignal::needsDecision},
        {A::ready, false, ListSignal::needsDecision},
        {A::removed, false, ListSignal::needsDecision},
    };
    for (const auto &c : cases)
        EXPECT_EQ(defaultListSignal(c.availability, c.attached), c.expected) << toRaw(c.availability).toStdString();
}

TEST(SessionListSignal, FirstMatchingRuleWins)
{
    using L = LifecycleStatusParent;
    // The rules overlap, so the cases pin their order. Failed with paused sync is danger, and busy
    // with write denied is needsDecision rather than running.
    const struct {
        L lifecycle;
        SyncStatus sync;
        std::optional<QString> lastReadAt;
        ListSignal expected;
    } cases[] = {
        {L::failed, SyncStatus::pausedSync, std::nullopt, ListSignal::danger},
        {L::awaitingSecret, SyncStatus::ready, std::nullopt, ListSignal::needsDecision},
        {L::busy, SyncStatus::writeDenied, std::nullopt, ListSignal::needsDecision},
        {L::retrying, SyncStatus::ready, std::nullopt, ListSignal::running},
        {L::idle, SyncStatus::ready, std::nullopt, ListSignal::unread},
        {L::completed, SyncStatus::ready, u"2026-01-02"_s, ListSignal::old},
        {L::interrupted, SyncStatus::ready, u"2026-01-01"_s, ListSignal::unread},
        {L::idle, SyncStatus::ready, u"2026-01-03"_s, ListSignal::old},
    };
    // The update time is fixed at 2026-01-02. Read on the 1st is earlier and gives unread, read on
    // the 2nd or 3rd gives old, and no read time at all gives unread.
    for (const auto &c : cases)
        EXPECT_EQ(sessionListSignal(c.lifecycle, c.sync, u"2026-01-02"_s, c.lastReadAt), c.expected)
            << toRaw(c.lifecycle).toStdString();
}

TEST(WorkspaceRowModel, ReadyRowCountsSessionsAndSpeaksItsSummaryInOrder)
{
    WorkspaceProduct made = product(WorkspaceProductAvailability::ready, true, 2, 7);
    // Both URLs are set to show that the hosting URL wins over the preview in the row's link, its
    // label and the spoken summary.
    made.hosting = WorkspaceHostingProduct{.hostingUrl = u"https://demo.host"_s, .previewUrl = u"https://p"_s};
    const WorkspaceRowModel row = rowModelFromProduct(made);
    EXPECT_EQ(row.subtitle, u"2 active · 7 total"_s);
    // The spoken parts come in a fixed order: activity, session counts, availability title,
    // repository, URL.
    EXPECT_EQ(row.accessibilityValue, u"Running, 2 active · 7 total, Ready, acme/demo, https://demo.host"_s);
    // The kind follows the availability, where ready maps to idle; the two active sessions don't
    // change it.
    EXPECT_EQ(row.statusKind, VexlorStatusKind::idle);
    EXPECT_EQ(row.hostingURLString, u"https://demo.host"_s);
    EXPECT_EQ(row.hostingDisplayLabel, u"Hosting"_s);
    // The badge shows the 2 active sessions and not the total of 7.
    EXPECT_EQ(row.badgeCount(), 2);
    EXPECT_TRUE(row.hasActiveSessions());
    // A ready project has nothing to report, so the message is absent and not an empty string.
    EXPECT_EQ(row.statusMessage(), std::nullopt);
}

TEST(WorkspaceRowModel, SubtitleByStateWithTheServersSubtitleWinning)
{
    using A = WorkspaceProductAvailability;
    // A non-empty subtitle from the server comes first. Without one, a missing repository
    // outweighs the availability, so a removed project that isn't attached reads as having no
    // repository. An empty server subtitle counts as none: the ready case falls back to its
    // counts.
    const struct {
        A availability;
        bool attached;
        std::optional<QString> serverSubtitle;
        QString expected;
    } cases[] = {
        {A::removed, true, std::nullopt, u"Removed"_s},
        {A::removed, false, std::nullopt, u"No repository attached yet"_s},
        {A::degraded, true, std::nullopt, u"Can't reach project storage"_s},
        {A::writeDenied, true, std::nullopt, u"Can't update shared project"_s},
        {A::repoPending, true, std::nullopt, u"No repository attached yet"_s},
        {A::unavailable, true, u"Storage offline"_s, u"Storage offline"_s},
        {A::ready, true, u""_s, u"0 active · 0 total"_s},
    };
    for (const auto &c : cases) {
        WorkspaceProduct made = product(c.availability, c.attached);
        made.subtitle = c.serverSubtitle;
        const WorkspaceRowModel row = rowModelFromProduct(made);
        EXPECT_EQ(row.subtitle, c.expected) << toRaw(c.availability).toStdString();
    }
    // For a project in trouble the status message repeats the subtitle, here the server's own
    // words.
    WorkspaceProduct degraded = product(A::degraded, true);
    degraded.subtitle = u"Storage offline"_s;
    EXPECT_EQ(rowModelFromProduct(degraded).statusMessage(), u"Storage offline"_s);
    // With both flags set the ready subtitle is the plain word, and the counts 3 and 4 are not
    // shown.
    EXPECT_EQ(WorkspaceAvailabilityCopy::subtitle(A::ready, std::nullopt, 3, 4, true, true), u"Ready"_s);
}

TEST(WorkspaceRowModel, RemovedProductGivesARemovedDetail)
{
    // No active sessions and 5 in total, so the badge falls back to the total; with active
    // sessions it would show those instead.
    const WorkspaceDetailModel detail =
        WorkspaceDetailModel::fromProduct(product(WorkspaceProductAvailability::removed, true, 0, 5));
    EXPECT_TRUE(detail.isRemoved);
    EXPECT_EQ(detail.row.statusKind, VexlorStatusKind::danger);
    EXPECT_EQ(detail.row.badgeCount(), 5);
    EXPECT_EQ(detail.row.statusMessage(), u"Removed"_s);
}

TEST(WorkspaceHostingProduct, LabelAndURLChoice)
{
    // Without a hosting URL the preview takes its place, and the label says which of the two it
    // is.
    const WorkspaceHostingProduct previewOnly{.previewUrl = u"https://preview.test/x"_s};
    EXPECT_EQ(previewOnly.displayLabel(), u"Preview"_s);
    EXPECT_EQ(previewOnly.primaryURLString(), u"https://preview.test/x"_s);
    EXPECT_EQ(previewOnly.primaryURL(), QUrl(u"https://preview.test/x"_s));

    // Empty strings count as no URL. The label still has a neutral text, but primaryURL() is
    // absent rather than an empty QUrl.
    const WorkspaceHostingProduct bothEmpty{.hostingUrl = u""_s, .previewUrl = u""_s};
    EXPECT_EQ(bothEmpty.displayLabel(), u"URL"_s);
    EXPECT_FALSE(bothEmpty.hasURL());
    EXPECT_EQ(bothEmpty.primaryURL(), std::nullopt);

    WorkspaceProduct made = product(WorkspaceProductAvailability::ready, true);
    made.hosting = bothEmpty;
    const WorkspaceRowModel row = rowModelFromProduct(made);
    // The row drops the label together with the URL, so the neutral "URL" text doesn't appear
    // without a link.
    EXPECT_EQ(row.hostingURLString, std::nullopt);
    EXPECT_EQ(row.hostingDisplayLabel, std::nullopt);
}

TEST(WorkspaceAvailabilityCopy, TitleAndKindTreatUnattachedAsNoRepository)
{
    using A = WorkspaceProductAvailability;
    // Leaving out the second argument reads as attached; passing false gives the no-repository
    // title even for a ready project.
    EXPECT_EQ(WorkspaceAvailabilityCopy::title(A::ready), u"Ready"_s);
    EXPECT_EQ(WorkspaceAvailabilityCopy::title(A::repoPending), u"No repository attached"_s);
    EXPECT_EQ(WorkspaceAvailabilityCopy::title(A::ready, false), u"No repository attached"_s);
    EXPECT_EQ(WorkspaceAvailabilityCopy::statusKind(A::unavailable), VexlorStatusKind::danger);
    // A missing repository outweighs the outage here too: unavailable drops from danger to
    // warning.
    EXPECT_EQ(WorkspaceAvailabilityCopy::statusKind(A::unavailable, false), VexlorStatusKind::warning);
    EXPECT_EQ(WorkspaceAvailabilityCopy::statusKind(A::ready), VexlorStatusKind::idle);
}

// The status is 400 whatever the code, so the mapping cases that use this rest on code and message
// alone. A service_unavailable is recognised without a 503.
std::exception_ptr apiError(const QString &code, const QString &message)
{
    return std::make_exception_ptr(VexlorAPIError(code, message, 400));
}

// Turns failures of different types into a kind and a text fit to show. Most cases go by the
// error's code, but the message can override it or be replaced.
TEST(WorkspacesSafeError, MapsEveryKindOfFailure)
{
    using K = WorkspacesSafeError::Kind;
    // Stands in for a message that mentions credentials; the kind is kept. The conflict "token
    // reused" is thus still alreadyConnected, only with this text.
    const QString redacted = u"Request failed. Retry without pasting credentials."_s;
    // Missing credentials are told apart by name. "Repository" becomes "Project" in shown text
    // with its capital kept. Some messages beat the code: "Repo Already Connected" makes a
    // service_unavailable alreadyConnected, and a message asking for the API key makes an
    // invalid_request vexlorKeyRequired. Where a service_unavailable has no message, a fixed text
    // is used, and a network error doesn't show its own "refused".
    const struct {
        std::exception_ptr failure;
        K kind;
        QString shownMessage;
    } cases[] = {
        {std::make_exception_ptr(CredentialStoreError::missingCredential(u"vexlor_model_key"_s)), K::vexlorKeyRequired,
         u"Sign in with Vexlor in Settings to create tasks."_s},
        {std::make_exception_ptr(CredentialStoreError::missingCredential(u"deployment_proof"_s)),
         K::controlPlaneUnreachable, u"Missing deployment proof."_s},
        {std::make_exception_ptr(CredentialStoreError::missingCredential(u"other"_s)), K::generic,
         u"credential store: missing credential"_s},
        {apiError(u"not_found"_s, u"x"_s), K::notFound, u"This project was removed. Return to Projects."_s},
        {apiError(u"forbidden"_s, u"x"_s), K::forbidden, u"This deployment can't access that project."_s},
        {apiError(u"conflict"_s, u"Repository acme/x is linked; repository stays"_s), K::alreadyConnected,
         u"Project acme/x is linked; project stays"_s},
        {apiError(u"conflict"_s, u"token reused"_s), K::alreadyConnected, redacted},
        {apiError(u"github_installation_revoked"_s, u""_s), K::githubRequired,
         u"Authorize GitHub for projects to continue. No tokens to paste."_s},
        {apiError(u"unauthorized_model"_s, u""_s), K::vexlorKeyRequired,
         u"Sign in with Vexlor in Settings to create tasks."_s},
        {apiError(u"service_unavailable"_s, u"Down for maintenance"_s), K::controlPlaneUnreachable,
         u"Down for maintenance"_s},
        {apiError(u"service_unavailable"_s, u""_s), K::controlPlaneUnreachable,
         u"Try again when the deployment is reachable."_s},
        {apiError(u"service_unavailable"_s, u"Repo Already Connected"_s), K::alreadyConnected,
         u"Repo Already Connected"_s},
        {apiError(u"invalid_request"_s, u"Add your Vexlor AI API key first"_s), K::vexlorKeyRequired,
         u"Sign in with Vexlor in Settings to create tasks."_s},
        {apiError(u"invalid_request"_s, u"Bad name"_s), K::generic, u"Bad name"_s},
        {apiError(u"repo_required"_s, u""_s), K::attachRequired,
         u"This project has no repository yet. Attach one through GitHub when ready."_s},
        {std::make_exception_ptr(NetworkError(QNetworkReply::ConnectionRefusedError, u"refused"_s)),
         K::controlPlaneUnreachable, u"Try again when the deployment is reachable."_s},
        {std::make_exception_ptr(std::runtime_error("ssh key rejected")), K::generic, redacted},
    };
    // The shown text labels a failing case, because the exception pointer itself can't be printed
    // usefully.
    for (const auto &c : cases) {
        const WorkspacesSafeError error = workspacesSafeErrorFrom(c.failure);
        EXPECT_EQ(error.kind(), c.kind) << c.shownMessage.toStdString();
        EXPECT_EQ(error.message(), c.shownMessage);
        // Titles are not compared word for word; a case only has to have one.
        EXPECT_FALSE(error.title().isEmpty());
    }
}

TEST(RedactCredentials, LowerCasedSubstringTests)
{
    const QString redacted = u"Request failed. Retry without pasting credentials."_s;
    // The search is for parts of words, without regard to case. "compatible" is replaced because
    // it contains "pat", while "Name taken" passes, as "taken" is not "token". An empty message
    // stays empty.
    const struct {
        QString message;
        bool redacts;
    } cases[] = {
        {u"Bad PAT"_s, true},       {u"compatible"_s, true},  {u"SSH refused"_s, true}, {u"Token expired"_s, true},
        {u"client SECRET"_s, true}, {u"Name taken"_s, false}, {u""_s, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redactCredentials(c.message), c.redacts ? redacted : c.message) << c.message.toStdString();
}

TEST(AddRepoFlow, RawValuesAreExactAndTextsMatch)
{
    // Raw values are matched with their case: the same word with a capital first letter gives no
    // value.
    EXPECT_EQ(fromRaw<AddRepoFlowState>(u"installationSelection"_s), AddRepoFlowState::installationSelection);
    EXPECT_EQ(fromRaw<AddRepoFlowState>(u"InstallationSelection"_s), std::nullopt);
    EXPECT_EQ(fromRaw<AddRepoUIStep>(u"localCreate"_s), AddRepoUIStep::localCreate);
    // The repository list and the disconnected state share one headline, so a change to either
    // text must keep them equal.
    EXPECT_EQ(headline(AddRepoFlowState::repoList), headline(AddRepoFlowState::disconnected));
    EXPECT_EQ(headline(AddRepoFlowState::disconnected), u"Add a Project"_s);
    EXPECT_EQ(title(AddRepoFlowState::writeDenied), headline(AddRepoFlowState::writeDenied));
    EXPECT_EQ(message(AddRepoFlowState::connecting), u"Setting up the project…"_s);
    EXPECT_EQ(message(AddRepoFlowState::deniedCancelled),
              u"Authorization was cancelled or denied. Retry when ready - no credentials to paste."_s);
}

TEST(GithubConnectionStateKind, UnknownStatesReadAsDisconnected)
{
    // fromRaw is strict and reports an unknown text as absent. githubConnectionStateKind builds on
    // known texts only too, but answers disconnected instead, so "Connected" with a capital leads
    // the flow to its disconnected state while "connected" leads to the repository list.
    EXPECT_EQ(fromRaw<GithubConnectionStateKind>(u"Connected"_s), std::nullopt);
    EXPECT_EQ(githubConnectionStateKind(u"Connected"_s), GithubConnectionStateKind::disconnected);
    EXPECT_EQ(flowState(githubConnectionStateKind(u"Connected"_s)), AddRepoFlowState::disconnected);
    EXPECT_EQ(flowState(githubConnectionStateKind(u"connected"_s)), AddRepoFlowState::repoList);
    // Pending approval shares a flow state with expired or revoked access. The title below keeps
    // its own wording, so the user can still tell it apart.
    EXPECT_EQ(flowState(githubConnectionStateKind(u"org_approval_pending"_s)), AddRepoFlowState::expiredRevoked);
    EXPECT_EQ(title(GithubConnectionStateKind::orgApprovalPending), u"Organization approval pending"_s);
}

TEST(AddRepoRows, InstallationTitleAndRepositoryVisibility)
{
    // No label is set at first, so the title falls back to the account login.
    GithubInstallation installation{.accountLogin = u"octo"_s, .accountType = u"User"_s, .id = u"i"_s};
    EXPECT_EQ(AddRepoInstallationModel::fromInstallation(installation).title, u"octo"_s);
    // Only an absent label falls back. An empty one is taken as it is and gives an empty title,
    // unlike the project subtitle, where empty counts as absent.
    installation.label = u""_s;
    EXPECT_EQ(AddRepoInstallationModel::fromInstallation(installation).title, u""_s);
    EXPECT_EQ(AddRepoInstallationModel::fromInstallation(installation).subtitle, u"User"_s);

    // The subtitle depends on isPrivate alone, so the same repository is used for both values.
    GithubRepo repo{.fullName = u"o/r"_s, .id = u"r"_s, .isPrivate = true};
    EXPECT_EQ(AddRepoRepoModel::fromRepo(repo).subtitle, u"Private"_s);
    repo.isPrivate = false;
    EXPECT_EQ(AddRepoRepoModel::fromRepo(repo).subtitle, u"Public"_s);
}

} // namespace
