#include "app/TrayMenu.h"

#include "app/Controller.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace kestrola {

TrayMenu::TrayMenu(Controller& controller)
    : controller_(controller)
    , menu_(new QMenu) {
    menu_->setTitle(QStringLiteral("Kestrola"));
    status_ = menu_->addAction(QString());
    status_->setEnabled(false);
    menu_->addSeparator();
    listen_ = menu_->addAction(QString());
    QObject::connect(listen_, &QAction::triggered, &controller_,
                     [this] { controller_.toggleListening(); });
    menu_->addSeparator();
    QAction* quit = menu_->addAction(QStringLiteral("Quit Kestrola"));
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
}

TrayMenu::~TrayMenu() {
    delete menu_;
}

bool TrayMenu::isShown() const {
    return menu_ && menu_->isVisible();
}

void TrayMenu::open(const QRect& anchor) {
    if (!menu_) {
        return;
    }
    status_->setText(controller_.status().replace(QLatin1Char('\n'), QStringLiteral(" · ")));
    listen_->setText(controller_.listening() ? QStringLiteral("Pause Listening")
                                             : QStringLiteral("Start Listening"));
    listen_->setEnabled(!controller_.requesting());
    // Below the icon when the tray says where it is (a tray at the bottom of the screen makes
    // Qt flip the menu upwards); at the pointer otherwise.
    const QPoint at = anchor.isEmpty() ? QCursor::pos() : anchor.bottomLeft();
    menu_->popup(at);
}

void TrayMenu::close() {
    if (menu_) {
        menu_->hide();
    }
}

} // namespace kestrola
