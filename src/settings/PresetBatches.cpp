#include "settings/PresetBatches.h"

namespace kestrola {

const std::vector<std::vector<PresetCommand>>& presetBatches() {
    using keyflag::command;
    // Key codes: N 45, W 13, Q 12, T 17.
    static const std::vector<std::vector<PresetCommand>> batches = {
        {
            {QStringLiteral("New"), {45, command, QStringLiteral("⌘N")}},
            {QStringLiteral("Close Tab"), {13, command, QStringLiteral("⌘W")}},
            // Closing the application, not the window.
            {QStringLiteral("Close"), {12, command, QStringLiteral("⌘Q")}},
        },
        {
            {QStringLiteral("New Tab"), {17, command, QStringLiteral("⌘T")}},
            {QStringLiteral("Enter"), {keycode::returnKey, 0, QStringLiteral("Enter")}},
        },
        {
            {QStringLiteral("Escape"), {keycode::escape, 0, QStringLiteral("Escape")}},
        },
        {
            {QStringLiteral("Scroll Up"), {keycode::pageUp, 0, QStringLiteral("Page Up")}},
            {QStringLiteral("Scroll Down"), {keycode::pageDown, 0, QStringLiteral("Page Down")}},
        },
    };
    return batches;
}

} // namespace kestrola
