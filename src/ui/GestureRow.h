#pragma once

#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kestrola {

class Controller;
struct PanelOperations;
class SnapMenu;

// One row of the gesture table: the gesture's name, what it does, and that action's options
// (the hotkey, the application and its maximise switch, the command and its edit button, or the
// voice guide). It shows the controller's current values whenever `refresh()` runs.
class GestureRow : public QWidget {
    Q_OBJECT
public:
    GestureRow(Controller& controller, PanelOperations& operations, int gesture,
               QWidget* parent = nullptr);

    void refresh();

    // "1 snap", "2 snaps", …
    static QString rowLabel(int gesture);

    // The controls in the order Tab visits them, the hidden ones included.
    std::vector<QWidget*> focusChain() const;

    // For the tests: the parts of the row.
    SnapMenu* actionMenu() const { return action_; }
    SnapMenu* hotkeyMenu() const { return hotkey_; }
    SnapMenu* appMenu() const { return app_; }
    QToolButton* maximizeButton() const { return maximize_; }
    SnapMenu* commandMenu() const { return command_; }
    QToolButton* editButton() const { return edit_; }
    QPushButton* guideButton() const { return guideButton_; }
    QWidget* options() const;

private:
    void renderHotkey();
    void renderApp();
    void renderCommand();

    Controller& controller_;
    PanelOperations& operations_;
    int gesture_;
    QLabel* label_ = nullptr;
    SnapMenu* action_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    SnapMenu* hotkey_ = nullptr;
    QWidget* appPage_ = nullptr;
    SnapMenu* app_ = nullptr;
    QToolButton* maximize_ = nullptr;
    QWidget* commandPage_ = nullptr;
    SnapMenu* command_ = nullptr;
    QToolButton* edit_ = nullptr;
    QPushButton* guideButton_ = nullptr;
    QWidget* nothing_ = nullptr;
};

} // namespace kestrola
