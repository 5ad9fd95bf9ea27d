/*
 * Shows whether the program may send keys and control windows, and guides the user through what is
 * missing. The constructor builds every widget once; after that render alone decides what is
 * visible, what the texts say and which button is the default, working from state(). Controller
 * signals, the request button and a timer all lead to render, so it has to give the right picture
 * however often it runs. The timer runs from the time the window is shown until it is hidden, and
 * asks the controller to look again on each tick. The hooks carry the user's choices to the owner.
 */
#include "ui/AccessibilitySetup.h"

#include "app/Controller.h"
#include "ui/PanelStyle.h"
#include "ui/ScreenFit.h"
#include "ui/Symbols.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrola {

AccessibilitySetup::AccessibilitySetup(Controller& controller, Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , controller_(controller)
    , hooks_(std::move(hooks)) {
    // Continue and Skip call finish without checking it, and calling an empty std::function
    // throws. The teach and diagnose hooks may stay empty and are checked where they are used.
    if (!hooks_.finish) {
        hooks_.finish = [] {};
    }
    setAccessibleName(QStringLiteral("Set up Kestrola"));
    // Has to come before the connections and the first render, which use the widgets made here.
    build();
    // Only sets the interval; showEvent starts the timer, so a window that is never shown does not
    // poll.
    watch_.setInterval(checkInterval);
    connect(&watch_, &QTimer::timeout, this, [this] {
        controller_.refreshAccessibility();
        // What is missing can change while access stays missing (a window manager started,
        // XTEST still absent).
        render();
    });
    connect(&controller_, &Controller::hasAccessibilityChanged, this, &AccessibilitySetup::render);
    connect(&controller_, &Controller::profileChanged, this, &AccessibilitySetup::render);
    render();
    // Needs the render above: by then the button that suits the current state is visible and the
    // other one hidden.
    defaultButton()->setFocus(Qt::OtherFocusReason);
}

QString AccessibilitySetup::instructions(AccessProblem problem) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when AccessProblem gains a value. The unknown problem leaves the switch and gets the general
    // text at the end.
    switch (problem) {
    case AccessProblem::x11Session:
        return QStringLiteral("Kestrola sends keys and controls windows through X11, which this "
                              "session does not offer. Log out, choose an X11 (Xorg) session on "
                              "the login screen, and start Kestrola there.");
    case AccessProblem::xtest:
        return QStringLiteral("This X server does not offer the XTEST extension, which Kestrola "
                              "needs to send keys. Enable XTEST in the X server's configuration "
                              "(Xorg has it unless started with “-extension XTEST”), restart the "
                              "X session, then return here.");
    case AccessProblem::waylandKeyboard:
        return QStringLiteral("This Wayland desktop does not let programs type: its compositor "
                              "offers no virtual keyboard, so Kestrola cannot send hotkeys. "
                              "Compositors built on wlroots (sway, labwc, Hyprland, Wayfire) offer "
                              "one; on another desktop, log out and choose an X11 (Xorg) session "
                              "on the login screen.");
    case AccessProblem::waylandWindows:
        return QStringLiteral("This Wayland desktop does not let programs bring other apps' "
                              "windows forward, maximize or close them: its compositor offers no "
                              "foreign-toplevel list. Compositors built on wlroots (sway, labwc, "
                              "Hyprland, Wayfire) offer one; on another desktop, log out and "
                              "choose an X11 (Xorg) session on the login screen.");
    case AccessProblem::windowManager:
        return QStringLiteral("No window manager that supports EWMH is running, so Kestrola "
                              "cannot find, move or close windows. Start one (your desktop's own, "
                              "or for example Openbox), then return here.");
    case AccessProblem::unknown:
        break;
    }
    return QStringLiteral("Kestrola needs an X11 session with the XTEST extension and a window "
                          "manager that supports EWMH. Set them up, then return here.");
}

