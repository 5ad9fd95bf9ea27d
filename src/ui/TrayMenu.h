#pragma once

#include "ui/PanelOperations.h"

#include <QMenu>

class QAction;

namespace kestrola {

class Controller;

// The tray icon's menu, for a right click and for trays that offer only a menu: listening on or
// off (worded as the panel's button), the panel, teaching Kestrola the user's snap (until they
// have), the set-up window, About Kestrola and quitting. Its entries follow the controller's state;
// the windows and quitting go through `operations`, as the panel's buttons do. The controller must
// outlive the menu.
class TrayMenu : public QMenu {
    Q_OBJECT
public:
    TrayMenu(Controller& controller, PanelOperations operations, QWidget* parent = nullptr);

    // For the tests: the entries.
    QAction* listenAction() const { return listen_; }
    QAction* panelAction() const { return panel_; }
    QAction* teachAction() const { return teach_; }
    QAction* setupAction() const { return setup_; }
    QAction* aboutAction() const { return about_; }
    QAction* quitAction() const { return quit_; }

private:
    void render();

    Controller& controller_;
    PanelOperations operations_;
    QAction* listen_ = nullptr;
    QAction* panel_ = nullptr;
    QAction* teach_ = nullptr;
    QAction* setup_ = nullptr;
    QAction* about_ = nullptr;
    QAction* quit_ = nullptr;
};

} // namespace kestrola
