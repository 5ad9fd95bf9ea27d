/*
 * Builds the tray menu once and keeps its entries in step with the controller. Listening and the
 * panel go straight to the controller; the other entries call functions in operations_. Three
 * change signals of the controller lead to render, which reads the state afresh, so they may come
 * in any order.
 */
#include "ui/TrayMenu.h"

#include "app/Controller.h"
#include "ui/Controls.h"

#include <QAction>

namespace kestrola {

TrayMenu::TrayMenu(Controller& controller, PanelOperations operations, QWidget* parent)
    : QMenu(parent)
    , controller_(controller)
    , operations_(std::move(operations)) {
    listen_ = addAction(QString());
    // Runs on by itself; the entry follows the controller's `requesting`.
    connect(listen_, &QAction::triggered, this, [this] { controller_.toggleListening(); });
    panel_ = addAction(QStringLiteral("Open panel"));
    connect(panel_, &QAction::triggered, this, [this] { controller_.showPanel(); });
    teach_ = addAction(QStringLiteral("Teach Kestrola your snap"));
    connect(teach_, &QAction::triggered, this, [this] {
        // An operation may be unset, and calling an empty std::function throws, so each is tested
        // before its call.
        if (operations_.showTeaching) {
            operations_.showTeaching();
        }
    });
    setup_ = addAction(QStringLiteral("Set up…"));
    connect(setup_, &QAction::triggered, this, [this] {
        if (operations_.showSetup) {
            operations_.showSetup();
        }
    });
    about_ = addAction(tr("About Kestrola"));
    connect(about_, &QAction::triggered, this, [this] {
        if (operations_.showAbout) {
            operations_.showAbout();
        }
    });
    addSeparator();
    quit_ = addAction(QStringLiteral("Quit"));
    connect(quit_, &QAction::triggered, this, [this] {
        if (operations_.quit) {
            operations_.quit();
        }
    });

    connect(&controller_, &Controller::listeningChanged, this, &TrayMenu::render);
    connect(&controller_, &Controller::requestingChanged, this, &TrayMenu::render);
    connect(&controller_, &Controller::profileChanged, this, &TrayMenu::render);
    // listen_ was added without a text, so the menu needs this first render.
    render();
}

void TrayMenu::render() {
    listen_->setText(Controls::listenText(controller_.listening()));
    listen_->setEnabled(!controller_.requesting());
    // Hidden rather than removed, so the entry can return when there is no taught profile any
    // more.
    teach_->setVisible(!controller_.hasTaughtProfile());
}

} // namespace kestrola
