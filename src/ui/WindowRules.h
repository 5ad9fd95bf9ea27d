#pragma once

#include "app/WindowHost.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace kestrola {

class Controller;

// The program's windows besides the panel: the accessibility set-up, the voice guide, the
// command editor, the teaching window and About Kestrola. Each exists at most once; asking for one
// that exists brings it to the front, and it is forgotten when it closes. Opening any of them
// closes the panel first, and while the editor exists the panel does not open (the controller
// fronts the editor instead). The rules keep these windows and answer the controller's questions
// about them, and open the pickers its flows ask for: the application chooser and the shortcut
// recorder.
//
// The windows themselves come from factories; a kind without a factory opens nothing. A window
// made by a factory is forgotten as soon as it closes (by its close button or a call) and deleted
// afterwards; nothing else hides these windows, so hiding one counts as closing it.
class WindowRules : public QObject, public WindowHost {
    Q_OBJECT
public:
    struct Factories {
        std::function<QWidget*()> setup;
        std::function<QWidget*()> guide;
        // The gesture the new command is for (none for a voice command) and its identifier.
        std::function<QWidget*(std::optional<int> gesture, QUuid id)> editor;
        std::function<QWidget*()> teaching;
        std::function<QWidget*()> about;
    };

    // Registers with `controller` as its windows, so launching without accessibility shows the
    // set-up window; unregisters when destroyed. While they exist, the program coming to the
    // front refreshes the controller's accessibility flag.
    WindowRules(Controller& controller, Factories factories, QObject* parent = nullptr);
    ~WindowRules() override;

    // The windows' own buttons call back into these rules, so the real factories come after the
    // rules exist. Windows already open stay as they are.
    void setFactories(Factories factories) { factories_ = std::move(factories); }

    // The windows while they exist.
    QWidget* setupWindow() const { return setup_; }
    QWidget* guide() const { return guide_; }
    QWidget* editor() const { return editor_; }
    QWidget* teachingWindow() const { return teaching_; }
    QWidget* aboutWindow() const { return about_; }

    void showSetup() override;
    // The set-up window's "Continue" and "Skip for now": closes it and opens the panel.
    void finishSetup();
    void showGuide();
    // Opens the editor for command `id` (a new one when none); an open editor is only fronted and
    // keeps what it edits.
    void editCommand(std::optional<int> gesture, std::optional<QUuid> id);
    // "Teach Kestrola your snap", from the panel or the set-up window.
    void showTeaching();
    // "About Kestrola", from the tray menu.
    void showAbout();
    // The editor's own buttons closed it: back to the guide if it is open, else to the panel.
    void editorFinished();

    static QString editorTitle(std::optional<int> gesture, bool existing);

    // What the controller asks of its windows.
    bool editorOpen() const override { return editor_ != nullptr; }
    void frontEditor() override;
    bool setupVisible() const override { return setup_ && setup_->isVisible(); }
    // A file dialog for desktop entries with "Assign" on its button.
    void chooseApplication(const QString& title, const QStringList& folders,
                           std::function<void(std::optional<QUrl>)> chosen) override;
    QCoro::Task<std::optional<Hotkey::Chord>> recordShortcut() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows `window` as one of ours: titled and closable only, centred, deleted on close.
    void present(QWidget* window, const QString& title);
    void front(QWidget* window);

    Controller& controller_;
    QPointer<Controller> registered_; // the controller, while it exists
    Factories factories_;
    QPointer<QWidget> setup_;
    QPointer<QWidget> guide_;
    QPointer<QWidget> editor_;
    QPointer<QWidget> teaching_;
    QPointer<QWidget> about_;
};

} // namespace kestrola
