#pragma once

#include "ui/CommandForm.h"
#include "ui/ShortcutRecorder.h"

#include <QCoroTask>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace kestrola {

class Controller;
class ScriptField;

// The window in which the user creates, changes or deletes one of their commands: a voice
// phrase, a name, and a shell command or a recorded shortcut. It is opened for a gesture (the
// saved command becomes that gesture's) or from the voice guide (a new one then needs a phrase).
//
// The form is checked on every change and saved only through the controller's library; until
// Save nothing is written, and what the library holds meanwhile is not read back into the form.
// Escape cancels; Return never saves.
class CommandEditor : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // After Save, Delete or Cancel: closes the window and returns to the guide or panel.
        std::function<void()> finished;
        // Records a chord; unset means the modal prompt.
        HotkeyRecorder record;
    };

    static constexpr int fixedWidth = 460;
    static constexpr int margin = 20;
    static constexpr int spacing = 12;

    CommandEditor(Controller& controller, std::optional<int> gesture, QUuid id, Hooks hooks,
                  QWidget* parent = nullptr);

    const CommandForm& form() const { return form_; }
    bool canSave() const;
    QUuid id() const { return id_; }

    // "Record shortcut…": a recorded chord replaces the one in the form; none keeps it.
    QCoro::Task<> recordShortcut();
    void save();
    // Asks first; the confirmation's "Delete" removes the command from the library.
    void confirmDelete();
    void cancel();

    // For the tests: the parts of the form.
    QLabel* phraseHeading() const { return phraseHeading_; }
    QLineEdit* phraseField() const { return phrase_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* terminalChoice() const { return terminal_; }
    QPushButton* shortcutChoice() const { return shortcut_; }
    QPushButton* recordButton() const { return record_; }
    ScriptField* scriptField() const { return script_; }
    QLabel* note() const { return note_; }
    QLabel* message() const { return message_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    QMessageBox* deleteConfirmation() const { return confirmation_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* content_ = nullptr; // inside a scroll area, for a screen too small for it
    void build();
    void render();
    void applyColours();
    void fitHeight();
    void leave();
    void deleteCommand();

    Controller& controller_;
    std::optional<int> gesture_;
    QUuid id_;
    Hooks hooks_;
    CommandForm form_;

    QLabel* phraseHeading_ = nullptr;
    QLineEdit* phrase_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* terminal_ = nullptr;
    QPushButton* shortcut_ = nullptr;
    QPushButton* record_ = nullptr;
    QWidget* scriptBlock_ = nullptr;
    ScriptField* script_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

} // namespace kestrola
