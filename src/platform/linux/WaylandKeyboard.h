#pragma once

#include "platform/Keyboard.h"

#include <QString>

#include <memory>

namespace kestrola::platform {

// The keyboard of a Wayland session whose compositor offers virtual keyboards
// (zwp_virtual_keyboard_manager_v1, as wlroots compositors do): a keyboard of this program's own
// on the compositor's first seat, with the keymap of XKB_DEFAULT_LAYOUT and its siblings (the US
// layout when they are unset). Its events reach the focused application as if typed; the
// modifiers of a chord go down around its key and their state is sent with each key.
//
// What Wayland keeps from clients: which physical keys are down (keyIsDown always answers up,
// so a modifier the user holds is not seen) and delivery to one process (postToProcess delivers
// to the focused application, like post). The Fn key and keys the keymap lacks cannot be created.
//
// No compositor, none that offers virtual keyboards, or one that stops answering: createSource()
// gives null, unavailableReason() says why in a sentence, and events are dropped.
class WaylandKeyboard : public Keyboard {
public:
    WaylandKeyboard();
    ~WaylandKeyboard() override;
    WaylandKeyboard(const WaylandKeyboard&) = delete;
    WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;

    std::unique_ptr<KeyEventSource> createSource() override;
    bool keyIsDown(std::uint16_t key) override;
    void post(const KeyEvent& event) override;
    void postToProcess(const KeyEvent& event, std::int32_t pid) override;
    QString unavailableReason() override;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace kestrola::platform
