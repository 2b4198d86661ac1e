#pragma once

#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/CredentialStoreing.h"
#include "VexlorOS/platform/async/Sleep.h"

#include <chrono>
#include <optional>

namespace vexlor::test {

// A credential store in memory whose writes can be made to fail (as a refusing keychain does),
// optionally after an injected pause.
class ScriptedCredentialStore final : public CredentialStoreing {
public:
    explicit ScriptedCredentialStore(std::optional<QString> modelKey = std::nullopt) : modelKey(std::move(modelKey)) {}

    std::optional<QString> readModelKey() const override { return modelKey; }
    QCoro::Task<> saveModelKey(std::optional<QString> value) override
    {
        ++saves;
        if (failSaves)
            throw CredentialStoreError::unexpectedStatus(-25308);
        modelKey = value && !value->isEmpty() ? value : std::nullopt;
        co_return;
    }
    std::optional<QString> readDeploymentProof() const override { return QStringLiteral("proof"); }
    QCoro::Task<> saveDeploymentProof(std::optional<QString>) override { co_return; }
    QCoro::Task<> clearAll() override
    {
        modelKey.reset();
        co_return;
    }

    std::optional<QString> modelKey;
    bool failSaves = false;
    int saves = 0;
};

} // namespace vexlor::test
