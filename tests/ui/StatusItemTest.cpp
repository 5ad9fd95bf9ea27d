// The tray icon: its tool tip and image follow the listening state, a click, however the tray
// reports it, reaches whoever made it, a right click is the menu's once there is one, and the
// image goes by its name in the icon theme where a theme has it.

#include "ui/StatusItem.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrola {
namespace {

TEST(StatusItem, FollowsListeningAndPassesClicksOn) {
    int clicks = 0;
    std::unique_ptr<TrayIcon> icon = StatusItem::make([&] { ++clicks; });
    auto* item = dynamic_cast<StatusItem*>(icon.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->toolTip(), QStringLiteral("Kestrola • Paused"));
    EXPECT_FALSE(item->listeningImage());
    icon->setListening(true);
    EXPECT_EQ(item->toolTip(), QStringLiteral("Kestrola • Listening"));
    EXPECT_TRUE(item->listeningImage());
    icon->setListening(false);
    EXPECT_EQ(item->toolTip(), QStringLiteral("Kestrola • Paused"));
    EXPECT_FALSE(item->listeningImage());

    // The second click of a quick pair comes as a double click only; a middle click is no click.
    const std::pair<QSystemTrayIcon::ActivationReason, int> reasons[] = {
        {QSystemTrayIcon::Trigger, 1},
        {QSystemTrayIcon::DoubleClick, 2},
        {QSystemTrayIcon::Context, 3},
        {QSystemTrayIcon::MiddleClick, 3},
    };
    for (const auto& [reason, expected] : reasons) {
        SCOPED_TRACE(static_cast<int>(reason));
        emit item->tray().activated(reason);
        EXPECT_EQ(clicks, expected);
    }
}

TEST(StatusItem, ARightClickIsTheMenusAndTheNextLeftClickStillOpensThePanel) {
    QMenu menu; // outlives the item
    menu.addAction(QStringLiteral("Quit"));
    int clicks = 0;
    std::unique_ptr<TrayIcon> icon = StatusItem::make([&] { ++clicks; });
    auto* item = dynamic_cast<StatusItem*>(icon.get());
    ASSERT_NE(item, nullptr);
    item->setMenu(&menu);
    EXPECT_EQ(item->tray().contextMenu(), &menu);
    const std::pair<QSystemTrayIcon::ActivationReason, int> reasons[] = {
        {QSystemTrayIcon::Context, 0}, {QSystemTrayIcon::Trigger, 1},
        {QSystemTrayIcon::Context, 1}, {QSystemTrayIcon::Context, 1},
        {QSystemTrayIcon::Trigger, 2}, {QSystemTrayIcon::DoubleClick, 3},
    };
    for (const auto& [reason, expected] : reasons) {
        SCOPED_TRACE(static_cast<int>(reason));
        emit item->tray().activated(reason);
        EXPECT_EQ(clicks, expected);
    }
    // Without the menu a right click toggles the panel again.
    item->setMenu(nullptr);
    emit item->tray().activated(QSystemTrayIcon::Context);
    EXPECT_EQ(clicks, 4);
}

TEST(StatusItem, TheImageGoesByItsThemeNameWithPixelsAsFallback) {
    const QStringList savedPaths = QIcon::themeSearchPaths();
    const QString savedTheme = QIcon::themeName();
    QTemporaryDir themes;
    ASSERT_TRUE(themes.isValid());
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    {
        // No theme has the icon: only the drawn pixels go.
        StatusItem item;
        for (const bool listening : {false, true}) {
            item.setListening(listening);
            EXPECT_TRUE(item.tray().icon().name().isEmpty());
            EXPECT_FALSE(item.tray().icon().availableSizes().isEmpty());
        }
    }

    // The installed layout: hicolor's status icons, one fixed size here.
    const QString dir = themes.path() + QStringLiteral("/hicolor");
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/22x22/status")));
    QFile index(dir + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=22x22/status\n\n"
                "[22x22/status]\nSize=22\nContext=Status\nType=Fixed\n");
    index.close();
    for (const bool listening : {false, true}) {
        QPixmap pixels(22, 22);
        pixels.fill(Qt::green);
        ASSERT_TRUE(pixels.save(dir + QStringLiteral("/22x22/status/") +
                                StatusItem::themeName(listening) + QStringLiteral(".png")));
    }
    QIcon::setThemeSearchPaths({themes.path()});
    {
        StatusItem item;
        const std::pair<bool, const char*> states[] = {
            {false, "io.github.kestrola.Kestrola-paused"},
            {true, "io.github.kestrola.Kestrola-listening"},
            {false, "io.github.kestrola.Kestrola-paused"},
        };
        for (const auto& [listening, name] : states) {
            SCOPED_TRACE(name);
            item.setListening(listening);
            EXPECT_EQ(item.tray().icon().name(), QLatin1String(name));
            EXPECT_EQ(item.listeningImage(), listening);
        }
    }
    QIcon::setThemeSearchPaths(savedPaths);
    QIcon::setThemeName(savedTheme);
}

} // namespace
} // namespace kestrola
