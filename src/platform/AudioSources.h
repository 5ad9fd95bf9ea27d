#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace kestrola {

// One microphone the sound server offers: the name it is opened by, kept in the settings, and
// the description people know it by.
struct AudioSource {
    QString name;
    QString description;

    friend bool operator==(const AudioSource&, const AudioSource&) = default;
};

// The sound server's microphones, and word when they come and go.
//
// Failure never throws: a server that cannot be reached lists no sources.
class AudioSources {
public:
    // Called on the watcher's own thread whenever a source appears, goes or changes, and when
    // the server goes away; it must only hand the news on.
    using ChangeHandler = std::function<void()>;

    virtual ~AudioSources() = default;

    // The sources that capture sound, in the server's order; monitors of outputs (what a sink
    // plays) are left out. Blocks for at most a moment on a server that does not answer.
    virtual std::vector<AudioSource> list() = 0;

    // From now on calls `changed` for every change, until the watcher is destroyed or
    // watch(nullptr). A server that went away is watched again from the next list().
    virtual void watch(ChangeHandler changed) = 0;
};

} // namespace kestrola
