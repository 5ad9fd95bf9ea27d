#pragma once

#include "actions/Hotkey.h"

#include <chrono>

namespace kestrola {

// The messages Hotkey::send gives; callers put the gesture's prefix in front.
namespace hotkeymessage {
QString disabled();
QString otherModifier();
QString keyboardUnavailable();
QString cannotCreate();
} // namespace hotkeymessage

// Hotkey::send with the pause between events replaced, so that the order of events and pauses
// can be checked without a clock.
using HotkeyPause = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

QCoro::Task<std::optional<QString>>
sendHotkey(Hotkey hotkey, platform::Keyboard& keyboard, std::optional<Hotkey::Chord> custom,
           std::optional<std::int32_t> targetPID, Hotkey::KeyIsDown keyIsDown,
           Hotkey::SendDirect sendDirect, Hotkey::Post post, HotkeyPause pause);

} // namespace kestrola
