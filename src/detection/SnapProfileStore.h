#pragma once

#include "detection/SnapProfile.h"

#include <QString>

#include <memory>
#include <optional>

namespace kestrola {

// Where a user's snap profile lives and how it is read and written:
// $XDG_DATA_HOME/kestrola/snap-profile.json (~/.local/share/kestrola/ when XDG_DATA_HOME is unset
// or relative). Plain Qt Core file access (QSaveFile: written to a temporary beside it, flushed to
// the disk and renamed over), so the detection layer needs no platform service for it.
namespace profileStore {

QString defaultPath();

struct Loaded {
    std::shared_ptr<const SnapProfile> profile; // null: use the general model
    // Set once when a profile was there but could not be used; it was renamed aside
    // (snap-profile.json.unusable-<time>) and the general model answers.
    std::optional<QString> message;
    QString setAsidePath;
};

// No file is no profile and no message. `setAside` false leaves an unusable file where it is
// (a profile named on the command line is the caller's, not ours to move).
Loaded load(const QString& path, bool setAside = true);

// Writes the whole profile atomically (creating the folder); a one-line message on failure.
std::optional<QString> save(const QString& path, const SnapProfile& profile);

// The line the panel and the command line show for a profile that was set aside.
QString setAsideMessage();

} // namespace profileStore
} // namespace kestrola
