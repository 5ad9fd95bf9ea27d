/*
 * Holds the fixed table of built-in shortcut commands, each a name with its chord, grouped in
 * batches.
 */
#include "settings/PresetBatches.h"

namespace kestrola {

// Built on the first call and kept for the rest of the run, so the reference stays valid. Since a
// library records only a count of batches, their order matters: after 2 batches the next is index
// 2, and a command added to an earlier batch would not count as new.
const std::vector<std::vector<PresetCommand>>& presetBatches() {
    using keyflag::ctrl;
    // Labels in the stored form (⌘ is Ctrl); menus show Chord::displayLabel().
    static const std::vector<std::vector<PresetCommand>> batches = {
        {
            {QStringLiteral("New"), {keycode::n, ctrl, QStringLiteral("⌘N")}},
            {QStringLiteral("Close Tab"), {keycode::w, ctrl, QStringLiteral("⌘W")}},
            // Closing the application, not the window.
            {QStringLiteral("Close"), {keycode::q, ctrl, QStringLiteral("⌘Q")}},
        },
        {
            {QStringLiteral("New Tab"), {keycode::t, ctrl, QStringLiteral("⌘T")}},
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
