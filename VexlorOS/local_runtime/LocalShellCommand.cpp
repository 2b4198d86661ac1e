#include "VexlorOS/local_runtime/LocalShellCommand.h"

#include "VexlorOS/local_runtime/RuntimeLogging.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

void signalGroup(qint64 group, int signal)
{
    if (group > 0)
        ::kill(-pid_t(group), signal);
}

} // namespace

LocalShellCommand::LocalShellCommand(Options options, CancelToken token, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_token(std::move(token))
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &LocalShellCommand::readAvailable);
    connect(&m_process, &QProcess::finished, this, &LocalShellCommand::onProcessFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &LocalShellCommand::onProcessError);
    connect(m_token.state(), &CancelState::cancelled, this, &LocalShellCommand::terminate);
}

LocalShellCommand::~LocalShellCommand()
{
    // Normally the shell has ended before its command object goes. If not (the owner was torn
    // down mid-run), nothing may outlive it: kill the group so QProcess's own clean-up is brief.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.disconnect(this);
        signalGroup(m_processGroup, SIGKILL);
    }
}

QStringList LocalShellCommand::withheldEnvironment()
{
    return {u"VEXLOR_DEPLOYMENT_PROOF"_s, u"VEXLOR_MODEL_KEY"_s};
}

QString LocalShellCommand::shellProgram()
{
    return u"/bin/zsh"_s;
}

void LocalShellCommand::start()
{
    if (m_options.program.isEmpty()) {
        m_process.setProgram(shellProgram());
        m_process.setArguments({u"-lc"_s, m_options.command});
    } else {
        m_process.setProgram(m_options.program);
        m_process.setArguments(m_options.arguments);
    }
    m_process.setWorkingDirectory(m_options.workingDirectory);
    // The app may take its deployment proof and model key from its own environment. A command
    // must not inherit them: whatever it prints goes to the model and, as tool events, to every
    // viewer of the session.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : withheldEnvironment())
        environment.remove(name);
    for (const auto &[name, value] : m_options.environment)
        environment.insert(name, value);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Nobody can type into the command: a program that reads its input sees the end at once
    // instead of waiting for the time limit.
    m_process.setStandardInputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec; setpgid is safe there.
    m_process.setChildProcessModifier([inChild = m_options.inChild] {
        ::setpgid(0, 0);
        if (inChild)
            inChild();
    });
    m_process.start(QIODevice::ReadOnly);
    if (m_finished)
        return; // could not start, already reported
    if (const qint64 pid = m_process.processId(); pid > 0) {
        m_processGroup = pid;
        // The child makes its group itself; doing it here as well closes the window in which a
        // stop could come before the child got that far.
        ::setpgid(pid_t(pid), pid_t(pid));
    }
    m_timeLimit.start([self = QPointer<LocalShellCommand>(this), wait = m_options.wait, limit = m_options.timeout](
                          CancelToken token) { return timeLimit(self, wait, limit, std::move(token)); },
                      lcRuntime(), "shell time limit");
    if (m_token.isCancelled())
        terminate();
}

QCoro::Task<> LocalShellCommand::timeLimit(QPointer<LocalShellCommand> self, LocalRuntimeIntervals::Wait wait,
                                           std::chrono::milliseconds limit, CancelToken token)
{
    // Cancelled when the command ended first.
    const bool passed = co_await waitOut(std::move(wait), std::max(limit, std::chrono::milliseconds(0)), token);
    if (passed && self)
        self->terminate();
}

void LocalShellCommand::terminate()
{
    if (m_finished || m_terminated || m_processGroup <= 0)
        return;
    m_terminated = true;
    m_timeLimit.cancel();
    if (::kill(-pid_t(m_processGroup), SIGTERM) != 0 && errno == ESRCH)
        ::kill(pid_t(m_processGroup), SIGTERM); // the shell is still ours: QProcess has not reaped it
    // Whatever ignores SIGTERM is killed after the grace. The timer is not tied to this object:
    // background processes of the group must go even when the shell ended (and this call with
    // it) right away.
    const qint64 group = m_processGroup;
    QTimer::singleShot(m_options.terminateGrace, [group] { signalGroup(group, SIGKILL); });
}

void LocalShellCommand::readAvailable()
{
    for (;;) {
        const qint64 available = m_process.bytesAvailable();
        if (available <= 0)
            return;
        const qsizetype room = m_options.keepBytes - m_outcome.output.size();
        if (room > 0) {
            m_outcome.output += m_process.read(std::min<qint64>(room, available));
        } else {
            m_outcome.outputCut = true;
            m_process.skip(available);
        }
    }
}

void LocalShellCommand::onProcessFinished(int exitCode, QProcess::ExitStatus)
{
    readAvailable();
    m_outcome.started = true;
    // A command stopped at the time limit or by the caller reports SIGTERM's number, also when
    // it ignored SIGTERM and had to be killed.
    m_outcome.status = m_terminated ? SIGTERM : exitCode;
    finish();
}

void LocalShellCommand::onProcessError(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart)
        return; // a crash or a read error still ends in `finished` from QProcess
    m_outcome.started = false;
    m_outcome.startError = m_process.errorString();
    finish();
}

void LocalShellCommand::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_timeLimit.cancel();
    Q_EMIT finished();
}

} // namespace vexlor

#include "moc_LocalShellCommand.cpp"
