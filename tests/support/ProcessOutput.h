#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>

#include <functional>

namespace kestrola::test {

// Collects what a started program writes, both streams apart, while a test waits on it.
struct ProcessOutput {
    explicit ProcessOutput(QProcess& process)
        : process(process) {}

    // Reads until `done` answers true, `timeoutMs` have passed or the program ends; true when
    // it got done.
    bool readUntil(const std::function<bool()>& done, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < timeoutMs && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            drain();
        }
        drain();
        return done();
    }
    // Takes what is buffered now, also after the program has ended.
    void drain() {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
    }

    QProcess& process;
    QByteArray out;
    QByteArray err;
};

} // namespace kestrola::test
