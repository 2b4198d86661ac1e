#include "VexlorOS/platform/LaunchSecrets.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace vexlor::LaunchSecrets {

namespace {

struct Kept {
    std::mutex lock;
    QProcessEnvironment values;
};

Kept &kept()
{
    static Kept instance;
    return instance;
}

} // namespace

QStringList variables()
{
    return {u"VEXLOR_DEPLOYMENT_PROOF"_s, u"VEXLOR_MODEL_KEY"_s};
}

void withdrawFromEnvironment()
{
    Kept &store = kept();
    std::lock_guard hold(store.lock);
    for (const QString &name : variables()) {
        const QByteArray encoded = name.toLatin1();
        if (!qEnvironmentVariableIsSet(encoded.constData()))
            continue;
        store.values.insert(name, qEnvironmentVariable(encoded.constData()));
        qunsetenv(encoded.constData());
    }
}

QProcessEnvironment withdrawn()
{
    Kept &store = kept();
    std::lock_guard hold(store.lock);
    return store.values;
}

} // namespace vexlor::LaunchSecrets
