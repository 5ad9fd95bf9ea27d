#pragma once

#include "app/PanelHost.h"

#include <QMenu>
#include <QPointer>

namespace kestrola {

class Controller;

// A plain menu in place of the panel: the status line, start or pause listening, and quit.
class TrayMenu : public PanelHost {
public:
    explicit TrayMenu(Controller& controller);
    ~TrayMenu() override;

    bool isShown() const override;
    void open(const QRect& anchor) override;
    void close() override;

    QMenu* menu() { return menu_; }

private:
    Controller& controller_;
    QPointer<QMenu> menu_;
    QAction* status_ = nullptr;
    QAction* listen_ = nullptr;
};

} // namespace kestrola
