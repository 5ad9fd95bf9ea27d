#include "support/SessionBus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <cstdio>

// Main of the desktop portal tests: a private session bus that starts the stand-in portal on the
// first call to org.freedesktop.portal.Desktop, then a QApplication on Qt's offscreen platform
// with the desktop portal's platform theme, which looks for the portal's file chooser as it
// starts.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kestrola::test::SessionBus bus;
    if (const QString error = bus.start(QStringLiteral(KESTROLA_FAKE_PORTAL)); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
    qunsetenv("KESTROLA_PALETTE");

    QApplication app(argc, argv);
    // The theme asked the portal for its file chooser's version as it started; a call made after
    // it on the same connection is answered after it, so once this one returns the theme's
    // answer is in and only has to be handed over.
    QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                       QStringLiteral("io.github.kestrola.FakePortal"),
                                       QStringLiteral("SetVersion"))
        << 2u);
    QCoreApplication::processEvents();
    return RUN_ALL_TESTS();
}
