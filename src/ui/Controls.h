#pragma once

#include "app/PanelHost.h"
#include "ui/PanelOperations.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QRect>

#include <array>

class QLabel;
class QProgressBar;
class QPushButton;
class QScreen;
class QScrollArea;
class QSlider;

namespace kestrola {

class Controller;
class GestureRow;
class SnapMenu;
class StatusDot;

// The panel: listening state and switch, the accessibility prompt, the last gesture with the
// live confidence, the input level, the threshold and the microphone choice, one row per gesture,
// the last ten gestures heard (each with "Not a snap", and "It missed my snap" above them), and the
// footer. It keeps nothing of its own: every change the controller announces renders it again from
// the controller's values, and every change the user makes goes to the controller.
//
// It opens as a frameless popup next to the tray icon (or as a plain window on desktops without
// a tray) and closes on Escape or a click elsewhere.
class Controls : public QFrame, public PanelHost {
    Q_OBJECT
public:
    Controls(Controller& controller, PanelOperations operations, QWidget* parent = nullptr);
    ~Controls() override;

    // PanelHost. `close()` hides the panel (and hides QWidget::close, which does the same).
    bool isShown() const override;
    void open(const QRect& anchor) override;
    void close() override;

    // For desktops without a system tray: the panel as an ordinary window, so the program can
    // still be used. An open one is only brought to the front.
    void openAsWindow() override;

    // score × 100 cut toward zero, and threshold × 100 rounded half away from zero.
    static int confidencePercent(double score);
    static int thresholdPercent(double threshold);
    // The listening switch's words: what pressing it does (the tray menu says the same).
    static QString listenText(bool listening);

    // For the tests: the parts of the panel.
    QLabel* statusText() const { return status_; }
    QPushButton* listenButton() const { return listen_; }
    QPushButton* setupButton() const { return setup_; }
    QPushButton* teachButton() const { return teach_; }
    QLabel* detectionText() const { return detection_; }
    QLabel* confidenceText() const { return confidence_; }
    QProgressBar* confidenceBar() const { return bar_; }
    // The input level, in tenths of a dB above Listener::levelFloor.
    QProgressBar* levelMeter() const { return level_; }
    SnapMenu* microphoneMenu() const { return microphone_; }
    QSlider* thresholdSlider() const { return slider_; }
    QLabel* thresholdText() const { return thresholdValue_; }
    GestureRow* row(int gesture) const;
    QPushButton* quitButton() const { return quit_; }
    QPushButton* missedButton() const { return missed_; }
    // The line of recentGestures()[index] and its "Not a snap".
    QLabel* recentText(std::size_t index) const { return recent_.at(index).text; }
    QPushButton* notSnapButton(std::size_t index) const { return recent_.at(index).notSnap; }
    QRect anchor() const { return anchor_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void refresh();
    void renderHeader();
    void renderDetection();
    void renderLevel();
    void renderMicrophone();
    void renderRecent();
    // The width a recent gesture's text wraps at.
    int recentTextWidth() const;
    void applyColours();
    void chainFocus();
    // Puts the popup where `fitPopover` says, for the current size and screen.
    void place();
    // The screen the panel opens on: the one under its anchor (or the pointer).
    QScreen* targetScreen() const;
    // As tall as its content, or as the screen's available area allows: the rest scrolls.
    void fitHeight();

    Controller& controller_;
    PanelOperations operations_;
    bool popup_ = true;
    QRect anchor_;
    QElapsedTimer hiddenAt_; // since the toolkit last closed the popup
    bool closing_ = false;

    StatusDot* dot_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* listen_ = nullptr;
    QPushButton* setup_ = nullptr;
    QPushButton* teach_ = nullptr;
    QLabel* detection_ = nullptr;
    QLabel* confidence_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QProgressBar* level_ = nullptr;
    SnapMenu* microphone_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* thresholdValue_ = nullptr;
    std::array<GestureRow*, 3> rows_{};
    QPushButton* quit_ = nullptr;
    QPushButton* missed_ = nullptr;
    QLabel* recentTitle_ = nullptr;
    QScrollArea* recentArea_ = nullptr;
    QWidget* content_ = nullptr; // what the panel shows, in a scroll area filling it
    struct RecentLine {
        QLabel* text = nullptr;
        QPushButton* notSnap = nullptr;
    };
    std::array<RecentLine, 10> recent_{};
    std::vector<QWidget*> secondary_; // labels drawn in the secondary colour
};

} // namespace kestrola
