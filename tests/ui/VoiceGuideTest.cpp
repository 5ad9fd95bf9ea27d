// The voice guide: what it lists, how one search narrows commands, stop phrases and
// applications, and how it hands over to the command editor.

#include "app/ControllerTestSupport.h"

#include "platform/KeyCodes.h"
#include "ui/VoiceGuide.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace kestrola::test {
namespace {

// Fills a controller with five commands and two applications, then reads the guide back as one
// flat list of the texts it shows. guide() makes and shows the window on first use, after SetUp
// has filled the controller, and search() types a query and returns what is left. The edit hook
// only records its calls, so no editor opens and a test can check what was asked for and in what
// order. Later changes go to the controller alone, and the open guide has to follow them by
// itself.
class VoiceGuideTest : public ControllerFixture {
protected:
    void SetUp() override {
        CommandLibrary library;
        library.presetVersion = CommandLibrary::currentPresetVersion;
        // The values are name, script, phrase and key chord. Only Mute has a chord, and only
        // Backup has no phrase.
        library.entries[downloads] = {QStringLiteral("Open Downloads"),
                                      QStringLiteral("xdg-open ~/Downloads"),
                                      QStringLiteral("Show my downloads"), std::nullopt};
        library.entries[mute] = {QStringLiteral("Mute"), QString(), QStringLiteral("Quiet please"),
                                 Hotkey::Chord{keycode::k, keyflag::ctrl, QStringLiteral("⌘K")}};
        library.entries[silent] = {QStringLiteral("Backup"), QStringLiteral("rsync -a ~ /backup"),
                                   std::nullopt, std::nullopt};
        // Desk 10 goes in before Desk 2 and the identifiers are random, so the expected listing
        // needs a sort by name. Plain text order would put "Desk 10" first as well.
        library.entries[tenth] = {QStringLiteral("Desk 10"), QStringLiteral("wmctrl -s 9"),
                                  QStringLiteral("Desk ten"), std::nullopt};
        library.entries[second] = {QStringLiteral("Desk 2"), QStringLiteral("wmctrl -s 1"),
                                   QStringLiteral("Desk two"), std::nullopt};
        controller().setCommands(library);
        controller().setApps(
            {installedApp(QStringLiteral("Firefox")), installedApp(QStringLiteral("Calculator"))});
    }

    void TearDown() override {
        // The guide was made with the controller, so it goes before the base class takes the
        // fixture down.
        guide_.reset();
        ControllerFixture::TearDown();
    }

    VoiceGuide& guide() {
        if (!guide_) {
            VoiceGuide::Hooks hooks;
            hooks.editCommand = [this](std::optional<QUuid> id) {
                edits.push_back(id);
                // The search text at the moment of the call, which shows whether the guide cleared
                // it before or after handing over. A later call overwrites it. The hook can use
                // guide_ because it runs on a click, long after the pointer is set.
                searchAtEdit = guide_->search();
            };
            guide_ = std::make_unique<VoiceGuide>(controller(), hooks);
            guide_->show();
        }
        return *guide_;
    }

    // Replaces the earlier query, so one guide serves a whole row of searches.
    QStringList search(const QString& text) {
        guide().setSearch(text);
        return guide().shownTexts();
    }

