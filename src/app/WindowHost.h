#pragma once

#include "keys/Hotkey.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace kestrola {

// The windows besides the panel, as the controller sees them: whether the ones that hold
// gestures back are open, and the two pickers a flow of the controller opens. Which widgets they
// are does not matter to the controller; the window rules of the user interface keep them
// (ui/WindowRules), and tests put a fake in their place.
class WindowHost {
public:
    virtual ~WindowHost() = default;

    // The command editor exists; gestures do nothing meanwhile.
    virtual bool editorOpen() const = 0;
    // Brings the open editor to the front (the panel does not open while it exists).
    virtual void frontEditor() = 0;
    // The set-up window exists and is on screen; gestures are refused meanwhile.
    virtual bool setupVisible() const = 0;
    // Opens the set-up window, or brings it to the front.
    virtual void showSetup() = 0;

    // A non-modal chooser of application entries titled `title`, offering `folders` (most
    // important first) and opening in the first. `chosen` gets the file the user assigned, or
    // nothing when they cancelled; it is called once, from the event loop.
    virtual void chooseApplication(const QString& title, const QStringList& folders,
                                   std::function<void(std::optional<QUrl>)> chosen) = 0;
    // The prompt that records one key chord: the chord, or nothing when the user cancelled.
    virtual QCoro::Task<std::optional<Hotkey::Chord>> recordShortcut() = 0;
};

} // namespace kestrola
