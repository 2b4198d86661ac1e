#pragma once

// The steps and states of the add-a-project flow with the texts the screen shows, the rows of
// installations and repositories, and the kind of the deployment's GitHub connection.

#include "VexlorOS/model/Enumeration.h"
#include "VexlorOS/model/WorkspaceTypes.h"

#include <QString>

#include <optional>

namespace vexlor {

VEXLOR_ENUM(AddRepoUIStep, pathChoice, "pathChoice", localCreate, "localCreate", githubConnect, "githubConnect")

VEXLOR_ENUM(AddRepoFlowState, disconnected, "disconnected", authorizing, "authorizing", installationSelection,
            "installationSelection", repoList, "repoList", connecting, "connecting", ready, "ready", deniedCancelled,
            "deniedCancelled", expiredRevoked, "expiredRevoked", noRepos, "noRepos", writeDenied, "writeDenied")

QString title(AddRepoFlowState state);
QString headline(AddRepoFlowState state);
QString message(AddRepoFlowState state);

struct AddRepoInstallationModel {
    QString id{};
    QString title{};
    QString subtitle{};
    std::optional<QString> manageAccessUrl{};

    bool operator==(const AddRepoInstallationModel &) const = default;
    static AddRepoInstallationModel fromInstallation(const GithubInstallation &installation);
};

struct AddRepoRepoModel {
    QString id{};
    QString title{};
    QString subtitle{};
    bool isPrivate = false;

    bool operator==(const AddRepoRepoModel &) const = default;
    static AddRepoRepoModel fromRepo(const GithubRepo &repo);
};

// Read from the `state` text of a connection status; other texts can arrive.
VEXLOR_ENUM(GithubConnectionStateKind, disconnected, "disconnected", connected, "connected", needsAttention,
            "needs_attention", orgApprovalPending, "org_approval_pending", revoked, "revoked")

// Any text that is not one of the five wire states reads as disconnected.
GithubConnectionStateKind githubConnectionStateKind(const QString &wireState);
QString title(GithubConnectionStateKind kind);
AddRepoFlowState flowState(GithubConnectionStateKind kind);

} // namespace vexlor
