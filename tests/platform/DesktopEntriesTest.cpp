/*
 * Builds desktop entry files in a temporary XDG tree and checks which of them become launchable
 * applications, under which name, identifier and path. Most cases set the environment, write
 * entries, then ask DesktopEntries, usually through Assignment::installedApps, and compare the
 * whole result, order included. The folder list is worked out from the environment on each call,
 * so variables have to be set before the call they are meant to affect. Two cases start the
 * kestrola program instead and read the JSON lines it prints.
 */
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/GioWorkspace.h"
#include "platform/linux/X11Windows.h"
#include "settings/Assignment.h"

#include "support/KestrolaRun.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrola {
namespace {

// A private XDG tree: two system data folders, the user's data home, and a folder outside all
// of them that a link points into.
class DesktopEntriesTree : public ::testing::Test {
protected:
    // The folders are made before a case runs, so cases can link into them at once. HOME moves
    // into the tree too, because the data home falls back to it when XDG_DATA_HOME is unset.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        local = root.filePath("usr/local/share");
        shared = root.filePath("usr/share");
        home = root.filePath("home");
        dataHome = home + "/.local/share";
        for (const QString& folder : {local, shared, dataHome}) {
            QDir().mkpath(folder + "/applications");
        }
        // The earlier entry is the more important one, so local outranks shared here.
        environment.set("XDG_DATA_DIRS", QFile::encodeName(local + ":" + shared));
        environment.set("XDG_DATA_HOME", QFile::encodeName(dataHome));
        environment.set("HOME", QFile::encodeName(home));
        environment.set("LANGUAGE", "");
        environment.set("LC_ALL", "C.UTF-8");
    }

    // Writes an entry, making its parent folders and replacing a file already there. The group
    // header is put in front, so body holds only key lines. A failed ASSERT here marks the test as
    // failed but returns only from this helper; the caller goes on.
    static void write(const QString& path, const QString& body) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("[Desktop Entry]\n" + body + "\n").toUtf8());
    }
    // The smallest entry that is listed. extra comes last on a line of its own, so it may carry
    // several keys divided by newlines.
    static QString app(const QString& name, const QString& extra = {}) {
        return "Type=Application\nName=" + name + "\nExec=true\n" + extra;
    }

    // The catalogue limited to the tree's folders (the system-wide flatpak folder is left out
    // so that nothing installed on the machine shows up).
    std::vector<Assignment> catalogue() const {
        // The order of standardFolders() has to be kept while filtering, since a later folder
        // overrides an earlier one. Folders are read anew on every call, so a case can change
        // files or variables between two calls.
        std::vector<QString> folders;
        for (const QString& folder : DesktopEntries::standardFolders()) {
            if (folder.startsWith(root.path())) {
                folders.push_back(folder);
            }
        }
        return Assignment::installedApps(DesktopEntries(folders));
    }

    // Declared first and so destroyed last: the tree is still on disk while the other members go
    // away.
    QTemporaryDir root;
    QString local, shared, home, dataHome;
    test::ScopedEnvironment environment;
};

// XDG_DATA_DIRS names the most important folder first and this list ends with it, so local:shared
// comes out as shared, local. The flatpak folders follow, and the user's own applications folder
// is last and wins over all others.
TEST_F(DesktopEntriesTree, FoldersRunFromTheLeastToTheMostImportant) {
    const std::vector<QString> expected = {
        shared + "/applications",
        local + "/applications",
        "/var/lib/flatpak/exports/share/applications",
        dataHome + "/flatpak/exports/share/applications",
        dataHome + "/applications",
    };
    EXPECT_EQ(DesktopEntries::standardFolders(), expected);

    // A folder named twice keeps its more important place; relative entries are ignored.
    environment.set("XDG_DATA_DIRS", QFile::encodeName(dataHome + ":relative:" + shared + "/"));
    // Reversed, the variable gives shared, relative, dataHome. The relative one is dropped, the
    // trailing slash of shared leaves no double slash, and dataHome appears only at the end, where
    // it stands as the data home. That leaves four folders instead of five.
    EXPECT_EQ(DesktopEntries::standardFolders(),
              (std::vector<QString>{
                  shared + "/applications", "/var/lib/flatpak/exports/share/applications",
                  dataHome + "/flatpak/exports/share/applications", dataHome + "/applications"}));

    // With both variables unset the defaults of the XDG base directory specification apply. HOME
    // still points into the tree, so the last folder is found there.
    environment.unset("XDG_DATA_DIRS");
    environment.unset("XDG_DATA_HOME");
    const std::vector<QString> defaults = DesktopEntries::standardFolders();
    ASSERT_EQ(defaults.size(), 5u);
    EXPECT_EQ(defaults[0], "/usr/share/applications");
    EXPECT_EQ(defaults[1], "/usr/local/share/applications");
    EXPECT_EQ(defaults[4], home + "/.local/share/applications");
}

