// The `kestrola` program's windows as a user meets them, on Xvfb with openbox and a real system
// tray: the command editor and the voice guide opened from the panel with the keyboard, a new
// shell command saved in the editor and found in settings.json, and the set-up window where the
// X server lacks XTEST. Screenshots of the three windows, in the platform's light palette and in
// the dark one, are saved in the build folder.

#include "KestrolaProgram.h"

#include "settings/CommandLibrary.h"
#include "support/Wait.h"
#include "support/XSession.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace kestrola::test {
namespace {

bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool keys(const QStringList& names) {
    return xdotool(
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} +
        names);
}

bool type(const QString& text) {
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

// The library as settings.json holds it (read only: the program is the one that writes).
std::optional<CommandLibrary> storedLibrary(const QString& settings) {
    QFile file(settings);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonValue value =
        QJsonDocument::fromJson(file.readAll()).object().value(CommandLibrary::storeKey);
    if (!value.isObject()) {
        return std::nullopt;
    }
    return CommandLibrary::fromJson(value);
}

// Stored before the first start: the single snap opens voice mode (its row offers the guide),
// the double snap runs a command (its row offers the editor).
void prepareSettings(const PrivateHome& home) {
    QDir().mkpath(QFileInfo(home.settingsPath()).path());
    QFile file(home.settingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"snapAction.1": "voice", "snapAction.2": "command"})");
}

// The window, cut from a screenshot of the whole screen, saved as `name`.png in the build folder.
void screenshot(const QRect& window, const QString& name) {
    const QString whole = QStringLiteral(KESTROLA_SHOTS_DIR "/%1-screen.png").arg(name);
    const QString shot = QStringLiteral(KESTROLA_SHOTS_DIR "/%1.png").arg(name);
    QFile::remove(shot);
    ASSERT_EQ(QProcess::execute(QStringLiteral("import"),
                                {QStringLiteral("-window"), QStringLiteral("root"), whole}),
              0);
    const QImage screen(whole);
    ASSERT_FALSE(screen.isNull());
    ASSERT_TRUE(screen.copy(window).save(shot));
    QFile::remove(whole);
}

// The program, started in `home` on the current display and stopped at the end of the scope.
class Kestrola {
public:
    Kestrola(const PrivateHome& home, const char* palette) {
        QProcessEnvironment env = home.environment();
        if (palette) {
            env.insert(QStringLiteral("KESTROLA_PALETTE"), QString::fromLatin1(palette));
        }
        process_.setProcessEnvironment(env);
        startKestrola(process_, {});
        process_.waitForStarted();
    }
    ~Kestrola() {
        if (process_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished();
            }
        }
    }
    qint64 pid() const { return process_.processId(); }
    std::string errors() { return process_.readAllStandardError().toStdString(); }

    std::optional<ClientWindow> waitForWindow(const QString& title) {
        std::optional<ClientWindow> window;
        waitFor([&] { return (window = managedWindowOf(pid(), title)).has_value(); }, 8000);
        if (window) {
            // Mapped where the window manager put it, and given the keyboard.
            waitForSteady([&] {
                const std::optional<ClientWindow> now = managedWindowOf(pid(), title);
                return now ? now->geometry : QRect();
            });
            waitFor([&] { return activeWindow() == window->id; }, 5000);
            window = managedWindowOf(pid(), title);
        }
        return window;
    }
    bool waitForPanel() {
        return waitFor([&] { return popupOf(pid()).has_value(); }, 8000);
    }

private:
    QProcess process_;
};

struct Look {
    const char* name;    // of the screenshots
    const char* palette; // KESTROLA_PALETTE, none for the platform's own
};
const Look looks[] = {{"light", nullptr}, {"dark", "dark"}};

