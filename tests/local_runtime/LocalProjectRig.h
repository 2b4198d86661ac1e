#pragma once

#include "VexlorOS/client/InMemoryCredentialStore.h"
#include "VexlorOS/local_runtime/LocalWorkspaceBindings.h"
#include "VexlorOS/platform/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

namespace vexlor::test {

// What every engine rig starts from: project "p1" bound to the folder "p1" inside a temporary
// folder, on the machine "Test Box", with a model key and a deployment proof stored.
struct LocalProjectRig {
    LocalProjectRig()
    {
        QDir().mkpath(folder());
        bindings->setFolder(QUrl::fromLocalFile(folder()), QStringLiteral("p1"));
    }

    QString folder() const { return dir.filePath(QStringLiteral("p1")); }

    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("d.ini")));
    std::shared_ptr<LocalWorkspaceBindings> bindings = std::make_shared<LocalWorkspaceBindings>(
        defaults, nullptr, [] { return std::optional<QString>(QStringLiteral("Test Box")); });
    std::shared_ptr<InMemoryCredentialStore> store =
        std::make_shared<InMemoryCredentialStore>(QStringLiteral("model-key"), QStringLiteral("proof"));
};

} // namespace vexlor::test