TEST_F(DesktopEntriesTree, ListsWhatAUserCanLaunchOncePerIdentifier) {
    const QString sys = shared + "/applications/";
    const QString loc = local + "/applications/";
    const QString user = dataHome + "/applications/";
    // One identifier in three folders gives one line, taken from the user's copy.
    write(sys + "org.example.Editor.desktop", app("Editor"));
    write(loc + "org.example.Editor.desktop", app("Editor (local)"));
    write(user + "org.example.Editor.desktop", app("Editor (mine)"));
    // A subfolder becomes part of the identifier, with a hyphen for the slash: tools/term.desktop
    // is tools-term.desktop.
    write(sys + "tools/term.desktop", app("Terminal"));
    write(root.filePath("elsewhere/real-viewer.desktop"), app("Viewer"));
    ASSERT_TRUE(
        QFile::link(root.filePath("elsewhere/real-viewer.desktop"), user + "viewer.desktop"));
    // Numbers in names sort by value, so App 2 comes before App 10, where a plain comparison of
    // characters would put App 10 first.
    write(sys + "App 10.desktop", app("App 10"));
    write(sys + "App 2.desktop", app("App 2"));
    // Has the same keys as a listed application, yet is expected to be left out because of its
    // identifier.
    write(sys + "io.github.kestrola.Kestrola.desktop", app("Kestrola"));
    write(sys + "helper.desktop", app("Helper", "NoDisplay=true"));
    write(sys + "gone.desktop", app("Gone", "Hidden=true"));
    write(sys + "site.desktop", "Type=Link\nName=Site\nURL=https://example.org/");
    write(sys + "missing.desktop", app("Missing", "TryExec=/nonexistent/program"));
    write(sys + "present.desktop", app("Present", "TryExec=sh"));
    // A name is required, and so is a way to start: no-command has neither Exec nor D-Bus
    // activation and is dropped, while Bus has no Exec but is kept for DBusActivatable.
    write(sys + "nameless.desktop", "Type=Application\nExec=true");
    write(sys + "no-command.desktop", "Type=Application\nName=No Command");
    write(sys + "org.example.Bus.desktop", "Type=Application\nName=Bus\nDBusActivatable=true");
    write(sys + "broken.desktop", "this is not a key file [");
    write(sys + ".hidden.desktop", app("Secret"));
    write(sys + "notes.txt", app("Not An Entry"));
    // The user hides a system application by overriding it.
    write(sys + "chat.desktop", app("Chat"));
    // The most important file must be chosen before hidden entries are dropped. The other way
    // round, the system's Chat would show up again.
    write(user + "chat.desktop", app("Chat", "NoDisplay=true"));

    QStringList listed;
    for (const Assignment& a : catalogue()) {
        listed << a.displayName() + " | " + a.bundleID + " | " + a.url.toLocalFile();
        EXPECT_FALSE(a.maximize);
    }
    // Sorted by displayed name, not by identifier. The viewer keeps the identifier of the link,
    // while its URL is the file the link points to.
    const QStringList expected = {
        "App 2 | App 2.desktop | " + sys + "App 2.desktop",
        "App 10 | App 10.desktop | " + sys + "App 10.desktop",
        "Bus | org.example.Bus.desktop | " + sys + "org.example.Bus.desktop",
        "Editor (mine) | org.example.Editor.desktop | " + user + "org.example.Editor.desktop",
        "Present | present.desktop | " + sys + "present.desktop",
        "Terminal | tools-term.desktop | " + sys + "tools/term.desktop",
        "Viewer | viewer.desktop | " + root.filePath("elsewhere/real-viewer.desktop"),
    };
    EXPECT_EQ(listed, expected);
}

