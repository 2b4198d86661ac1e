/*
 * Turns the states of the add-a-project flow into the fixed texts the screen shows, and service
 * data into rows and flow states. The three text lookups read one shared static table, so the
 * title, headline and message of a state stand side by side. A connection's wire text passes
 * through githubConnectionStateKind and then flowState, which decides where the flow resumes.
 */
#include "VexlorOS/projects/AddRepoFlow.h"

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

struct FlowTexts {
    QString title;
    QString headline;
    QString message;
};

// The enum value is the index, so the rows must stand in the declaration order of
// AddRepoFlowState: noRepos, the ninth state, reads the ninth row. A surplus row fails to compile,
// but a state added without a row gets empty texts.
const FlowTexts &texts(AddRepoFlowState state)
{
    static const std::array<FlowTexts, allCases<AddRepoFlowState>().size()> table{{
        {u"Disconnected"_s, u"Add a Project"_s, u"Connect GitHub to import a repository. No tokens to paste."_s},
        {u"Authorizing"_s, u"Authorize in browser"_s,
         u"Finish installing the Vexlor app in your browser, then tap Try again."_s},
        {u"Installation selection"_s, u"Choose installation"_s,
         u"Pick a personal or organization installation for repository access."_s},
        {u"Repository list"_s, u"Add a Project"_s, u"Search and select an authorized repository to connect."_s},
        {u"Connecting"_s, u"Connecting repository"_s, u"Setting up the project…"_s},
        {u"Ready"_s, u"Project ready"_s, u"The project is ready."_s},
        {u"Denied or cancelled"_s, u"Authorization cancelled"_s,
         u"Authorization was cancelled or denied. Retry when ready - no credentials to paste."_s},
        {u"Expired or revoked"_s, u"GitHub connection expired"_s,
         u"Reconnect GitHub before adding more repositories."_s},
        {u"No repositories"_s, u"No repositories available"_s,
         u"This installation has no granted repositories. Use Manage repository access on GitHub, then refresh."_s},
        {u"Can't update shared repository"_s, u"Can't update shared repository"_s,
         u"This repository can't update the shared project. Fix access on GitHub, then retry."_s},
    }};
    return table[static_cast<size_t>(state)];
}

} // namespace

QString title(AddRepoFlowState state)
{
    return texts(state).title;
}

QString headline(AddRepoFlowState state)
{
    return texts(state).headline;
}

QString message(AddRepoFlowState state)
{
    return texts(state).message;
}

AddRepoInstallationModel AddRepoInstallationModel::fromInstallation(const GithubInstallation &installation)
{
    // An empty label is still the label the owner chose.
    return {installation.id, installation.label.value_or(installation.accountLogin), installation.accountType,
            installation.manageAccessUrl};
}

AddRepoRepoModel AddRepoRepoModel::fromRepo(const GithubRepo &repo)
{
    // Subtitle and flag come from the same field, so the word shown and the value tested cannot
    // disagree.
    return {repo.id, repo.fullName, repo.isPrivate ? u"Private"_s : u"Public"_s, repo.isPrivate};
}

GithubConnectionStateKind githubConnectionStateKind(const QString &wireState)
{
    return fromRaw<GithubConnectionStateKind>(wireState).value_or(GithubConnectionStateKind::disconnected);
}

QString title(GithubConnectionStateKind kind)
{
    switch (kind) {
    case GithubConnectionStateKind::disconnected:
        return u"Disconnected"_s;
    case GithubConnectionStateKind::connected:
        return u"Connected"_s;
    case GithubConnectionStateKind::needsAttention:
        return u"Needs attention"_s;
    case GithubConnectionStateKind::orgApprovalPending:
        return u"Organization approval pending"_s;
    case GithubConnectionStateKind::revoked:
        return u"Revoked"_s;
    }
    // Reached only by a value outside the enum. With no default label, the compiler can warn when
    // a new kind has no text.
    return {};
}

AddRepoFlowState flowState(GithubConnectionStateKind kind)
{
    switch (kind) {
    case GithubConnectionStateKind::disconnected:
        return AddRepoFlowState::disconnected;
    case GithubConnectionStateKind::connected:
        return AddRepoFlowState::repoList;
    // Three kinds share one flow state and so the same headline and message; title(kind) is what
    // still tells them apart.
    case GithubConnectionStateKind::needsAttention:
    case GithubConnectionStateKind::orgApprovalPending:
    case GithubConnectionStateKind::revoked:
        return AddRepoFlowState::expiredRevoked;
    }
    return AddRepoFlowState::disconnected;
}

} // namespace vexlor
