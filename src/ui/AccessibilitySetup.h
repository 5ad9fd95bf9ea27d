#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QPushButton;

namespace kestrola {

class Controller;

namespace windowstyle {
class SymbolView;
}

// What keeps this session from sending keys and controlling windows, as far as the desktop can
// tell: no X11 session (a Wayland login, or no reachable X display), an X server without the
// XTEST extension, or no window manager that speaks EWMH. `unknown` when nothing more is known.
enum class AccessProblem {
    unknown,
    x11Session,
    xtest,
    windowManager,
    waylandKeyboard, // a Wayland compositor that offers no virtual keyboard
    waylandWindows,  // a Wayland compositor that lists no other windows (no foreign toplevels)
};

// The first-run window that explains why sending hotkeys, maximising and closing windows by
// voice need more than this desktop gives now, and what to do about it. While it is on screen it
// checks once a second, so it turns to "Accessibility enabled" the moment the session can do it.
//
// Three states: not granted and not yet asked ("Request Accessibility", which checks again at
// once), not granted after asking (a button naming what the user has to do, which checks again
// too), and granted ("Continue").
class AccessibilitySetup : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // "Continue" and "Skip for now": closes the window and opens the panel.
        std::function<void()> finish;
        // Why access is missing now; unset means unknown.
        std::function<AccessProblem()> diagnose;
        // "Teach Kestrola your snap", offered until the user has a profile; unset offers nothing.
        std::function<void()> teach;
    };

    enum class State { notRequested, requested, granted };

    static constexpr int fixedWidth = 440;
    static constexpr int margin = 24;
    static constexpr int spacing = 16;
    static constexpr std::chrono::seconds checkInterval{1};

    AccessibilitySetup(Controller& controller, Hooks hooks, QWidget* parent = nullptr);

    State state() const;
    bool requested() const { return requested_; }

    // The texts for `problem`: what to do, and the button that checks again once it is done.
    static QString instructions(AccessProblem problem);
    static QString settingsButtonText(AccessProblem problem);
    // What skipping leaves working: without a window manager, not even bringing apps forward.
    static QString skipNoteText(AccessProblem problem);

    // The default button: the first press looks again at once; later presses too, under the
    // title that names what the user has to do.
    void request();

    // For the tests: the parts of the window.
    QLabel* enabledText() const { return enabled_; }
    QLabel* instructionsText() const { return instructions_; }
    QLabel* skipNote() const { return skipNote_; }
    QPushButton* continueButton() const { return continue_; }
    QPushButton* skipButton() const { return skip_; }
    QPushButton* requestButton() const { return request_; }
    QPushButton* teachButton() const { return teach_; }
    // The button Return presses in the current state.
    QPushButton* defaultButton() const;
    bool watching() const { return watch_.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* content_ = nullptr; // inside a scroll area, for a screen too small for it
    void build();
    void render();
    void applyColours();
    void fitHeight();

    Controller& controller_;
    Hooks hooks_;
    bool requested_ = false;
    QTimer watch_;

    QWidget* grantedRow_ = nullptr;
    QLabel* enabled_ = nullptr;
    windowstyle::SymbolView* check_ = nullptr;
    QLabel* instructions_ = nullptr;
    QLabel* skipNote_ = nullptr;
    QPushButton* continue_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* request_ = nullptr;
    QPushButton* teach_ = nullptr;
};

} // namespace kestrola