TEST_F(DesktopEntriesTree, ListsWhatMenusOfTheCurrentDesktopList) {
    // A private program folder: one program that can run, one file that cannot.
    const QString bin = root.filePath("bin");
    QDir().mkpath(bin);
    for (const QString& name :
         {QStringLiteral("kestrola-runs"), QStringLiteral("kestrola-plain")}) {
        QFile program(bin + "/" + name);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
        program.close();
        // The two files differ in the execute permission alone, so that is what decides between
        // them.
        program.setPermissions(name == "kestrola-runs" ? QFile::ReadOwner | QFile::ExeOwner
                                                       : QFile::ReadOwner | QFile::WriteOwner);
    }
    environment.set("PATH", QFile::encodeName(bin + ":/usr/bin:/bin"));

    struct Case {
        const char* desktop; // $XDG_CURRENT_DESKTOP; nullptr: unset
        QString keys;
        bool listed;
    };
    // In ubuntu:GNOME the names are tried from the left. With OnlyShowIn=ubuntu and
    // NotShowIn=GNOME, ubuntu matches first and the entry is listed; GNOME is not reached. In
    // Budgie:GNOME no list names Budgie, so GNOME decides. A folder as TryExec does not count as a
    // program, and a matching desktop does not make up for a missing one.
    const Case cases[] = {
        // OnlyShowIn: listed only where a current desktop is named, the exact spelling.
        {"XFCE", "OnlyShowIn=XFCE;", true},
        {"X-Openbox", "OnlyShowIn=XFCE;", false},
        {"", "OnlyShowIn=XFCE;", false},
        {nullptr, "OnlyShowIn=XFCE;", false},
        {"xfce", "OnlyShowIn=XFCE;", false},
        {"ubuntu:GNOME", "OnlyShowIn=KDE;GNOME;", true},
        {"X-Openbox", "OnlyShowIn=", true}, // an empty list restricts nothing
        // NotShowIn: listed everywhere but where a current desktop is named.
        {"GNOME", "NotShowIn=GNOME;", false},
        {"KDE", "NotShowIn=GNOME;", true},
        {nullptr, "NotShowIn=GNOME;", true},
        {"ubuntu:GNOME", "NotShowIn=GNOME;", false},
        // The first current desktop either list names decides.
        {"ubuntu:GNOME", "OnlyShowIn=ubuntu;\nNotShowIn=GNOME;", true},
        {"ubuntu:GNOME", "OnlyShowIn=GNOME;\nNotShowIn=ubuntu;", false},
        {"Budgie:GNOME", "OnlyShowIn=GNOME;\nNotShowIn=KDE;", true},
        // TryExec: an executable file, by PATH or by absolute name.
        {"XFCE", "TryExec=kestrola-runs", true},
        {"XFCE", "TryExec=kestrola-absent", false},
        {"XFCE", "TryExec=kestrola-plain", false},
        {"XFCE", "TryExec=" + bin + "/kestrola-runs", true},
        {"XFCE", "TryExec=" + bin + "/kestrola-plain", false},
        {"XFCE", "TryExec=" + bin, false},
        {"XFCE", "OnlyShowIn=XFCE;\nTryExec=kestrola-absent", false},
    };
    // The same file is rewritten for each row and is the only entry in the tree, so the catalogue
    // holds one application or none.
    const QString file = shared + "/applications/panel.desktop";
    for (const Case& c : cases) {
        SCOPED_TRACE(
            (QString::fromUtf8(c.desktop ? c.desktop : "(unset)") + " | " + c.keys).toStdString());
        if (c.desktop) {
            environment.set("XDG_CURRENT_DESKTOP", c.desktop);
        } else {
            environment.unset("XDG_CURRENT_DESKTOP");
        }
        write(file, app("Panel", c.keys));
        const std::vector<Assignment> listed = catalogue();
        EXPECT_EQ(listed.size(), c.listed ? 1u : 0u);
    }
}

TEST_F(DesktopEntriesTree, AFilesIdentifierIsItsPlaceBelowTheMostImportantFolderThatHoldsIt) {
    // Data folders nested in other applications folders, so that a file lies below two, and
    // one reached through a link.
    const QString opt = shared + "/applications/opt";
    const QString vendor = dataHome + "/applications/vendor";
    const QString linked = root.filePath("linked");
    QDir().mkpath(linked);
    QDir().mkpath(root.filePath("real-apps"));
    ASSERT_TRUE(QFile::link(root.filePath("real-apps"), linked + "/applications"));
    // vendor lies below the user's applications folder and opt below the shared one, so x.desktop
    // and y.desktop each have two possible identifiers. opt stands before shared in the variable,
    // which is why y.desktop keeps its short one.
    environment.set("XDG_DATA_DIRS", QFile::encodeName(opt + ":" + local + ":" + shared + ":" +
                                                       linked + ":" + vendor));

    const struct {
        QString path;
        std::optional<QString> id;
    } cases[] = {
        {shared + "/applications/tools/term.desktop", "tools-term.desktop"},
        // The user's data home comes before every data folder.
        {vendor + "/applications/x.desktop", "vendor-applications-x.desktop"},
        // An earlier data folder comes before a later one.
        {opt + "/applications/y.desktop", "y.desktop"},
        {linked + "/applications/z.desktop", "z.desktop"},
        {root.filePath("real-apps/z.desktop"), "z.desktop"},
        {root.filePath("elsewhere/w.desktop"), std::nullopt},
    };
    platform::X11Windows windows;
    platform::GioWorkspace workspace(windows);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        write(c.path, app("Some App"));
        // The path lookup and the workspace must agree, or an application would be known under two
        // identifiers.
        EXPECT_EQ(DesktopEntries::desktopFileId(c.path, DesktopEntries::standardFolders()), c.id);
        EXPECT_EQ(workspace.identifierAt(QUrl::fromLocalFile(c.path)), c.id);
    }
    // The catalogue names an entry by its place in the folder it was found in.
    const std::vector<CatalogEntry> below = DesktopEntries().entries(shared + "/applications");
    QStringList ids;
    for (const CatalogEntry& entry : below) {
        ids << entry.id;
    }
    // Here y.desktop is named from the shared folder it was listed in, although the lookup above
    // gives the shorter y.desktop for the same file.
    EXPECT_EQ(ids, QStringList({"opt-applications-y.desktop", "tools-term.desktop"}));
}

