// Compiled into the test programs that drive network replies: the test that runs when Qt's
// network layer reports a reply given a second error ("this method must only be called once")
// fails. That report means one of ours stopped a reply with an error while Qt's network thread had
// one of its own on the way (see releaseReply); it appears nowhere else, whatever the test checks.
// Messages still reach the handler that was there before (and a test's LogCapture, while one
// lives, sees them instead: it checks for itself).

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler handlerBeforeNetworkGuard = nullptr;

void failOnSecondError(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.contains(QStringLiteral("must only be called once")))
        ADD_FAILURE() << "Qt reported a network reply's second error: " << text.toStdString();
    if (handlerBeforeNetworkGuard)
        handlerBeforeNetworkGuard(type, context, text);
}

class NetworkWarningGuard final : public ::testing::Environment {
public:
    void SetUp() override { handlerBeforeNetworkGuard = qInstallMessageHandler(&failOnSecondError); }
    void TearDown() override { qInstallMessageHandler(handlerBeforeNetworkGuard); }
};

[[maybe_unused]] const ::testing::Environment *const networkWarningGuard =
    ::testing::AddGlobalTestEnvironment(new NetworkWarningGuard);

} // namespace
