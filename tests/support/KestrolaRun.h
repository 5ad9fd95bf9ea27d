#pragma once

// The one way tests run the `kestrola` program: the binary the build made (KESTROLA_BINARY), and
// its output read as the UTF-8 it writes, whatever the locale the test runs in.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace kestrola::test {

// What the program writes, as text.
inline QString programText(const QByteArray& output) {
    return QString::fromUtf8(output);
}

// Starts the program in `process`, which the test has set up (environment, streams) and then
// talks to while it runs.
inline void startKestrola(QProcess& process, const QStringList& arguments) {
    process.start(QStringLiteral(KESTROLA_BINARY), arguments);
}

struct ProgramRun {
    bool finished = false; // ended by itself within the time given
    int exitCode = -1;     // -1 also when a signal ended it
    QString out;
    QString err;
};

// Runs the program to its end: at most `timeoutMs`, after which it is killed and the test fails.
// `prepare` sets up the process before the start, for what the environment cannot say (a file
// in place of a stream).
inline ProgramRun
runKestrola(const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
            int timeoutMs = 20000, const std::function<void(QProcess&)>& prepare = {}) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (prepare) {
        prepare(process);
    }
    startKestrola(process, arguments);
    ProgramRun run;
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "kestrola " << arguments.join(u' ').toStdString() << " did not finish in "
                      << timeoutMs << " ms";
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.out = programText(process.readAllStandardOutput());
    run.err = programText(process.readAllStandardError());
    return run;
}

} // namespace kestrola::test
