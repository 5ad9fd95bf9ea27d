/*
 * Finds desktop entries below application folders and decides for each whether a menu would list
 * it. entries() walks one folder tree, turns the paths into desktop-file IDs, sorts by ID and has
 * read() parse each file with GLib; read() weighs the entry's keys, the current desktop and
 * TryExec into the shown flag. standardFolders() builds the default list, least important first,
 * and desktopFileId() searches such a list from the back, so both must keep to the same order.
 */
#include "platform/linux/DesktopEntries.h"

#include "logging/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include <glib.h>

namespace kestrola {

namespace {

// Application folders are shallow; the limit only guards against link cycles that the visited
// set cannot see (a folder reached under ever longer paths).
constexpr int maxFolderDepth = 16;

// A relative XDG_DATA_HOME counts as unset, so the result does not depend on the working
// directory.
QString dataHome() {
    const QString value = qEnvironmentVariable("XDG_DATA_HOME");
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return value;
    }
    return QDir::homePath() + QStringLiteral("/.local/share");
}

void collectDesktopFiles(const QString& folder, int depth, QSet<QString>& visited,
                         std::vector<QString>& found) {
    // The canonical path is empty for a folder that does not exist, which ends the walk here.
    // Otherwise it identifies the folder however it was reached, so a link back to a parent is not
    // walked again.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || visited.contains(canonical) || depth > maxFolderDepth) {
        return;
    }
    visited.insert(canonical);
    // Without QDir::Hidden, names beginning with "." are skipped.
    const QFileInfoList items =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& item : items) {
        if (item.isDir()) {
            collectDesktopFiles(item.filePath(), depth + 1, visited, found);
        } else if (item.fileName().endsWith(QLatin1String(".desktop"))) {
            // The path is kept as it was walked, links unresolved, because the ID is cut from the
            // part below the starting folder.
            found.push_back(item.filePath());
        }
    }
}

// Owns the GLib key file, so that the early returns in read() release it too. A copy would free
// the same pointer twice.
struct KeyFile {
    GKeyFile* file = g_key_file_new();
    ~KeyFile() { g_key_file_free(file); }
};

// Takes ownership of a string GLib allocated. A missing key arrives as null and becomes an empty
// string; g_free accepts null.
QString takeString(gchar* text) {
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

bool programExists(const QString& program) {
    if (QDir::isAbsolutePath(program)) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    gchar* found = g_find_program_in_path(program.toUtf8().constData());
    const bool exists = found != nullptr;
    g_free(found);
    return exists;
}

// A missing key gives a null array, which the loop condition and g_strfreev both accept, so the
// result is then an empty list.
QStringList takeStringList(GKeyFile* file, const char* group, const char* key) {
    QStringList result;
    gchar** items = g_key_file_get_string_list(file, group, key, nullptr, nullptr);
    for (gchar** item = items; item != nullptr && *item != nullptr; ++item) {
        result << QString::fromUtf8(*item);
    }
    g_strfreev(items);
    return result;
}

} // namespace

bool DesktopEntries::shownOnDesktop(const QStringList& onlyShowIn, const QStringList& notShowIn,
                                    const QStringList& currentDesktops) {
    // The order of the desktops decides, not the order of the lists. With desktops "ubuntu",
    // "GNOME" and OnlyShowIn "GNOME", the first name is in neither list and the second returns
    // true. A desktop named in both lists is shown, as OnlyShowIn is looked at first.
    for (const QString& desktop : currentDesktops) {
        if (onlyShowIn.contains(desktop)) {
            return true;
        }
        if (notShowIn.contains(desktop)) {
            return false;
        }
    }
    return onlyShowIn.isEmpty();
}

QStringList DesktopEntries::currentDesktops() {
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

std::vector<QString> DesktopEntries::standardFolders() {
    QStringList dataDirs =
        qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The defaults apply only when the variable holds no names at all; relative names are dropped
    // in the loop below.
    if (dataDirs.isEmpty()) {
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    }
    std::vector<QString> candidates;
    // XDG_DATA_DIRS names its most important folder first, the reverse of this function's result.
    // The defaults therefore give /usr/share/applications before /usr/local/share/applications.
    for (auto it = dataDirs.crbegin(); it != dataDirs.crend(); ++it) {
        if (QDir::isAbsolutePath(*it)) {
            candidates.push_back(*it + QStringLiteral("/applications"));
        }
    }
    candidates.push_back(QStringLiteral("/var/lib/flatpak/exports/share/applications"));
    candidates.push_back(dataHome() + QStringLiteral("/flatpak/exports/share/applications"));
    candidates.push_back(dataHome() + QStringLiteral("/applications"));

    std::vector<QString> folders;
    QSet<QString> seen;
    // Going from the most important candidate down, the first sight of a folder is the place it
    // keeps. Inserting at the front restores the least-important-first order: for A, B, A the walk
    // keeps the last A, then B, and returns B, A.
    for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
        const QString clean = QDir::cleanPath(*it);
        if (!seen.contains(clean)) {
            seen.insert(clean);
            folders.insert(folders.begin(), clean);
        }
    }
    return folders;
}