// The language comes from the environment the program starts with, so the case runs the program
// with it: changing this process's environment while library threads read theirs can crash.
TEST_F(DesktopEntriesTree, UsesTheNameInTheUsersLanguage) {
    write(shared + "/applications/kestrola-test-files.desktop", app("Files", "Name[de]=Dateien"));
    QProcessEnvironment german = QProcessEnvironment::systemEnvironment();
    // The rest of the environment, the tree's folders included, is passed on unchanged.
    german.insert("LANGUAGE", "de");
    const test::ProgramRun listed = test::runKestrola({QStringLiteral("apps")}, german, 30000);
    ASSERT_TRUE(listed.finished);
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    QStringList names;
    for (const QString& line : listed.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        // Other entries may be printed too, as the system-wide flatpak folder is not filtered out
        // here. Collecting into a list also catches an entry printed twice.
        if (object.value("id").toString() == "kestrola-test-files.desktop") {
            names << object.value("name").toString();
        }
    }
    EXPECT_EQ(names, QStringList({"Dateien"}));
}

TEST_F(DesktopEntriesTree, LinkCyclesAndMissingFoldersAreHarmless) {
    // The link leads back to the folder that holds it. Following it without end would hang, and
    // following it once would list the entry again as loop-one.desktop.
    ASSERT_TRUE(QFile::link(shared + "/applications", shared + "/applications/loop"));
    write(shared + "/applications/one.desktop", app("One"));
    QDir(local + "/applications").removeRecursively();
    const std::vector<Assignment> apps = catalogue();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].bundleID, "one.desktop");
}

TEST_F(DesktopEntriesTree, TheAppsCommandPrintsTheCatalogueAsJsonLines) {
    write(shared + "/applications/b.desktop", app("Beta \"quoted\""));
    write(dataHome + "/applications/sub/a.desktop", app("Alpha"));
    const test::ProgramRun listed = test::runKestrola(
        {QStringLiteral("apps")}, QProcessEnvironment::systemEnvironment(), 30000);
    ASSERT_TRUE(listed.finished);
    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();

    // The same folders as the command uses, flatpak's included, so the lists must agree.
    QStringList expected;
    for (const Assignment& a : Assignment::installedApps(DesktopEntries())) {
        expected << a.displayName() + "|" + a.bundleID + "|" + a.url.toString();
    }
    QStringList printed;
    for (const QString& line : listed.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        // Exactly name, id and url: a field added to the output has to be added here as well.
        ASSERT_EQ(object.size(), 3) << line.toStdString();
        printed << object.value("name").toString() + "|" + object.value("id").toString() + "|" +
                       object.value("url").toString();
    }
    EXPECT_EQ(printed, expected);
    EXPECT_TRUE(
        printed.contains("Alpha|sub-a.desktop|" +
                         QUrl::fromLocalFile(dataHome + "/applications/sub/a.desktop").toString()));
    EXPECT_TRUE(
        printed.contains("Beta \"quoted\"|b.desktop|" +
                         QUrl::fromLocalFile(shared + "/applications/b.desktop").toString()));

    // An extra argument is refused with exit code 2 and a single line on the error output.
    const test::ProgramRun refused =
        test::runKestrola({QStringLiteral("apps"), QStringLiteral("x")},
                          QProcessEnvironment::systemEnvironment(), 30000);
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err.count(u'\n'), 1);
}

} // namespace
} // namespace kestrola
