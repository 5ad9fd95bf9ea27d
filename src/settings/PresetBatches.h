#pragma once

#include "keys/Hotkey.h"

#include <vector>

namespace kestrola {

// A built-in shortcut command of the hotkey vocabulary.
struct PresetCommand {
    QString name;
    Hotkey::Chord chord;
};

// The built-in commands, in the batches in which they were introduced. A library records how
// many batches it has been offered, so each batch is offered once.
const std::vector<std::vector<PresetCommand>>& presetBatches();

} // namespace kestrola
