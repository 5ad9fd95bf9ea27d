#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QSystemTrayIcon>

#include <functional>

namespace kestrola {

// The tray icon: its image and tool tip follow the listening state, and a click asks the owner
// to toggle the panel. Without a system tray the item is still kept (it reports no geometry), so
// the rest of the program runs unchanged.
class StatusItem : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QObject* parent = nullptr);

    // Whether the desktop offers a tray to put the icon in.
    static bool trayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

    void setListening(bool listening);
    void show() { tray_.show(); }
    QString toolTip() const { return tray_.toolTip(); }
    bool listeningImage() const { return listeningImage_; }
    // Where the icon is on screen; empty when the tray does not say.
    QRect geometry() const { return tray_.geometry(); }
    QSystemTrayIcon& tray() { return tray_; }

    // Icons for the two states, drawn rather than shipped, so they scale to any tray size.
    static QIcon icon(bool listening);

signals:
    void clicked();

private:
    QSystemTrayIcon tray_;
    bool listeningImage_ = false;
};

} // namespace kestrola
