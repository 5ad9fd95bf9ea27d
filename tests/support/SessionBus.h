#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

#include <sys/types.h>

namespace kestrola::test {

// A private D-Bus session bus (dbus-daemon, on a socket in a folder of its own) that starts the
// stand-in desktop portal `portal` (tests/support/FakePortal.cpp) on the first call to
// org.freedesktop.portal.Desktop. Stopped, the portal with it, on destruction. Needs no
// QCoreApplication to start, so a test's main can start it before its QApplication.
class SessionBus {
public:
    SessionBus() = default;
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    ~SessionBus();

    // Starts the daemon; an error, or nothing when it runs.
    QString start(const QString& portal);
    // What DBUS_SESSION_BUS_ADDRESS is to be for a client of this bus.
    QString address() const { return address_; }

    // Calls `method` of the stand-in portal's own interface (io.github.kestrola.FakePortal),
    // starting the portal if it is not running yet; the error, or nothing.
    QString callPortal(const QString& method, const QVariantList& arguments = {}) const;

private:
    QTemporaryDir folder_;
    QString address_;
    pid_t pid_ = -1;
};

} // namespace kestrola::test
