#pragma once

// Projects (the API's workspaces) with their counts and hosting state, the GitHub App
// connection with its installations and repositories, the project memory, and where a session
// works inside a project.

#include "VexlorOS/model/CursorPage.h"
#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/model/Fields.h"
#include "VexlorOS/model/JSONValue.h"

#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

// Where a session works: its project and, optionally, a directory in it.
struct LocationRef {
    std::optional<QString> directory{};
    QString workspaceId{};

    VEXLOR_RECORD_EQUALITY(LocationRef)
    VEXLOR_FIELDS(LocationRef, directory, workspaceId)
};

// ---- Projects ----

struct WorkspaceCounts {
    qint64 activeSessions = 0;
    qint64 totalSessions = 0;

    VEXLOR_RECORD_EQUALITY(WorkspaceCounts)
    VEXLOR_FIELDS(WorkspaceCounts, activeSessions, totalSessions)
};

// Hosting and preview state; the statuses are the control plane's own words, kept verbatim.
struct WorkspaceHosting {
    std::optional<QString> hostingStatus{};
    std::optional<QString> hostingUrl{};
    std::optional<QString> previewStatus{};
    std::optional<QString> previewUrl{};
    std::optional<QString> updatedAt{};

    VEXLOR_RECORD_EQUALITY(WorkspaceHosting)
    VEXLOR_FIELDS(WorkspaceHosting, hostingStatus, hostingUrl, previewStatus, previewUrl, updatedAt)
};

// One project. An absent `repoAttached` is not the same as false.
struct Workspace {
    WorkspaceAvailability availability{};
    WorkspaceCounts counts{};
    QString createdAt{};
    QString displayName{};
    std::optional<WorkspaceHosting> hosting{};
    QString id{};
    ListSignal listSignal{};
    std::optional<bool> repoAttached{};
    std::optional<QString> repoFullName{};
    std::optional<QString> subtitle{};
    QString updatedAt{};

    VEXLOR_RECORD_EQUALITY(Workspace)
    VEXLOR_FIELDS(Workspace, availability, counts, createdAt, displayName, hosting, id, listSignal, repoAttached,
                  repoFullName, subtitle, updatedAt)
};

struct WorkspaceList {
    CursorPage cursor{};
    std::vector<Workspace> data{};

    VEXLOR_RECORD_EQUALITY(WorkspaceList)
    VEXLOR_FIELDS(WorkspaceList, cursor, data)
};

// A project without a repository.
struct WorkspaceCreateRequest {
    QString displayName{};
    std::optional<QString> subtitle{};

    VEXLOR_RECORD_EQUALITY(WorkspaceCreateRequest)
    VEXLOR_FIELDS(WorkspaceCreateRequest, displayName, subtitle)
};

struct WorkspaceAttachRequest {
    std::optional<QString> installationId{};
    QString repoId{};

    VEXLOR_RECORD_EQUALITY(WorkspaceAttachRequest)
    VEXLOR_FIELDS(WorkspaceAttachRequest, installationId, repoId)
};

// ---- GitHub connection ----

// The start of a GitHub App authorization in the browser; `state` must come back unchanged.
struct GithubAuthorizeBegin {
    QString authorizationUrl{};
    std::optional<QString> expiresAt{};
    QString state{};

    VEXLOR_RECORD_EQUALITY(GithubAuthorizeBegin)
    VEXLOR_FIELDS(GithubAuthorizeBegin, authorizationUrl, expiresAt, state)
};

// What the App's browser callback carried back, forwarded as it came.
struct GithubAuthorizeCallback {
    std::optional<QString> code{};
    std::optional<QString> error{};
    std::optional<QString> errorDescription{};
    std::optional<QString> installationId{};
    std::optional<QString> setupAction{};
    QString state{};

    VEXLOR_RECORD_EQUALITY(GithubAuthorizeCallback)
    VEXLOR_FIELDS(GithubAuthorizeCallback, code, error, errorDescription, installationId, setupAction, state)
};

