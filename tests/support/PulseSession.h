#pragma once

#include "support/ScopedEnvironment.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include <sys/types.h>

namespace kestrola::test {

// A private PulseAudio server for one test executable, on a socket in a temporary folder, with
// a virtual microphone: whatever is played to the default sink "vsink" is what the default
// source "vmic" hears, about 10 ms later. A second sink "vsink2" offers another source
// ("vsink2.monitor") to switch to.
//
// start() points this process and its children at the server (PULSE_SERVER, PULSE_COOKIE,
// HOME and the runtime paths, all inside the folder; DISPLAY and the session bus unset so that
// nothing autolaunches a bus); stop() ends the server and restores the environment.
class PulseSession {
public:
    PulseSession() = default;
    PulseSession(const PulseSession&) = delete;
    PulseSession& operator=(const PulseSession&) = delete;
    ~PulseSession();

    // Empty on success, else what went wrong.
    QString start();
    void stop();
    // Kills the server at once (SIGKILL), as a crash would; folder and environment stay.
    void crash();
    // Starts the server again on the same socket, with the same devices, after crash().
    QString restart();

    // Runs pactl with `arguments`; true when it exits with 0.
    bool pactl(const QStringList& arguments, int timeoutMs = 5000) const;
    // Loads a module into the server; its index (for "unload-module"), or empty when that failed.
    QString loadModule(const QString& module, const QStringList& arguments,
                       int timeoutMs = 5000) const;
    // Plays a sound file into the virtual microphone and waits until it has been played.
    bool play(const QString& file, int timeoutMs = 20000) const;

    QString server() const { return server_; }
    QString folder() const { return dir_ ? dir_->path() : QString(); }

private:
    // Runs the server on the configuration in the folder and waits until it answers.
    QString spawn();

    std::unique_ptr<QTemporaryDir> dir_;
    pid_t pid_ = -1;
    QString server_;
    ScopedEnvironment environment_; // put back by stop()
};

} // namespace kestrola::test
