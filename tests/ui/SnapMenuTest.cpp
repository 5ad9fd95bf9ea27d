// The panel's pop-up button: its entries, and that it always shows the stored choice.

#include "ui/SnapMenu.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrola {
namespace {

struct Picks {
    std::vector<std::optional<int>> seen;
    std::function<void(std::optional<int>)> recorder() {
        return [this](std::optional<int> index) { seen.push_back(index); };
    }
};

TEST(SnapMenu, ShowsTheTitlesAndTheExtraEntryAfterASeparator) {
    SnapMenu menu;
    Picks picks;
    menu.setMenu({QStringLiteral("1 snap app"),
                  {QStringLiteral("Choose app…"), QStringLiteral("Files")},
                  1,
                  QStringLiteral("Browse…"),
                  picks.recorder()});
    EXPECT_EQ(menu.entryTitles(),
              (QStringList{QStringLiteral("Choose app…"), QStringLiteral("Files"), QString(),
                           QStringLiteral("Browse…")}));
    EXPECT_EQ(menu.currentText(), QStringLiteral("Files"));
    EXPECT_EQ(menu.accessibleName(), QStringLiteral("1 snap app"));

    menu.setMenu({QStringLiteral("1 snap action"),
                  {QStringLiteral("A"), QStringLiteral("B")},
                  0,
                  std::nullopt,
                  picks.recorder()});
    EXPECT_EQ(menu.entryTitles(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(menu.accessibleName(), QStringLiteral("1 snap action"));
}

TEST(SnapMenu, KeepsShowingTheStoredChoiceAfterAPick) {
    SnapMenu menu;
    Picks picks;
    const QStringList titles = {QStringLiteral("Run Hotkey"), QStringLiteral("Open App"),
                                QStringLiteral("None")};
    menu.setMenu({QStringLiteral("menu"), titles, 2, QStringLiteral("More…"), picks.recorder()});

    // The user picks "Open App": the choice goes to `choose`, the button stays on "None".
    menu.setCurrentIndex(1);
    emit menu.activated(1);
    EXPECT_EQ(menu.currentIndex(), 2);
    // The extra entry (after the separator) is reported as nothing.
    menu.setCurrentIndex(4);
    emit menu.activated(4);
    EXPECT_EQ(menu.currentIndex(), 2);
    EXPECT_EQ(picks.seen, (std::vector<std::optional<int>>{1, std::nullopt}));

    // The stored choice changed: the next update shows it.
    menu.setMenu({QStringLiteral("menu"), titles, 1, QStringLiteral("More…"), picks.recorder()});
    EXPECT_EQ(menu.currentText(), QStringLiteral("Open App"));
}

TEST(SnapMenu, APickUsesTheLatestMenu) {
    SnapMenu menu;
    Picks first;
    Picks second;
    menu.setMenu({QStringLiteral("menu"),
                  {QStringLiteral("A"), QStringLiteral("B")},
                  0,
                  std::nullopt,
                  first.recorder()});
    menu.setMenu({QStringLiteral("menu"),
                  {QStringLiteral("A"), QStringLiteral("B")},
                  1,
                  std::nullopt,
                  second.recorder()});
    menu.pick(0);
    EXPECT_TRUE(first.seen.empty());
    EXPECT_EQ(second.seen, (std::vector<std::optional<int>>{0}));
    EXPECT_EQ(menu.currentIndex(), 1);
}

// A `choose` that renders the panel again (replacing the menu while it runs) is safe, and an
// unchanged title list is not rebuilt (an open pop-up keeps its entries).
TEST(SnapMenu, RebuildsOnlyWhenTheTitlesChange) {
    SnapMenu menu;
    int rebuilt = 0;
    QObject::connect(menu.model(), &QAbstractItemModel::modelReset, [&] { ++rebuilt; });
    QObject::connect(menu.model(), &QAbstractItemModel::rowsInserted, [&] { ++rebuilt; });
    const QStringList titles = {QStringLiteral("A"), QStringLiteral("B")};
    menu.setMenu({QStringLiteral("menu"), titles, 0, std::nullopt, {}});
    const int afterFirst = rebuilt;
    EXPECT_GT(afterFirst, 0);
    int selection = 0;
    std::function<void(std::optional<int>)> choose = [&](std::optional<int> index) {
        selection = index.value_or(0);
        menu.setMenu({QStringLiteral("menu"), titles, selection, std::nullopt, choose});
    };
    menu.setMenu({QStringLiteral("menu"), titles, 0, std::nullopt, choose});
    menu.pick(1);
    EXPECT_EQ(rebuilt, afterFirst);
    EXPECT_EQ(menu.currentIndex(), 1);
}

TEST(SnapMenu, AnUnavailableEntryIsListedDisabledWithItsReason) {
    SnapMenu menu;
    Picks picks;
    const QStringList titles = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    const QString why = QStringLiteral("B cannot be sent here.");
    menu.setMenu(
        {QStringLiteral("menu"), titles, 0, QStringLiteral("More…"), picks.recorder(), {{1, why}}});
    EXPECT_TRUE(menu.entryEnabled(0));
    EXPECT_FALSE(menu.entryEnabled(1));
    EXPECT_TRUE(menu.entryEnabled(2));
    EXPECT_EQ(menu.entryReason(1), why);
    EXPECT_EQ(menu.itemData(1, Qt::AccessibleDescriptionRole).toString(), why);
    EXPECT_TRUE(menu.entryReason(2).isEmpty());
    EXPECT_TRUE(menu.toolTip().isEmpty());

    // Picking it does nothing; the others still work.
    menu.pick(1);
    menu.pick(2);
    EXPECT_EQ(picks.seen, (std::vector<std::optional<int>>{2}));
    EXPECT_EQ(menu.currentIndex(), 0);

    // Stored as the choice, it is shown, and the button says why it will not work.
    menu.setMenu(
        {QStringLiteral("menu"), titles, 1, QStringLiteral("More…"), picks.recorder(), {{1, why}}});
    EXPECT_EQ(menu.currentText(), QStringLiteral("B"));
    EXPECT_EQ(menu.toolTip(), why);

    // Same titles, nothing unavailable any more: the entry is offered again.
    menu.setMenu({QStringLiteral("menu"), titles, 1, QStringLiteral("More…"), picks.recorder()});
    EXPECT_TRUE(menu.entryEnabled(1));
    EXPECT_TRUE(menu.entryReason(1).isEmpty());
    EXPECT_TRUE(menu.toolTip().isEmpty());
    menu.pick(1);
    EXPECT_EQ(picks.seen, (std::vector<std::optional<int>>{2, 1}));
}

TEST(SnapMenu, AsksForTheOfferedWidthAndAFixedHeight) {
    SnapMenu menu;
    EXPECT_EQ(menu.sizeHint(), QSize(203, 28));
    EXPECT_EQ(menu.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(menu.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

} // namespace
} // namespace kestrola
