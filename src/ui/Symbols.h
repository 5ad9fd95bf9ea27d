#pragma once

#include <QIcon>
#include <QPalette>
#include <QString>

namespace kestrola {

// The panel's symbols. Each comes from the icon theme when the theme has an icon of that
// meaning, otherwise from a small SVG of our own, and is drawn in one colour of the current
// palette at the moment it is painted: it follows light and dark themes without being rebuilt,
// and it is rendered at the device pixel ratio it is painted at, so it stays sharp on HiDPI.
enum class Symbol {
    waveform,     // the program's title
    play,         // start listening
    pause,        // pause listening
    lock,         // "runs locally"
    plus,         // new command
    pencil,       // edit command
    list,         // view voice commands
    maximize,     // maximise on open, off
    maximizeFill, // maximise on open, on
    // The windows' symbols.
    keyboard,      // a keyboard-shortcut command
    terminal,      // a shell command
    search,        // the guide's search field
    clear,         // clears the search
    micOff,        // the phrases that stop voice mode
    accessibility, // the set-up window's title
    checkmark,     // access granted
};

namespace symbols {

// The icon for `symbol`, in the palette colour `role` (the disabled form in the disabled
// group's colour).
QIcon icon(Symbol symbol, QPalette::ColorRole role = QPalette::ButtonText);

// The freedesktop icon-theme names tried for `symbol`, best first; empty when no theme names one.
QStringList themeNames(Symbol symbol);

// Our name of `symbol` ("pencil"), which is also the name of the icon `icon()` gives.
QString name(Symbol symbol);

// The resource path of our own drawing of `symbol`.
QString resourcePath(Symbol symbol);

} // namespace symbols

} // namespace kestrola
