#pragma once

#include <QString>

#include <exception>

namespace vexlor {

// Why a start-mode composer could not create its session. The owners' session-creation hooks
// throw it; the composer shows its text and, for a missing local folder, asks its owner to show
// the folder setup.
class StartComposerError : public std::exception {
public:
    enum class Kind { needsWorkspace, needsLocalSetup };

    explicit StartComposerError(Kind kind) : kind(kind) {}
    static StartComposerError needsWorkspace() { return StartComposerError(Kind::needsWorkspace); }
    static StartComposerError needsLocalSetup() { return StartComposerError(Kind::needsLocalSetup); }

    Kind kind;

    // The text the composer shows for this failure.
    QString text() const
    {
        return kind == Kind::needsWorkspace
                   ? QStringLiteral("Choose a project to start.")
                   : QStringLiteral("Choose a local folder or attach a GitHub repository for This Computer.");
    }
    const char *what() const noexcept override
    {
        return kind == Kind::needsWorkspace ? "start composer: needs a workspace"
                                            : "start composer: needs a local folder";
    }
    bool operator==(const StartComposerError &other) const noexcept { return kind == other.kind; }
};

} // namespace vexlor
