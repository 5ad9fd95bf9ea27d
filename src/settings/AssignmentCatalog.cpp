#include "settings/Assignment.h"

#include "platform/AppIdentity.h"
#include "platform/ApplicationCatalog.h"
#include "settings/Collation.h"

#include <QHash>

#include <algorithm>

namespace kestrola {

namespace {

// Kestrola's own entry starts Kestrola; offering it as a target would only start a second copy.
const QString ownDesktopFileID = ownDesktopFileId();

} // namespace

std::vector<Assignment> Assignment::installedApps(const ApplicationCatalog& catalog) {
    // Later folders override earlier ones, also when the overriding entry asks not to be shown:
    // that is how a user hides a system application.
    QHash<QString, CatalogEntry> found;
    for (const QString& folder : catalog.folders()) {
        for (CatalogEntry& entry : catalog.entries(folder)) {
            if (entry.id != ownDesktopFileID) {
                found.insert(entry.id, std::move(entry));
            }
        }
    }

    std::vector<Assignment> apps;
    apps.reserve(found.size());
    for (const CatalogEntry& entry : std::as_const(found)) {
        if (entry.shown) {
            apps.push_back(
                Assignment{QUrl::fromLocalFile(entry.path), entry.id, false, entry.name});
        }
    }

    QCollator collator = userCollator();
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The hash has no order of its own; identifiers settle ties so the list is the same every
    // time.
    std::sort(apps.begin(), apps.end(), [&](const Assignment& a, const Assignment& b) {
        const int byName = collator.compare(a.displayName(), b.displayName());
        return byName != 0 ? byName < 0 : a.bundleID < b.bundleID;
    });
    return apps;
}

} // namespace kestrola
