#include "actions/ShellCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <array>
#include <coroutine>
#include <memory>
#include <set>

namespace kestrola {

namespace {

// Where users' own tools live on Linux, ahead of whatever PATH the desktop session gave us.
QString extendedPath(const QProcessEnvironment& environment) {
    const QString own = environment.contains(QStringLiteral("PATH"))
                            ? environment.value(QStringLiteral("PATH"))
                            : QStringLiteral("/usr/bin:/bin");
    return QDir::homePath() + QStringLiteral("/.local/bin:/usr/local/bin:") + own;
}

// Resumes the waiting coroutine once the process has finished or could not be started at all.
// (Waiting for the start alone would never end when the program cannot be started.)
struct ProcessEnd {
    QProcess& process;

    bool await_ready() const { return process.state() == QProcess::NotRunning; }

    void await_suspend(std::coroutine_handle<> waiting) {
        auto connections = std::make_shared<std::array<QMetaObject::Connection, 2>>();
        auto resume = [this, waiting, connections] {
            QObject::disconnect((*connections)[0]);
            QObject::disconnect((*connections)[1]);
            // Queued, so the coroutine (which owns the process) does not end inside the
            // process's own signal.
            QMetaObject::invokeMethod(
                &process, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        };
        (*connections)[0] = QObject::connect(&process, &QProcess::finished, resume);
        (*connections)[1] = QObject::connect(&process, &QProcess::errorOccurred,
                                             [resume](QProcess::ProcessError e) {
                                                 if (e == QProcess::FailedToStart) {
                                                     resume();
                                                 }
                                             });
    }

    void await_resume() const {}
};

// Shells report a command ended by signal N as status 128 + N.
constexpr int signalStatusBase = 128;

} // namespace

bool ShellCommand::isRunnable(const QString& path) {
    const QFileInfo file(path);
    return file.isFile() && file.isExecutable();
}

QString ShellCommand::shellFor(const QString& loginShell,
                               const std::function<bool(const QString&)>& runnable) {
    static const std::set<QString> posixFamily = {QStringLiteral("sh"),   QStringLiteral("dash"),
                                                  QStringLiteral("bash"), QStringLiteral("zsh"),
                                                  QStringLiteral("ksh"),  QStringLiteral("ksh93"),
                                                  QStringLiteral("mksh")};
    const QString name = loginShell.section(QLatin1Char('/'), -1);
    if (!loginShell.startsWith(QLatin1Char('/')) || posixFamily.count(name) == 0 ||
        !runnable(loginShell)) {
        return fallbackShell;
    }
    return loginShell;
}

QCoro::Task<ShellCommand::Result> ShellCommand::run(const QString& script, const QString& shell) {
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
    co_await ProcessEnd{process};
    if (process.error() == QProcess::FailedToStart) {
        if (!QFileInfo(shell).exists()) {
            co_return Result{0, QStringLiteral("The shell %1 is not installed.").arg(shell)};
        }
        co_return Result{
            0, QStringLiteral("Could not start %1: %2").arg(shell, process.errorString())};
    }
    // On a crash exit QProcess keeps the number of the signal that ended the shell.
    if (process.exitStatus() == QProcess::CrashExit) {
        co_return Result{signalStatusBase + process.exitCode(), std::nullopt};
    }
    co_return Result{process.exitCode(), std::nullopt};
}

} // namespace kestrola
