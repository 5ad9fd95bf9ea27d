#include "settings/CommandLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <qcoro/qcoroprocess.h>

namespace kestrola {

namespace {

// Where users' own tools live on Linux, ahead of whatever PATH the desktop session gave us.
QString extendedPath(const QProcessEnvironment& environment) {
    const QString own = environment.contains(QStringLiteral("PATH"))
                            ? environment.value(QStringLiteral("PATH"))
                            : QStringLiteral("/usr/bin:/bin");
    return QDir::homePath() + QStringLiteral("/.local/bin:/usr/local/bin:") + own;
}

// Shells report a command ended by signal N as status 128 + N.
constexpr int signalStatusBase = 128;

} // namespace

QCoro::Task<CommandLibrary::RunResult> CommandLibrary::run(const QString& script,
                                                           const QString& shell) {
    QProcess process;
    process.setProgram(shell);
    const QStringList arguments = {QStringLiteral("-c"), script};
    process.setArguments(arguments);
    process.setWorkingDirectory(QDir::homePath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), extendedPath(environment));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());

    process.start();
    const bool started = co_await qCoro(process).waitForStarted(-1);
    if (!started) {
        if (!QFileInfo(shell).exists()) {
            co_return RunResult{0, QStringLiteral("The shell %1 is not installed.").arg(shell)};
        }
        co_return RunResult{
            0, QStringLiteral("Could not start %1: %2").arg(shell, process.errorString())};
    }
    if (process.state() != QProcess::NotRunning) {
        co_await qCoro(process).waitForFinished(-1);
    }
    // On a crash exit QProcess keeps the number of the signal that ended the shell.
    if (process.exitStatus() == QProcess::CrashExit) {
        co_return RunResult{signalStatusBase + process.exitCode(), std::nullopt};
    }
    co_return RunResult{process.exitCode(), std::nullopt};
}

} // namespace kestrola
