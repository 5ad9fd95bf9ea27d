#pragma once

#include <QLoggingCategory>

// Kestrola's log categories. Only warnings and worse are on by default; the rest is enabled the
// way Qt programs expect, for example QT_LOGGING_RULES="kestrola.*=true". Nothing the user said
// and no text of their commands is ever logged.
namespace kestrola::logging {

Q_DECLARE_LOGGING_CATEGORY(audio)    // "kestrola.audio": the sound server and the microphone
Q_DECLARE_LOGGING_CATEGORY(detect)   // "kestrola.detect": onsets, the classifier, gestures
Q_DECLARE_LOGGING_CATEGORY(x11)      // "kestrola.x11": the X connection, keys and windows
Q_DECLARE_LOGGING_CATEGORY(wayland)  // "kestrola.wayland": the Wayland compositor, keys and windows
Q_DECLARE_LOGGING_CATEGORY(settings) // "kestrola.settings": reading and writing settings.json
Q_DECLARE_LOGGING_CATEGORY(actions)  // "kestrola.actions": hotkeys, launches, commands
Q_DECLARE_LOGGING_CATEGORY(desktop)  // "kestrola.desktop": the desktop's portal (its colour scheme)

} // namespace kestrola::logging
