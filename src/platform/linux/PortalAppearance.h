#pragma once

#include "platform/Appearance.h"

#include <QDBusConnection>
#include <QObject>

class QDBusVariant;

namespace kestrola::platform {

// The desktop's colour scheme from the Settings portal (org.freedesktop.portal.Settings,
// `org.freedesktop.appearance` `color-scheme`): read once when made, then followed through the
// portal's SettingChanged signal. Every call is asynchronous, so a portal that is slow to start
// or never answers holds nothing up; without a session bus or a portal the scheme stays unknown.
class PortalAppearance : public QObject, public Appearance {
    Q_OBJECT

public:
    explicit PortalAppearance(QDBusConnection bus = QDBusConnection::sessionBus());

    std::optional<ColourScheme> colourScheme() const override { return scheme_; }
    void watchColourScheme(std::function<void(ColourScheme)> changed) override;

    // The portal's `color-scheme` value: 1 dark, 2 light, anything else no preference.
    static ColourScheme fromPortal(uint value);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& method);
    void heard(ColourScheme scheme);

    QDBusConnection bus_;
    std::optional<ColourScheme> scheme_;
    bool signalled_ = false; // a change was heard: a late answer to the first read is older
    std::function<void(ColourScheme)> changed_;
};

} // namespace kestrola::platform
