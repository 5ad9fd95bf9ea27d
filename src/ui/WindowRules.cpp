/*
 * Opens the program's secondary windows, one of each kind at a time, and forgets them when they
 * close. A show call closes the panel, then fronts the window that exists or has a factory make
 * one for present(), which titles it, fixes its size and watches it through eventFilter(). When
 * the window hides, the filter clears the matching pointer, so the next call makes a new one. The
 * finishing calls clear the pointer themselves before closing, then lead back to the guide or the
 * panel.
 */
#include "ui/WindowRules.h"

#include "app/Controller.h"
#include "ui/ScreenFit.h"
#include "ui/ShortcutRecorder.h"

#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>

namespace kestrola {

WindowRules::WindowRules(Controller& controller, Factories factories, QObject* parent)
    : QObject(parent)
    , controller_(controller)
    , registered_(&controller)
    , factories_(std::move(factories)) {
    controller_.setWindows(this);
    // Coming back from the desktop's settings (a window manager started, say) shows at once.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive && registered_) {
            registered_->refreshAccessibility();
        }
    });
}

WindowRules::~WindowRules() {
    // The controller may be destroyed first: the guarded pointer is then null, where the reference
    // would dangle.
    if (registered_) {
        registered_->setWindows(nullptr);
    }
}

// `existing` wins over the gesture: gesture 2 with an existing command still gives "Edit Command".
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
    // Installed after the flags are set: changing the flags of a visible window hides it, and the
    // filter would take that for a close.
    window->installEventFilter(this);
    window->adjustSize();
    // Inside the screen's available area, its title bar on it.
    screenfit::fixSize(window, window->size());
    screenfit::centre(window);
    front(window);
}

// Forgets a window when it hides, not when it is deleted. Deletion on close comes later, from the
// event loop, and until then the guarded pointer is still set: a show call in between would front
// a window about to vanish.
bool WindowRules::eventFilter(QObject* watched, QEvent* event) {
    // A close that went through hides the window without the desktop asking (a desktop that
    // minimises it hides it spontaneously); from then on the kind may be opened anew.
    if (event->type() == QEvent::Hide && !event->spontaneous()) {
        if (watched == setup_) {
            setup_ = nullptr;
        } else if (watched == guide_) {
            guide_ = nullptr;
        } else if (watched == editor_) {
            editor_ = nullptr;
        } else if (watched == teaching_) {
            teaching_ = nullptr;
        } else if (watched == about_) {
            about_ = nullptr;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowRules::showSetup() {
    // These three calls run even when the window already exists or has no factory, so asking again
    // also renews the target and the accessibility flag.
    controller_.closePanel();
    controller_.rememberTarget();
    controller_.refreshAccessibility();
    if (!setup_) {
        if (!factories_.setup) {
            return;
        }
        setup_ = factories_.setup();
        present(setup_, QStringLiteral("Set up Kestrola"));
        return;
    }
    front(setup_);
}

void WindowRules::finishSetup() {
    if (QWidget* window = setup_) {
        // Cleared before close(), so the hide that follows matches no pointer in eventFilter().
        setup_ = nullptr;
        window->close();
    }
    // Toggled only when the panel is missing or hidden, so one already shown stays as it is.
    if (!controller_.panel() || !controller_.panel()->isShown()) {
        controller_.togglePanel();
    }
}

void WindowRules::showGuide() {
    controller_.closePanel();
    if (!guide_) {
        if (!factories_.guide) {
            return;
        }
        guide_ = factories_.guide();
        present(guide_, QStringLiteral("Voice Commands"));
        return;
    }
    front(guide_);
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

void WindowRules::showAbout() {
    controller_.closePanel();
    if (about_) {
        front(about_);
        return;
    }
    if (!factories_.about) {
        return;
    }
    about_ = factories_.about();
    present(about_, tr("About Kestrola"));
}

void WindowRules::editCommand(std::optional<int> gesture, std::optional<QUuid> id) {
    // Tested before the panel is closed. With an editor open, both arguments are dropped, so
    // unsaved input is not replaced.
    if (editor_) {
        front(editor_);
        return;
    }
    controller_.closePanel();
    if (!factories_.editor) {
        return;
    }
    // The factory gets an identifier either way, a fresh one for a new command; only the title is
    // told which case it is. Gesture 2 without `id` gives a new identifier and "New Command".
    editor_ = factories_.editor(gesture, id.value_or(QUuid::createUuid()));
    present(editor_, editorTitle(gesture, id.has_value()));
}

void WindowRules::editorFinished() {
    if (QWidget* window = editor_) {
        // Has to come before the panel is opened below: until the pointer is null, editorOpen()
        // answers true and the controller fronts the editor instead.
        editor_ = nullptr;
        window->close();
    }
    if (guide_) {
        front(guide_);
    } else if (!controller_.panel() || !controller_.panel()->isShown()) {
        controller_.togglePanel();
    }
}

void WindowRules::frontEditor() {
    if (editor_) {
        front(editor_);
    }
}

void WindowRules::chooseApplication(const QString& title, const QStringList& folders,
                                    std::function<void(std::optional<QUrl>)> chosen) {
    // Not kept in a member, so the once-only rule does not cover it; it deletes itself on close.
    auto* chooser = new QFileDialog;
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowTitle(title);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Assign"));
    chooser->setNameFilter(QStringLiteral("Applications (*.desktop)"));
    QList<QUrl> places;
    for (const QString& folder : folders) {
        places.append(QUrl::fromLocalFile(folder));
    }
    chooser->setSidebarUrls(places);
    // The first folder is also where the dialog starts; with no folders it keeps its own default.
    if (!places.isEmpty()) {
        chooser->setDirectoryUrl(places.first());
    }
    connect(chooser, &QFileDialog::finished, chooser,
            [chooser, chosen = std::move(chosen)](int result) {
                // Both the result and the list are tested, since a cancelled dialog can still have
                // a selection. Cancelling passes nullopt, so the caller hears back either way.
                const QList<QUrl> urls = chooser->selectedUrls();
                chosen(result == QDialog::Accepted && !urls.isEmpty()
                           ? std::optional<QUrl>(urls.first())
                           : std::nullopt);
            });
    // Not modal: chooseApplication() returns at once and the answer arrives through `chosen`
    // later.
    chooser->setModal(false);
    front(chooser);
}

QCoro::Task<std::optional<Hotkey::Chord>> WindowRules::recordShortcut() {
    return ShortcutRecorder::record();
}

} // namespace kestrola
