#include "ui/WindowRules.h"

#include "app/Controller.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace kestrola {

WindowRules::WindowRules(Controller& controller, Factories factories, QObject* parent)
    : QObject(parent)
    , controller_(controller)
    , factories_(std::move(factories)) {
    controller_.setSetupPresenter([this] { showSetup(); });
}

QString WindowRules::editorTitle(std::optional<int> gesture, bool existing) {
    if (existing) {
        return QStringLiteral("Edit Command");
    }
    return gesture ? QStringLiteral("New Command") : QStringLiteral("New Voice Command");
}

void WindowRules::front(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

void WindowRules::present(QWidget* window, const QString& title) {
    window->setWindowTitle(title);
    // Titled and closable: no minimise or maximise button, no resizing (fixed to its content).
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->installEventFilter(this);
    window->adjustSize();
    window->setFixedSize(window->size());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    front(window);
}

bool WindowRules::eventFilter(QObject* watched, QEvent* event) {
    // A close that went through hides the window without the desktop asking (a desktop that
    // minimises it hides it spontaneously); from then on the kind may be opened anew.
    if (event->type() == QEvent::Hide && !event->spontaneous()) {
        if (watched == controller_.setupWindow()) {
            controller_.setSetupWindow(nullptr);
        } else if (watched == controller_.guide()) {
            controller_.setGuide(nullptr);
        } else if (watched == controller_.editor()) {
            controller_.setEditor(nullptr);
        } else if (watched == teaching_) {
            teaching_ = nullptr;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowRules::showSetup() {
    controller_.closePanel();
    controller_.rememberTarget();
    controller_.refreshAccessibility();
    if (!controller_.setupWindow()) {
        if (!factories_.setup) {
            return;
        }
        QWidget* window = factories_.setup();
        controller_.setSetupWindow(window);
        present(window, QStringLiteral("Set up Kestrola"));
        return;
    }
    front(controller_.setupWindow());
}

void WindowRules::finishSetup() {
    if (QWidget* window = controller_.setupWindow()) {
        controller_.setSetupWindow(nullptr);
        window->close();
    }
    if (!controller_.panel() || !controller_.panel()->isShown()) {
        controller_.togglePanel();
    }
}

void WindowRules::showGuide() {
    controller_.closePanel();
    if (!controller_.guide()) {
        if (!factories_.guide) {
            return;
        }
        QWidget* window = factories_.guide();
        controller_.setGuide(window);
        present(window, QStringLiteral("Voice Commands"));
        return;
    }
    front(controller_.guide());
}

void WindowRules::showTeaching() {
    controller_.closePanel();
    if (teaching_) {
        front(teaching_);
        return;
    }
    if (!factories_.teaching) {
        return;
    }
    teaching_ = factories_.teaching();
    present(teaching_, QStringLiteral("Teach Kestrola your snap"));
}

void WindowRules::editCommand(std::optional<int> gesture, std::optional<QUuid> id) {
    if (QWidget* open = controller_.editor()) {
        front(open);
        return;
    }
    controller_.closePanel();
    if (!factories_.editor) {
        return;
    }
    QWidget* window = factories_.editor(gesture, id.value_or(QUuid::createUuid()));
    controller_.setEditor(window);
    present(window, editorTitle(gesture, id.has_value()));
}

void WindowRules::editorFinished() {
    if (QWidget* window = controller_.editor()) {
        controller_.setEditor(nullptr);
        window->close();
    }
    if (QWidget* guide = controller_.guide()) {
        front(guide);
    } else if (!controller_.panel() || !controller_.panel()->isShown()) {
        controller_.togglePanel();
    }
}

} // namespace kestrola