    const QUuid downloads = QUuid::createUuid();
    const QUuid mute = QUuid::createUuid();
    const QUuid silent = QUuid::createUuid();
    const QUuid tenth = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    std::vector<std::optional<QUuid>> edits;
    QString searchAtEdit;

private:
    std::unique_ptr<VoiceGuide> guide_;
};

const QString stopRow = QStringLiteral("Stop listening");
// Without a search both stop phrases share one text, joined by a spaced middle dot. A search that
// matches one of them shows that phrase alone.
const QString stops = QStringLiteral("Cancel   \u00B7   Never mind");

TEST_F(VoiceGuideTest, ListsEverythingThatCanBeSaid) {
    // Taken from displayLabel(), so the test holds however a chord is spelled out.
    const QString chord =
        Hotkey::Chord{keycode::k, keyflag::ctrl, QStringLiteral("⌘K")}.displayLabel();
    // Commands by name as a file browser sorts (Desk 2 before Desk 10); Backup has no phrase.
    const QStringList expected = {QStringLiteral("Desk 2"),
                                  QStringLiteral("Desk two"),
                                  QStringLiteral("Desk 10"),
                                  QStringLiteral("Desk ten"),
                                  QStringLiteral("Mute"),
                                  QStringLiteral("Quiet please"),
                                  chord,
                                  QStringLiteral("Open Downloads"),
                                  QStringLiteral("Show my downloads"),
                                  stopRow,
                                  stops,
                                  QStringLiteral("Firefox"),
                                  QStringLiteral("Open Firefox"),
                                  QStringLiteral("Launch Firefox"),
                                  QStringLiteral("Switch to Firefox"),
                                  QStringLiteral("Close Firefox"),
                                  QStringLiteral("Calculator"),
                                  QStringLiteral("Open Calculator"),
                                  QStringLiteral("Launch Calculator"),
                                  QStringLiteral("Switch to Calculator"),
                                  QStringLiteral("Close Calculator")};
    // Nine texts for the four commands with a phrase, two for stopping and five for each
    // application make 21. The applications keep the order they were set in, Firefox before
    // Calculator, while the commands are sorted.
    EXPECT_EQ(guide().shownTexts(), expected);
    EXPECT_EQ(guide().footerText()->text(), QStringLiteral("2 apps · English · On device"));
    // isVisibleTo asks about the button's own state relative to the guide, so the answer does not
    // hang on whether the guide itself is on screen.
    EXPECT_FALSE(guide().clearButton()->isVisibleTo(&guide()));
}

TEST_F(VoiceGuideTest, OneSearchNarrowsCommandsStopPhrasesAndApplications) {
    struct Case {
        const char* query;
        QStringList shown;
    };
    const Case cases[] = {
        // A command, by its phrase or by its name, in any case.
        {"DOWNLOADS", {"Open Downloads", "Show my downloads"}},
        {"mute",
         {"Mute", "Quiet please", Hotkey::Chord{keycode::k, keyflag::ctrl, "⌘K"}.displayLabel()}},
        // A stop phrase: only the matching one.
        {"never", {stopRow, "Never mind"}},
        // An application's name keeps all four of its phrases.
        {" fire ",
         {"Firefox", "Open Firefox", "Launch Firefox", "Switch to Firefox", "Close Firefox"}},
        // A verb keeps every group, each with its one phrase.
        {"close", {"Firefox", "Close Firefox", "Calculator", "Close Calculator"}},
        // A command without a phrase is never listed, even by its name.
        {"backup", {"No matching commands"}},
        {"xyz", {"No matching commands"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(search(QString::fromUtf8(c.query)), c.shown);
        // The button goes by the text in the field and not by the matches, so it shows for "xyz"
        // too.
        EXPECT_TRUE(guide().clearButton()->isVisibleTo(&guide()));
    }
    // The footer counts the applications before any filter.
    EXPECT_EQ(guide().footerText()->text(), QStringLiteral("2 apps · English · On device"));
}

TEST_F(VoiceGuideTest, ASearchOfSpacesFiltersNothingButCanBeCleared) {
    const QStringList everything = guide().shownTexts();
    // Filtering ignores the spaces around a query, so three spaces count as no query at all. The
    // clear button goes by the raw text and therefore shows.
    EXPECT_EQ(search(QStringLiteral("   ")), everything);
    ASSERT_TRUE(guide().clearButton()->isVisibleTo(&guide()));
    EXPECT_EQ(guide().clearButton()->accessibleName(), QStringLiteral("Clear search"));
    guide().clearButton()->click();
    EXPECT_TRUE(guide().search().isEmpty());
    EXPECT_FALSE(guide().clearButton()->isVisibleTo(&guide()));
}

TEST_F(VoiceGuideTest, NewClearsTheSearchAndEditKeepsIt) {
    search(QStringLiteral("quiet"));
    // "quiet" is found in Mute's phrase only, so Mute keeps its edit button and Open Downloads has
    // none to return.
    QPushButton* edit = guide().editButton(mute);
    ASSERT_TRUE(edit);
    EXPECT_FALSE(guide().editButton(downloads)) << "filtered out";
    edit->click();
    guide().newButton()->click();
    // Checked before the list is indexed. The clicks came in the order Edit, New, so the first
    // entry is Mute's identifier and the second is empty, which stands for a new command.
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0], std::optional<QUuid>(mute));
    EXPECT_EQ(edits[1], std::nullopt);
    EXPECT_TRUE(guide().search().isEmpty()) << "New voice command clears the search first";
    // From the second call, the one made by New: the field was already empty when the hook ran.
    EXPECT_TRUE(searchAtEdit.isEmpty());
}

TEST_F(VoiceGuideTest, FollowsTheLibraryAndTheApplicationsAndClosesOnEscape) {
    // Nothing matches yet. Once Backup gets the phrase "Rename photos" it must appear under the
    // query already typed, without a new search.
    search(QStringLiteral("rename"));
    CommandLibrary library = controller().commands();
    library.entries[silent].phrase = QStringLiteral("Rename photos");
    controller().setCommands(library);
    EXPECT_EQ(guide().shownTexts(), (QStringList{"Backup", "Rename photos"}));
    controller().setApps({installedApp(QStringLiteral("Firefox"))});
    EXPECT_EQ(guide().footerText()->text(), QStringLiteral("1 apps · English · On device"));

    ASSERT_TRUE(guide().isVisible());
    // The key goes to the search field, where the user is typing, and must still close the window.
    QTest::keyClick(guide().searchField(), Qt::Key_Escape);
    EXPECT_FALSE(guide().isVisible());
}

} // namespace
} // namespace kestrola::test