// `state` is text, not an enumeration, so a state this app does not know still decodes.
struct GithubConnectionStatus {
    std::optional<QString> accountLogin{};
    std::optional<QString> installationId{};
    std::optional<QString> installationLabel{};
    std::optional<QString> manageAccessUrl{};
    QString state{};
    std::optional<QString> updatedAt{};

    VEXLOR_RECORD_EQUALITY(GithubConnectionStatus)
    VEXLOR_FIELDS(GithubConnectionStatus, accountLogin, installationId, installationLabel, manageAccessUrl, state,
                  updatedAt)
};

struct GithubInstallation {
    QString accountLogin{};
    QString accountType{};
    QString id{};
    std::optional<QString> label{};
    std::optional<QString> manageAccessUrl{};

    VEXLOR_RECORD_EQUALITY(GithubInstallation)
    VEXLOR_FIELDS(GithubInstallation, accountLogin, accountType, id, label, manageAccessUrl)
};

struct GithubInstallationList {
    CursorPage cursor{};
    std::vector<GithubInstallation> data{};

    VEXLOR_RECORD_EQUALITY(GithubInstallationList)
    VEXLOR_FIELDS(GithubInstallationList, cursor, data)
};

// One repository an installation reaches. Its key "private" is a C++ keyword, so the member is
// `isPrivate` and the table names the key by hand.
struct GithubRepo {
    std::optional<QString> defaultBranch{};
    QString fullName{};
    QString id{};
    QString name{};
    QString ownerLogin{};
    bool isPrivate = false;

    VEXLOR_RECORD_EQUALITY(GithubRepo)
    static constexpr auto vexlorFields()
    {
        return std::tuple{VEXLOR_FOR_EACH_FIELD(GithubRepo, defaultBranch, fullName, id, name, ownerLogin),
                          field("private", &GithubRepo::isPrivate)};
    }
};

struct GithubRepoList {
    CursorPage cursor{};
    std::vector<GithubRepo> data{};

    VEXLOR_RECORD_EQUALITY(GithubRepoList)
    VEXLOR_FIELDS(GithubRepoList, cursor, data)
};

// Makes a new project from a repository.
struct GithubConnectRequest {
    std::optional<QString> displayName{};
    std::optional<QString> installationId{};
    QString repoId{};

    VEXLOR_RECORD_EQUALITY(GithubConnectRequest)
    VEXLOR_FIELDS(GithubConnectRequest, displayName, installationId, repoId)
};

// ---- Project memory ----

struct MemorySearchRequest {
    std::optional<qint64> limit{};
    std::optional<QString> purpose{};
    QString query{};

    VEXLOR_RECORD_EQUALITY(MemorySearchRequest)
    VEXLOR_FIELDS(MemorySearchRequest, limit, purpose, query)
};

// The scores are floating; an integral JSON number such as 1 reads as 1.0.
struct MemorySearchHit {
    QString id{};
    std::optional<QString> path{};
    double score = 0;
    QString snippet{};
    std::optional<double> textScore{};
    std::optional<double> vectorScore{};

    VEXLOR_RECORD_EQUALITY(MemorySearchHit)
    VEXLOR_FIELDS(MemorySearchHit, id, path, score, snippet, textScore, vectorScore)
};

struct MemorySearchResponse {
    std::optional<bool> degraded{};
    std::vector<MemorySearchHit> hits{};
    QString workspaceId{};

    VEXLOR_RECORD_EQUALITY(MemorySearchResponse)
    VEXLOR_FIELDS(MemorySearchResponse, degraded, hits, workspaceId)
};

// The engines define their own members; both maps are required but may be empty. The code-index
// engine (trabex) is declared first.
struct MemoryStatus {
    JSONObject trabex{};
    JSONObject mnemra{};
    QString workspaceId{};

    VEXLOR_RECORD_EQUALITY(MemoryStatus)
    VEXLOR_FIELDS(MemoryStatus, trabex, mnemra, workspaceId)
};

} // namespace vexlor
