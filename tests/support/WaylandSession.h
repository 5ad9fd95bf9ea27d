#pragma once

#include "support/ScopedEnvironment.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <sys/types.h>

namespace kestrola::test {

// A private Wayland session for one test executable: a headless compositor on a socket in a
// runtime folder of its own. start() points WAYLAND_DISPLAY and XDG_RUNTIME_DIR there for this
// process and its children (the socket by its full path, the runtime folder one of the clients'
// own), sets XDG_SESSION_TYPE to "wayland" and unsets DISPLAY; the destructor
// stops the compositor and puts the environment back.
class WaylandSession {
public:
    enum class Compositor {
        sway,   // wlroots: virtual keyboards, foreign toplevels, layer shell
        weston, // none of those
    };

    WaylandSession() = default;
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;
    ~WaylandSession();

    // Empty on success, else what went wrong.
    QString start(Compositor compositor = Compositor::sway);
    void stop();

    // The compositor's socket, a full path as WAYLAND_DISPLAY gives it.
    QString socket() const { return socket_; }
    QString runtimeDir() const { return runtime_ ? runtime_->path() : QString(); }

private:
    std::unique_ptr<QTemporaryDir> runtime_;
    std::unique_ptr<QTemporaryDir> compositorRuntime_;
    pid_t pid_ = -1;
    QString socket_;
    ScopedEnvironment environment_;
};

} // namespace kestrola::test