DesktopEntries::DesktopEntries(std::vector<QString> folders)
    : folders_(std::move(folders)) {}

std::vector<CatalogEntry> DesktopEntries::entries(const QString& folder) const {
    std::vector<QString> paths;
    QSet<QString> visited;
    collectDesktopFiles(folder, 0, visited, paths);
    std::vector<std::pair<QString, QString>> files; // (desktop-file ID, path)
    for (const QString& path : paths) {
        // Only this folder is passed, so the ID is relative to it even if another known folder
        // contains it.
        if (std::optional<QString> id = desktopFileId(path, {folder})) {
            files.emplace_back(std::move(*id), path);
        }
    }
    // Entries come out in ID order, so that of two files with one ID the choice is stable.
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CatalogEntry> result;
    // Two files can share an ID, as a-b.desktop and a/b.desktop do; both are returned, in the
    // order the walk found them. Files read() rejects are left out.
    for (const auto& [id, path] : files) {
        if (auto entry = read(path, id)) {
            result.push_back(std::move(*entry));
        }
    }
    return result;
}

std::optional<QString> DesktopEntries::desktopFileId(const QString& path,
                                                     const std::vector<QString>& folders) {
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder) {
        // The file's own links are not resolved, so the folder is tried under both its spellings.
        // The canonical one is empty when the folder is missing, and an empty root would match any
        // absolute path.
        for (const QString& root : {QDir::cleanPath(QDir(*folder).absolutePath()),
                                    QFileInfo(*folder).canonicalFilePath()}) {
            // The added slash keeps /usr/share/applications from matching
            // /usr/share/applications-old. For that root, /usr/share/applications/kde/foo.desktop
            // gives "kde-foo.desktop".
            if (!root.isEmpty() && file.startsWith(root + QLatin1Char('/'))) {
                return file.mid(root.size() + 1).replace(QLatin1Char('/'), QLatin1Char('-'));
            }
        }
    }
    return std::nullopt;
}

std::optional<CatalogEntry> DesktopEntries::read(const QString& filePath, const QString& id) {
    // Empty for a missing file or a dangling link. The resolved path is the one stored in the
    // entry, while the ID comes from the caller unchanged.
    const QString resolved = QFileInfo(filePath).canonicalFilePath();
    if (resolved.isEmpty()) {
        return std::nullopt;
    }
    KeyFile keys;
    GError* error = nullptr;
    if (!g_key_file_load_from_file(keys.file, resolved.toUtf8().constData(), G_KEY_FILE_NONE,
                                   &error)) {
        qCDebug(logging::actions) << "Skipped the unreadable desktop entry" << resolved << ":"
                                  << (error ? error->message : "");
        g_clear_error(&error);
        return std::nullopt;
    }
    const char* group = G_KEY_FILE_DESKTOP_GROUP;
    if (!g_key_file_has_group(keys.file, group)) {
        qCDebug(logging::actions) << "Skipped the desktop entry without a [Desktop Entry] group"
                                  << resolved;
        return std::nullopt;
    }
    CatalogEntry entry;
    entry.id = id;
    entry.path = resolved;
    entry.name = takeString(g_key_file_get_locale_string(
        keys.file, group, G_KEY_FILE_DESKTOP_KEY_NAME, nullptr, nullptr));
    const QString type =
        takeString(g_key_file_get_string(keys.file, group, G_KEY_FILE_DESKTOP_KEY_TYPE, nullptr));
    // Passing no error pointer makes a missing or malformed boolean read as false, so an entry
    // without these keys is neither hidden nor kept out of menus.
    const bool hidden =
        g_key_file_get_boolean(keys.file, group, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr);
    const bool noDisplay =
        g_key_file_get_boolean(keys.file, group, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, nullptr);
    const QString tryExec = takeString(
        g_key_file_get_string(keys.file, group, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, nullptr));
    const QString exec =
        takeString(g_key_file_get_string(keys.file, group, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
    // Without a command line only D-Bus activation can start it.
    const bool launchable =
        !exec.trimmed().isEmpty() ||
        g_key_file_get_boolean(keys.file, group, G_KEY_FILE_DESKTOP_KEY_DBUS_ACTIVATABLE, nullptr);
    const bool forThisDesktop = shownOnDesktop(
        takeStringList(keys.file, group, G_KEY_FILE_DESKTOP_KEY_ONLY_SHOW_IN),
        takeStringList(keys.file, group, G_KEY_FILE_DESKTOP_KEY_NOT_SHOW_IN), currentDesktops());
    // An entry that fails a condition is still returned, with shown false; nothing is returned
    // only for a file that cannot be read as a desktop entry. The TryExec check stands last so
    // that PATH is searched only when the rest holds.
    entry.shown = type == QLatin1String(G_KEY_FILE_DESKTOP_TYPE_APPLICATION) && !hidden &&
                  !noDisplay && launchable && !entry.name.trimmed().isEmpty() && forThisDesktop &&
                  (tryExec.isEmpty() || programExists(tryExec));
    return entry;
}

} // namespace kestrola
