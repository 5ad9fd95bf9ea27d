/*
 * Turns the portal's first answer and its later change signals into a ColourScheme and tells one
 * watcher when it differs from the last. Both the reply handler in read() and the settingChanged()
 * slot unwrap the value, map it with fromPortal() and end in heard(), which alone writes scheme_.
 * The constructor subscribes before it asks, so a change made while the question is under way is
 * not missed.
 */
#include "platform/linux/PortalAppearance.h"

#include "logging/Logging.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <utility>

namespace kestrola::platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.freedesktop.appearance");
const QString key = QStringLiteral("color-scheme");

// A value as the portal sends it: Read wraps the setting's variant in another one.
QVariant unwrapped(QVariant value) {
    // Read's answer, a variant in a variant, takes one turn here, since the caller has already
    // opened the outer one; ReadOne's takes none.
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

} // namespace

PortalAppearance::PortalAppearance(QDBusConnection bus)
    : bus_(std::move(bus)) {
    if (!bus_.isConnected()) {
        qCDebug(logging::desktop) << "no session bus: the desktop's colour scheme is not followed";
        return;
    }
    // The slot is looked up by this text at run time: changing its parameter types still compiles,
    // but the signal no longer arrives.
    bus_.connect(service, path, settings, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(QStringLiteral("ReadOne"));
}

ColourScheme PortalAppearance::fromPortal(uint value) {
    switch (value) {
    case 1:
        return ColourScheme::dark;
    case 2:
        return ColourScheme::light;
    default:
        return ColourScheme::noPreference;
    }
}

// Replaces any earlier watcher and does not report a scheme already known.
void PortalAppearance::watchColourScheme(std::function<void(ColourScheme)> changed) {
    changed_ = std::move(changed);
}

void PortalAppearance::read(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, settings, method);
    call << group << key;
    // As a child of this object the watcher dies with it, so no reply reaches a destroyed one.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](auto* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        if (reply.isError()) {
            // Portals before version 2 have only Read.
            if (method == QLatin1String("ReadOne") &&
                reply.error().type() == QDBusError::UnknownMethod) {
                // This happens at most once, as the retry no longer matches "ReadOne".
                read(QStringLiteral("Read"));
                return;
            }
            qCDebug(logging::desktop)
                << "the desktop's colour scheme is not known:" << reply.error().message();
            return;
        }
        if (signalled_) {
            return;
        }
        bool number = false;
        const uint value = unwrapped(reply.value().variant()).toUInt(&number);
        heard(number ? fromPortal(value) : ColourScheme::noPreference);
    });
}

void PortalAppearance::settingChanged(const QString& changedGroup, const QString& changedKey,
                                      const QDBusVariant& value) {
    if (changedGroup != group || changedKey != key) {
        return;
    }
    signalled_ = true;
    bool number = false;
    const uint scheme = unwrapped(value.variant()).toUInt(&number);
    heard(number ? fromPortal(scheme) : ColourScheme::noPreference);
}

void PortalAppearance::heard(ColourScheme scheme) {
    qCDebug(logging::desktop) << "the desktop's colour scheme:"
                              << (scheme == ColourScheme::dark    ? "dark"
                                  : scheme == ColourScheme::light ? "light"
                                                                  : "no preference");
    // An empty scheme_ differs from every scheme, so even a first "no preference" is reported; a
    // second one is not.
    const bool changed = scheme_ != scheme;
    // Stored before the call, so a watcher that asks colourScheme() gets the new value.
    scheme_ = scheme;
    if (changed && changed_) {
        changed_(scheme);
    }
}

} // namespace kestrola::platform