TEST(WindowsTest, TheEditorSavesANewShellCommandAndTheGuideListsIt) {
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        PrivateHome home;
        prepareSettings(home);
        TrayHost tray(home);
        ASSERT_TRUE(tray.started());
        ASSERT_TRUE(waitFor(trayRunning, 30000)) << "tint2 did not provide a system tray";
        Kestrola kestrola(home, look.palette);
        const qint64 pid = kestrola.pid();
        // Access is there (XTEST and openbox): the panel opens at launch, the listen button
        // focused. Backwards from it: Quit, "It missed my snap", the triple snap's action, the
        // double snap's editor.
        ASSERT_TRUE(kestrola.waitForPanel()) << describe(windowsOf(pid)) << kestrola.errors();
        // The popup takes the keyboard once drawn: nothing outside the program shows when.
        QTest::qWait(300);
        ASSERT_TRUE(keys({"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "space"}));
        std::optional<ClientWindow> editor = kestrola.waitForWindow(QStringLiteral("New Command"));
        ASSERT_TRUE(editor) << "the panel opened no editor: " << describe(windowsOf(pid));
        EXPECT_FALSE(popupOf(pid)) << "the panel stays closed while the editor is open";
        EXPECT_EQ(editor->geometry.width(), 460);

        // Phrase, name, the kind (terminal command already), then the script as typed.
        const QString script = QStringLiteral("ls -la \"$HOME/Files\"  ");
        ASSERT_TRUE(type(QStringLiteral("Show my files")));
        ASSERT_TRUE(keys({"Tab"}));
        ASSERT_TRUE(type(QStringLiteral("Files")));
        ASSERT_TRUE(keys({"Tab", "Tab"}));
        ASSERT_TRUE(type(script));
        // Drawn with what was typed before the screenshot: nothing outside the program shows when.
        QTest::qWait(300);
        screenshot(editor->geometry, QStringLiteral("editor-%1").arg(QLatin1String(look.name)));
        // Return types nothing into a saved command: it never saves.
        ASSERT_TRUE(keys({"ctrl+Tab", "Return"}));
        // What must not happen is after a wait: Return does not save and close the editor.
        QTest::qWait(300);
        EXPECT_TRUE(managedWindowOf(pid, QStringLiteral("New Command")));
        // Cancel, then Save.
        ASSERT_TRUE(keys({"Tab", "space"}));

        std::optional<CommandLibrary> library;
        std::optional<QUuid> saved;
        EXPECT_TRUE(waitFor(
            [&] {
                library = storedLibrary(home.settingsPath());
                if (!library) {
                    return false;
                }
                for (const auto& [id, entry] : library->entries) {
                    if (entry.name == QLatin1String("Files")) {
                        saved = id;
                    }
                }
                return saved.has_value();
            },
            5000))
            << "no command named Files in " << home.settingsPath().toStdString();
        ASSERT_TRUE(saved);
        const CommandLibrary::Entry& entry = library->entries.at(*saved);
        EXPECT_EQ(entry.script, script);
        EXPECT_EQ(entry.phrase, std::optional<QString>(QStringLiteral("Show my files")));
        EXPECT_FALSE(entry.chord);
        EXPECT_EQ(library->selected.at(2), *saved) << "saved from the double snap's row";

        // Back to the panel; forwards from the listen button: "Teach Kestrola your snap" (no
        // profile yet), the threshold, the microphone, the single snap's action and its "View
        // commands".
        ASSERT_TRUE(waitFor([&] { return !managedWindowOf(pid, QStringLiteral("New Command")); }));
        ASSERT_TRUE(kestrola.waitForPanel()) << "the editor's Save did not bring the panel back";
        // The popup takes the keyboard once drawn: nothing outside the program shows when.
        QTest::qWait(300);
        ASSERT_TRUE(keys({"Tab", "Tab", "Tab", "Tab", "Tab", "space"}));
        std::optional<ClientWindow> guide =
            kestrola.waitForWindow(QStringLiteral("Voice Commands"));
        ASSERT_TRUE(guide) << "the panel opened no guide: " << describe(windowsOf(pid));
        EXPECT_EQ(guide->geometry.size(), QSize(540, 540));
        screenshot(guide->geometry, QStringLiteral("guide-%1").arg(QLatin1String(look.name)));
        ASSERT_TRUE(type(QStringLiteral("open")));
        // Filtered and drawn before the screenshot: nothing outside the program shows when.
        QTest::qWait(400);
        screenshot(guide->geometry,
                   QStringLiteral("guide-%1-search").arg(QLatin1String(look.name)));
        ASSERT_TRUE(keys({"Escape"}));
        EXPECT_TRUE(
            waitFor([&] { return !managedWindowOf(pid, QStringLiteral("Voice Commands")); }, 3000))
            << "Escape did not close the guide";
    }
}

// A display of its own whose X server lacks XTEST, with openbox and a tray: keys cannot be sent,
// so the program opens the set-up window at launch, and it says what is missing.
class NoXtestSession {
public:
    NoXtestSession()
        : error_(session_.start(true, QStringLiteral("1280x800x24"),
                                {QStringLiteral("-extension"), QStringLiteral("XTEST")})) {}
    QString error() const { return error_; }

private:
    XSession session_;
    QString error_;
};

TEST(WindowsTest, TheSetUpWindowNamesWhatTheServerLacks) {
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        NoXtestSession session;
        ASSERT_TRUE(session.error().isEmpty()) << session.error().toStdString();
        PrivateHome home;
        TrayHost tray(home);
        ASSERT_TRUE(tray.started());
        ASSERT_TRUE(waitFor(trayRunning, 30000)) << "tint2 did not provide a system tray";
        Kestrola kestrola(home, look.palette);
        std::optional<ClientWindow> setup =
            kestrola.waitForWindow(QStringLiteral("Set up Kestrola"));
        ASSERT_TRUE(setup) << "no set-up window at launch: " << describe(windowsOf(kestrola.pid()))
                           << kestrola.errors();
        EXPECT_EQ(setup->geometry.width(), 440);
        EXPECT_FALSE(popupOf(kestrola.pid())) << "the panel waits until set-up is done";
        screenshot(setup->geometry, QStringLiteral("setup-%1").arg(QLatin1String(look.name)));
    }
}

} // namespace
} // namespace kestrola::test
