// The tray icon's menu bound to a controller on fakes: its entries in order, what each asks for,
// and the entries that follow the listening state and the taught profile.

#include "app/ControllerTestSupport.h"

#include "support/ScopedEnvironment.h"
#include "support/UnitProfile.h"
#include "ui/TrayMenu.h"

#include <QAction>
#include <QTemporaryDir>

namespace kestrola::test {
namespace {

class TrayMenuTest : public ControllerFixture {
protected:
    void SetUp() override { environment.set("XDG_DATA_HOME", data.path().toUtf8()); }

    PanelOperations operations() {
        PanelOperations o;
        o.showSetup = [this] { ++setups; };
        o.showTeaching = [this] { ++teachings; };
        o.showAbout = [this] { ++abouts; };
        o.quit = [this] { ++quits; };
        return o;
    }

    // The entries a user sees, top to bottom, separators left out.
    static QStringList entries(const QMenu& menu) {
        QStringList texts;
        for (const QAction* action : menu.actions()) {
            if (!action->isSeparator() && action->isVisible()) {
                texts << action->text();
            }
        }
        return texts;
    }

    QTemporaryDir data; // the user's data folder, where a taught profile is kept
    ScopedEnvironment environment;
    int setups = 0;
    int teachings = 0;
    int abouts = 0;
    int quits = 0;
};

TEST_F(TrayMenuTest, OffersTheEntriesInOrderAndEachReachesItsAction) {
    Controller& c = controller();
    TrayMenu menu(c, operations());
    EXPECT_EQ(entries(menu),
              (QStringList{QStringLiteral("Start listening"), QStringLiteral("Open panel"),
                           QStringLiteral("Teach Kestrola your snap"), QStringLiteral("Set up…"),
                           QStringLiteral("About Kestrola"), QStringLiteral("Quit")}));

    // Each entry, and what the others have seen when it has run.
    struct Seen {
        bool panelShown;
        int teachings, setups, abouts, quits;
    };
    const std::pair<QAction*, Seen> table[] = {
        {menu.panelAction(), {true, 0, 0, 0, 0}}, {menu.teachAction(), {true, 1, 0, 0, 0}},
        {menu.setupAction(), {true, 1, 1, 0, 0}}, {menu.aboutAction(), {true, 1, 1, 1, 0}},
        {menu.quitAction(), {true, 1, 1, 1, 1}},
    };
    for (const auto& [action, seen] : table) {
        SCOPED_TRACE(action->text().toStdString());
        action->trigger();
        EXPECT_EQ(panel->shown, seen.panelShown);
        EXPECT_EQ(teachings, seen.teachings);
        EXPECT_EQ(setups, seen.setups);
        EXPECT_EQ(abouts, seen.abouts);
        EXPECT_EQ(quits, seen.quits);
    }
    // Opening the panel from the menu when it is open already leaves it open.
    menu.panelAction()->trigger();
    EXPECT_TRUE(panel->shown);
    EXPECT_EQ(panel->opens, 1);
    EXPECT_FALSE(c.listening());
}

TEST_F(TrayMenuTest, TheListenEntryFollowsTheListeningState) {
    Controller& c = controller();
    TrayMenu menu(c, operations());
    QAction* listen = menu.listenAction();
    EXPECT_EQ(listen->text(), QStringLiteral("Start listening"));
    listen->trigger();
    ASSERT_TRUE(waitFor([&] { return c.listening(); }));
    EXPECT_EQ(listen->text(), QStringLiteral("Pause listening"));
    EXPECT_TRUE(listen->isEnabled());
    listen->trigger();
    ASSERT_TRUE(waitFor([&] { return !c.listening(); }));
    EXPECT_EQ(listen->text(), QStringLiteral("Start listening"));
    // Paused from elsewhere (the panel, a lost microphone): the entry follows too.
    QCoro::waitFor(c.toggleListening());
    EXPECT_EQ(listen->text(), QStringLiteral("Pause listening"));
    c.pause(QStringLiteral("Listening paused"));
    EXPECT_EQ(listen->text(), QStringLiteral("Start listening"));
}

TEST_F(TrayMenuTest, TeachingIsOfferedUntilAProfileIsTaught) {
    Controller& c = controller();
    TrayMenu menu(c, operations());
    EXPECT_TRUE(menu.teachAction()->isVisible());
    ASSERT_FALSE(c.adoptProfile(unitProfile()));
    EXPECT_FALSE(menu.teachAction()->isVisible());
    EXPECT_EQ(entries(menu),
              (QStringList{QStringLiteral("Start listening"), QStringLiteral("Open panel"),
                           QStringLiteral("Set up…"), QStringLiteral("About Kestrola"),
                           QStringLiteral("Quit")}));
    ASSERT_FALSE(c.forgetProfile());
    EXPECT_TRUE(menu.teachAction()->isVisible());

    // A menu made once a profile is taught never offers it.
    ASSERT_FALSE(c.adoptProfile(unitProfile()));
    TrayMenu later(c, operations());
    EXPECT_FALSE(later.teachAction()->isVisible());
}

} // namespace
} // namespace kestrola::test
