// The overlay's layer surface on a headless sway: what it shows is on screen in the bottom-right
// corner (grim takes sway's screenshots) and gone once hidden; weston, which has no layer shell,
// refuses it.
#include "platform/linux/WaylandOverlayLayer.h"
#include "support/Wait.h"
#include "support/WaylandSession.h"

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrola;
using test::WaylandSession;

namespace {

QImage screenshot(const QString& folder) {
    const QString path = folder + QStringLiteral("/screen.png");
    QProcess grim;
    grim.start(QStringLiteral("grim"), {path});
    if (!grim.waitForFinished(5000) || grim.exitCode() != 0) {
        return {};
    }
    return QImage(path);
}

TEST(WaylandOverlayLayerTest, ShowsInTheCornerAboveTheLayoutAndHides) {
    WaylandSession session;
    const QString error = session.start(WaylandSession::Compositor::sway);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(platform::WaylandOverlayLayer::offered());

    constexpr int margin = 22;
    QImage box(200, 80, QImage::Format_ARGB32_Premultiplied);
    box.fill(QColor(200, 30, 40));
    platform::WaylandOverlayLayer layer;
    ASSERT_TRUE(layer.show(box, margin));
    // A point inside the box, measured from the screen's bottom-right corner.
    const auto boxColourAt = [&](const QImage& screen) {
        return screen.pixelColor(screen.width() - margin - 100, screen.height() - margin - 40);
    };
    QImage screen;
    EXPECT_TRUE(test::waitFor([&] {
        screen = screenshot(folder.path());
        return !screen.isNull() && boxColourAt(screen) == QColor(200, 30, 40);
    })) << "the box is not in the corner";
    // Just outside it, the margin is the desktop's.
    EXPECT_NE(screen.pixelColor(screen.width() - margin / 2, screen.height() - margin - 40),
              QColor(200, 30, 40));

    layer.hide();
    EXPECT_TRUE(test::waitFor([&] {
        screen = screenshot(folder.path());
        return !screen.isNull() && boxColourAt(screen) != QColor(200, 30, 40);
    })) << "the box stayed after hide()";

    // Shown again after hiding, through the same connection.
    EXPECT_TRUE(layer.show(box, margin));
}

TEST(WaylandOverlayLayerTest, ACompositorWithoutALayerShellRefusesIt) {
    WaylandSession weston;
    const QString error = weston.start(WaylandSession::Compositor::weston);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_FALSE(platform::WaylandOverlayLayer::offered());
    QImage box(20, 20, QImage::Format_ARGB32_Premultiplied);
    box.fill(Qt::red);
    platform::WaylandOverlayLayer layer;
    EXPECT_FALSE(layer.show(box, 22));
}

} // namespace
