#pragma once

#include "VexlorOS/local_runtime/LocalRuntimeIntervals.h"
#include "VexlorOS/platform/async/CancelToken.h"
#include "VexlorOS/platform/async/TaskHandle.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>

namespace vexlor {

// One command run through a zsh login shell in a folder (or one program run directly), with stdout
// and stderr merged into one stream. Everything is event driven on the calling thread: no wait
// ever blocks it.
//
// The shell starts its own process group, so stopping it (at the time limit or when the caller
// cancels) reaches everything the command started: SIGTERM to the group first, SIGKILL after a
// short grace for whatever ignores it. The result is ready as soon as the shell itself has
// exited; a background process that still holds the output pipe open does not hold the call.
//
// Only the head of the output is kept (what the output cap can use); the rest is read and
// dropped, so a command that prints gigabytes neither blocks on a full pipe nor fills memory.
class LocalShellCommand : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString command;
        // When set, this program runs with `arguments` in place of the shell and `command`:
        // nothing stands between it and the system (no login shell, no start-up files).
        QString program;
        QStringList arguments;
        // Added to (or replacing in) the environment the command inherits.
        std::map<QString, QString> environment;
        // None: the app's own.
        QString workingDirectory;
        std::chrono::milliseconds timeout{120'000};
        std::chrono::milliseconds terminateGrace{2'000};
        // How many bytes of output are kept. Enough for the output cap with room for long
        // characters; anything beyond is drained and dropped.
        qsizetype keepBytes = 1024 * 1024;
        // How the command waits for its time limit; tests end the wait when they choose.
        LocalRuntimeIntervals::Wait wait = &sleepFor;
        // Run in the shell's process between fork and exec, after it made its group: system calls
        // only.
        std::function<void()> inChild;
    };

    // How the run ended.
    struct Outcome {
        bool started = false;
        QString startError;     // when not started: why
        int status = 0;         // exit status, or the signal number; 15 when we stopped it
        QByteArray output;      // the kept head of the merged output
        bool outputCut = false; // more output came than was kept
    };

    explicit LocalShellCommand(Options options, CancelToken token = {}, QObject *parent = nullptr);
    ~LocalShellCommand() override;

    // Starts the shell; `finished` follows exactly once (also when it cannot start).
    void start();
    bool isFinished() const noexcept { return m_finished; }
    const Outcome &outcome() const noexcept { return m_outcome; }

    // Stops the whole process group; safe to call at any time, also after the end.
    void terminate();

    // The app's own credential variables, which commands never see.
    static QStringList withheldEnvironment();
    // The shell every command runs in.
    static QString shellProgram();

Q_SIGNALS:
    void finished();

private:
    void readAvailable();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onProcessError(QProcess::ProcessError error);
    void finish();
    static QCoro::Task<> timeLimit(QPointer<LocalShellCommand> self, LocalRuntimeIntervals::Wait wait,
                                   std::chrono::milliseconds limit, CancelToken token);

    Options m_options;
    CancelToken m_token;
    QProcess m_process;
    TaskHandle m_timeLimit;
    qint64 m_processGroup = 0;
    bool m_terminated = false;
    bool m_finished = false;
    Outcome m_outcome;
};

} // namespace vexlor
