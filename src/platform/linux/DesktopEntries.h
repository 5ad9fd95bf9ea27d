#pragma once

#include "platform/ApplicationCatalog.h"

#include <QStringList>

#include <optional>

namespace kestrola {

// The applications described by freedesktop desktop entries. An entry is listed when its Type is
// Application, it is neither Hidden nor NoDisplay, it has a Name and an Exec line (or is D-Bus
// activatable), its OnlyShowIn and NotShowIn let the current desktop show it, and the program its
// TryExec names (if any) is an executable file (found in PATH unless the name is absolute), as
// menus list them. Its identifier is the desktop-file ID: the path below the applications folder
// with "/" replaced by "-".
class DesktopEntries : public ApplicationCatalog {
public:
    // Each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share) + "/applications", least
    // important first; the system's and the user's flatpak exports; then
    // $XDG_DATA_HOME/applications (default ~/.local/share/applications), so the user's own
    // entries win. A folder named twice keeps only its more important place.
    static std::vector<QString> standardFolders();

    explicit DesktopEntries(std::vector<QString> folders = standardFolders());

    std::vector<QString> folders() const override { return folders_; }
    std::vector<CatalogEntry> entries(const QString& folder) const override;

    // The desktop-file ID of the file at `path`: its place below the most important of `folders`
    // (given least important first, as standardFolders() gives them) that holds it, with "/"
    // replaced by "-". A folder counts by its own path and by the path its links resolve to.
    // Nothing for a file outside them all.
    static std::optional<QString> desktopFileId(const QString& path,
                                                const std::vector<QString>& folders);

    // Whether menus of `currentDesktops` show an entry with these OnlyShowIn and NotShowIn lists:
    // the first of the desktops (in order, names compared case-sensitively) that either list names
    // decides; when neither names any, the entry shows unless it has an OnlyShowIn list.
    static bool shownOnDesktop(const QStringList& onlyShowIn, const QStringList& notShowIn,
                               const QStringList& currentDesktops);
    // The names in $XDG_CURRENT_DESKTOP (colon-separated), most specific first.
    static QStringList currentDesktops();

    // Reads one desktop entry file; nothing when it is no readable desktop entry.
    static std::optional<CatalogEntry> read(const QString& filePath, const QString& id);

private:
    std::vector<QString> folders_;
};

} // namespace kestrola
