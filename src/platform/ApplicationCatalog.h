#pragma once

#include <QString>

#include <vector>

namespace kestrola {

// One application description found in an application folder.
struct CatalogEntry {
    QString id;   // the identifier other programs know it by (the desktop-file ID on Linux)
    QString path; // the description's file, symbolic links resolved
    QString name; // the name people see
    // False for a description that exists but asks not to be listed (hidden, not displayed, its
    // program missing). It still counts: it overrides entries of the same identifier in folders
    // searched earlier.
    bool shown = true;
};

// The installed applications as the desktop describes them. Which entry wins when several folders
// describe the same identifier is decided by the caller, from the folder order given here.
// Unreadable folders and files contribute nothing; nothing here fails. Safe to use from any
// thread.
class ApplicationCatalog {
public:
    virtual ~ApplicationCatalog() = default;

    // The folders to search, lowest priority first: an entry in a later folder overrides an entry
    // with the same identifier in an earlier one.
    virtual std::vector<QString> folders() const = 0;

    // The entries of one folder, subfolders included, in a fixed order; when two of them have the
    // same identifier, the later one wins.
    virtual std::vector<CatalogEntry> entries(const QString& folder) const = 0;
};

} // namespace kestrola
