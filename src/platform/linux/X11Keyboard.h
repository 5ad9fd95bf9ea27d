#pragma once

#include "platform/Keyboard.h"

#include <QString>

#include <memory>

namespace kestrola::platform {

// The keyboard of an X session: XTest for events that reach the focused application as if typed,
// synthetic events sent to the focused window of one process, and the server's key map for key
// state. The Fn key has no X key: events for it cannot be created.
//
// No display, no XTEST, or a server that stops answering: createSource() gives null, keys read as
// up and events are dropped. A server that stops answering costs at most a second once; then
// questions to it fail at once for a few seconds, while releases of keys this keyboard pressed
// still go out, so no key stays down.
class X11Keyboard : public Keyboard {
public:
    // `display` as in $DISPLAY; empty means $DISPLAY.
    explicit X11Keyboard(QString display = {});
    ~X11Keyboard() override;
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    std::unique_ptr<KeyEventSource> createSource() override;
    bool keyIsDown(std::uint16_t key) override;
    void post(const KeyEvent& event) override;
    void postToProcess(const KeyEvent& event, std::int32_t pid) override;

    struct Connection;

private:
    std::unique_ptr<Connection> connection_;
};

} // namespace kestrola::platform
