#pragma once

#include <QLatin1String>
#include <QString>

namespace kestrola {

// The reverse-DNS name Kestrola is installed under: its desktop entry is <appId>.desktop, its
// icons, AppStream component and autostart entry carry the same name. The install rules in
// data/CMakeLists.txt spell it once more, and the install test checks that the two agree.
inline constexpr char appId[] = "io.github.kestrola.Kestrola";

// The desktop-file ID of Kestrola's own entry, the identifier other desktop entries go by.
inline QString ownDesktopFileId() {
    return QLatin1String(appId) + QLatin1String(".desktop");
}

} // namespace kestrola
