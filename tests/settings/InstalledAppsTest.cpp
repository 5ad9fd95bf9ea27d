/*
 * Fills an in-memory catalogue with entries from a system and a user folder, then checks the list
 * Assignment::installedApps makes of it: which entry counts for an identifier, what is left out,
 * and the order. Each test builds its own catalogue, so nothing carries over between them. The
 * entries come from entry(), and where name, path and order matter together, described() turns the
 * result into strings that one comparison covers.
 */
#include "platform/fake/MemoryApplicationCatalog.h"
#include "settings/Assignment.h"

#include <gtest/gtest.h>

namespace kestrola {
namespace {

const QString system = QStringLiteral("/usr/share/applications");
const QString user = QStringLiteral("/home/u/.local/share/applications");

// The identifier doubles as the file name, so using it in both folders gives two entries that
// differ in path and compete for one place in the list.
CatalogEntry entry(const QString& folder, const QString& id, const QString& name,
                   bool shown = true) {
    return CatalogEntry{id, folder + "/" + id, name, shown};
}

QStringList described(const std::vector<Assignment>& apps) {
    QStringList result;
    for (const Assignment& app : apps) {
        result << app.displayName() + " = " + app.url.toLocalFile();
    }
    return result;
}

TEST(InstalledApps, TheLaterFolderWinsForOneIdentifier) {
    MemoryApplicationCatalog catalog;
    catalog.add(system, entry(system, "org.x.Editor.desktop", "Editor"));
    catalog.add(user, entry(user, "org.x.Editor.desktop", "My Editor"));
    const std::vector<Assignment> apps = Assignment::installedApps(catalog);
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].bundleID, "org.x.Editor.desktop");
    EXPECT_EQ(apps[0].url, QUrl::fromLocalFile(user + "/org.x.Editor.desktop"));
    EXPECT_EQ(apps[0].displayName(), "My Editor");
    EXPECT_FALSE(apps[0].maximize);
}

TEST(InstalledApps, AHiddenOverrideRemovesTheApplication) {
    MemoryApplicationCatalog catalog;
    catalog.add(system, entry(system, "a.desktop", "Alpha"));
    // Hidden in its only folder, so it must be missing without any override.
    catalog.add(system, entry(system, "b.desktop", "Beta", false));
    catalog.add(user, entry(user, "a.desktop", "Alpha", false));
    // Listed later in the same folder, so it wins there.
    catalog.add(user, entry(user, "c.desktop", "Gamma", false));
    catalog.add(user, entry(user, "c.desktop", "Gamma"));
    EXPECT_EQ(described(Assignment::installedApps(catalog)),
              QStringList{"Gamma = " + user + "/c.desktop"});
}

TEST(InstalledApps, KestrolaItselfIsNeverListed) {
    MemoryApplicationCatalog catalog;
    catalog.add(system, entry(system, "io.github.kestrola.Kestrola.desktop", "Kestrola"));
    // Shares the program's word in both identifier and name and is still expected, so leaving out
    // everything with that prefix would fail here.
    catalog.add(system, entry(system, "kestrola-tools.desktop", "Kestrola Tools"));
    EXPECT_EQ(described(Assignment::installedApps(catalog)),
              QStringList{"Kestrola Tools = " + system + "/kestrola-tools.desktop"});
}

TEST(InstalledApps, SortsAsAFileBrowserDoes) {
    MemoryApplicationCatalog catalog;
    const QStringList names = {"app 10", "App 2", "Zebra", "apple", "Äpfel", "App 1", "zz"};
    int n = 0;
    for (const QString& name : names) {
        // A fresh identifier for each name, id0.desktop to id6.desktop, so that no entry overrides
        // another and all seven reach the sort.
        catalog.add(system, entry(system, QStringLiteral("id%1.desktop").arg(n++), name));
    }
    QStringList sorted;
    for (const Assignment& app : Assignment::installedApps(catalog)) {
        sorted << app.displayName();
    }
    // Numbers by value, case and accents second: "Äpfel" is among the A's ("apf" < "app").
    EXPECT_EQ(sorted, (QStringList{"Äpfel", "App 1", "App 2", "app 10", "apple", "Zebra", "zz"}));
}

TEST(InstalledApps, AnEmptyCatalogueGivesNothing) {
    EXPECT_TRUE(Assignment::installedApps(MemoryApplicationCatalog{}).empty());
}

} // namespace
} // namespace kestrola