QString AccessibilitySetup::skipNoteText(AccessProblem problem) {
    // Bringing an app forward asks the window manager; without one nothing can.
    if (problem == AccessProblem::windowManager) {
        return QStringLiteral("You can skip this step, but apps cannot be brought to the front "
                              "until a window manager runs.");
    }
    if (problem == AccessProblem::waylandWindows) {
        return QStringLiteral("You can skip this step, but apps cannot be brought to the front "
                              "on this desktop.");
    }
    // Every other problem ends here, the unknown one included: sending keys may be impossible, but
    // bringing a running app forward is not held back by it.
    return QStringLiteral("You can skip this step and still bring running apps to the front.");
}

// Used only after the first request; until then render labels the button "Request Accessibility"
// whatever the problem is.
QString AccessibilitySetup::settingsButtonText(AccessProblem problem) {
    switch (problem) {
    case AccessProblem::x11Session:
        return QStringLiteral("Check Again After Logging In to X11");
    case AccessProblem::xtest:
        return QStringLiteral("Check Again After Enabling XTEST");
    case AccessProblem::windowManager:
        return QStringLiteral("Check Again After Starting a Window Manager");
    // These have no wording of their own and share the plain text below.
    case AccessProblem::waylandKeyboard:
    case AccessProblem::waylandWindows:
    case AccessProblem::unknown:
        break;
    }
    return QStringLiteral("Check Again");
}

