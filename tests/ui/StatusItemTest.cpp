// The tray icon: its tool tip and image follow the listening state, and a click, however the tray
// reports it, reaches whoever made it.

#include "ui/StatusItem.h"

#include <QMetaObject>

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

} // namespace
} // namespace kestrola
