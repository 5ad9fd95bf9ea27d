#pragma once

#include "app/TrayIcon.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QRect>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace kestrola {

// The tray icon: its image and tool tip follow the listening state, and a click asks the owner
// to toggle the panel. With a menu set, a right click (or a tray that offers only a menu) shows
// the menu instead and leaves the panel alone. The image goes by its name in the icon theme the
// package installs, with the drawn pixels as fallback where no theme has it. Without a system
// tray the item is still kept (it reports no geometry), so the rest of the program runs
// unchanged.
class StatusItem : public QObject, public TrayIcon {
    Q_OBJECT
public:
    explicit StatusItem(QObject* parent = nullptr);

    // Whether the desktop offers a tray to put the icon in.
    static bool trayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }
    // A new item whose clicks call `clicked`: what the controller makes at launch.
    static std::unique_ptr<TrayIcon> make(std::function<void()> clicked);

    void setListening(bool listening) override;
    void show() override { tray_.show(); }
    QString toolTip() const { return tray_.toolTip(); }
    bool listeningImage() const { return listeningImage_; }
    QRect geometry() const override { return tray_.geometry(); }
    QSystemTrayIcon& tray() { return tray_; }
    // The right-click menu; null for none. Not owned: it must outlive the item.
    void setMenu(QMenu* menu) { tray_.setContextMenu(menu); }

    // Icons for the two states, drawn rather than shipped, so they scale to any tray size.
    static QIcon icon(bool listening);
    // The names of the two states' images in the installed icon theme.
    static QString themeName(bool listening);

signals:
    void clicked();

private:
    QSystemTrayIcon tray_;
    bool listeningImage_ = false;
};

} // namespace kestrola