void AccessibilitySetup::build() {
    content_ = screenfit::scrollingContent(this);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(spacing);

    auto* heading = new QLabel(QStringLiteral("Enable window control"), this);
    heading->setFont(windowstyle::title(font()));
    stack->addLayout(windowstyle::symbolText(Symbol::accessibility, heading, this, 8));

    stack->addWidget(windowstyle::wrappingLabel(
        QStringLiteral("Accessibility lets Kestrola control other apps. It uses this access to "
                       "send hotkeys, maximize windows and close windows by voice."),
        this));

    grantedRow_ = new QWidget(this);
    enabled_ = new QLabel(QStringLiteral("Accessibility enabled"), grantedRow_);
    QHBoxLayout* grantedLayout = windowstyle::row(6);
    // The mark is as tall as a line of the label's font, so it grows with the text beside it.
    check_ = new windowstyle::SymbolView(Symbol::checkmark, enabled_->fontMetrics().height(),
                                         grantedRow_);
    grantedLayout->addWidget(check_, 0, Qt::AlignVCenter);
    grantedLayout->addWidget(enabled_, 0, Qt::AlignVCenter);
    grantedLayout->addStretch(1);
    grantedRow_->setLayout(grantedLayout);
    stack->addWidget(grantedRow_);

    instructions_ = windowstyle::wrappingLabel(QString(), this);
    stack->addWidget(instructions_);
    // Only a first text: the render call in the constructor replaces it with the one for the
    // diagnosed problem if access is missing.
    skipNote_ = windowstyle::wrappingLabel(skipNoteText(AccessProblem::unknown), this);
    skipNote_->setFont(windowstyle::callout(font()));
    stack->addWidget(skipNote_);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    stack->addWidget(line);

    QHBoxLayout* buttons = windowstyle::row(8);
    // The other first step: Kestrola hears the user's own snap best once it has learnt it.
    teach_ = new QPushButton(QStringLiteral("Teach Kestrola your snap"), this);
    teach_->setAutoDefault(false);
    teach_->setAccessibleName(teach_->text());
    buttons->addWidget(teach_);
    buttons->addStretch(1);
    continue_ = new QPushButton(QStringLiteral("Continue"), this);
    skip_ = new QPushButton(QStringLiteral("Skip for now"), this);
    request_ = new QPushButton(this);
    // With autoDefault off, a button does not become the default just by taking focus; that choice
    // stays with render. All three share the row, but render shows either Continue alone or Skip
    // together with the request button.
    for (QPushButton* button : {continue_, skip_, request_}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    // The request button gets its accessible name in render, because its text changes with the
    // state and the problem.
    continue_->setAccessibleName(continue_->text());
    skip_->setAccessibleName(skip_->text());
    stack->addLayout(buttons);

    connect(continue_, &QPushButton::clicked, this, [this] { hooks_.finish(); });
    connect(skip_, &QPushButton::clicked, this, [this] { hooks_.finish(); });
    connect(request_, &QPushButton::clicked, this, &AccessibilitySetup::request);
    connect(teach_, &QPushButton::clicked, this, [this] {
        if (hooks_.teach) {
            hooks_.teach();
        }
    });
    // Sets colours on widgets made above, so it cannot run earlier.
    applyColours();
}

// Access wins over an earlier request. As nothing here resets requested_, access that is lost
// again after a request leads back to requested, not to notRequested.
AccessibilitySetup::State AccessibilitySetup::state() const {
    if (controller_.hasAccessibility()) {
        return State::granted;
    }
    return requested_ ? State::requested : State::notRequested;
}

// Must agree with the setDefault calls in render, since both the first focus and the Enter key go
// by this answer.
QPushButton* AccessibilitySetup::defaultButton() const {
    return state() == State::granted ? continue_ : request_;
}

void AccessibilitySetup::request() {
    // This desktop has no prompt to show: asking is looking again, now.
    requested_ = true;
    // requested_ is already set at this point, so a render set off by the controller's signal
    // during the refresh shows the new state.
    controller_.refreshAccessibility();
    // Called directly because the button's text changes even if access is still missing. With
    // XTEST absent, for example, it goes from "Request Accessibility" to "Check Again After
    // Enabling XTEST".
    render();
}

void AccessibilitySetup::render() {
    const State now = state();
    const bool granted = now == State::granted;
    grantedRow_->setVisible(granted);
    instructions_->setVisible(!granted);
    skipNote_->setVisible(!granted);
    continue_->setVisible(granted);
    skip_->setVisible(!granted);
    request_->setVisible(!granted);
    // Independent of access: the button shows in either state, as long as the owner gave a teach
    // hook and no profile has been taught. The profileChanged signal brings control back here to
    // hide it.
    teach_->setVisible(hooks_.teach && !controller_.hasTaughtProfile());
    if (!granted) {
        // Asked once per render and used for all three texts, so the instructions, the note and
        // the button speak of the same problem. When access is granted these widgets are hidden
        // and keep their old texts.
        const AccessProblem problem = hooks_.diagnose ? hooks_.diagnose() : AccessProblem::unknown;
        instructions_->setText(instructions(problem));
        skipNote_->setText(skipNoteText(problem));
        request_->setText(now == State::requested ? settingsButtonText(problem)
                                                  : QStringLiteral("Request Accessibility"));
        request_->setAccessibleName(request_->text());
    }
    continue_->setDefault(granted);
    request_->setDefault(!granted);
    // Comes after the visibility and text changes, since both alter the height the content needs.
    fitHeight();
}

void AccessibilitySetup::fitHeight() {
    // At the fixed width, or less on a screen too small for it (the content scrolls).
    screenfit::fixSize(this, {fixedWidth, screenfit::contentHeight(content_, fixedWidth)});
}

void AccessibilitySetup::applyColours() {
    // Colours are worked out from the application's current palette, so running this again after a
    // theme change replaces the old ones.
    const QPalette base = QApplication::palette();
    panelstyle::makeSecondary(instructions_, base);
    const QColor green = windowstyle::success(base);
    windowstyle::setTextColour(enabled_, green);
    check_->setColour(green);
    windowstyle::makeProminent(continue_);
    windowstyle::makeProminent(request_);
}

void AccessibilitySetup::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Reacts to the application's palette only; the colours set on the child widgets do not lead
    // back here.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        applyColours();
    }
}

void AccessibilitySetup::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimized window is restored. Only
    // a show by the program looks for access at once and starts the timer.
    if (!event->spontaneous()) {
        controller_.refreshAccessibility();
        watch_.start();
    }
}

void AccessibilitySetup::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimizing leaves the timer running, so access that appears meanwhile is noticed; hiding or
    // closing the window from within the program stops it.
    if (!event->spontaneous()) {
        watch_.stop();
    }
}

void AccessibilitySetup::keyPressEvent(QKeyEvent* event) {
    // This is a plain QWidget, and only a QDialog presses its default button on Enter by itself.
    // With a modifier such as Shift held, the key goes to the base class instead.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        // click() takes the same path as the mouse: it finishes when access is granted, and
        // otherwise makes a request.
        defaultButton()->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kestrola
