/*
 * Shows one library command as a form and writes it back through the controller. The constructor
 * copies the entry into form_, build() creates the widgets, and the field handlers then put user
 * edits into form_ and call render(), which works out headings, visible parts, warning and Save
 * button from the form and the controller's current library. Saving and deleting change a copy of
 * the library, hand it to the controller and then leave through the finished hook. build() has to
 * come before render(), which uses the widgets without checking them.
 */
#include "ui/CommandEditor.h"

#include "app/Controller.h"
#include "ui/PanelStyle.h"
#include "ui/ScreenFit.h"
#include "ui/ScriptField.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrola {

namespace {

constexpr int recordHeight = 36; // a large button
constexpr int headingSpacing = 6;

// The font is derived from the parent's, so the parent must not be null.
QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(panelstyle::headline(parent->font()));
    return label;
}

} // namespace

// An identifier the library does not hold gives an empty form, so the same constructor serves
// creating and changing a command.
CommandEditor::CommandEditor(Controller& controller, std::optional<int> gesture, QUuid id,
                             Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , controller_(controller)
    , gesture_(gesture)
    , id_(id)
    , hooks_(std::move(hooks))
    , form_(CommandForm::of(controller.commands(), id)) {
    // Calling an empty std::function throws, so unset hooks get a default here and later calls
    // need no check.
    if (!hooks_.finished) {
        hooks_.finished = [] {};
    }
    if (!hooks_.record) {
        hooks_.record = [this] { return ShortcutRecorder::record(this); };
    }
    setAccessibleName(QStringLiteral("Command editor"));
    build();
    // Whether the form can be saved depends on the library and the apps, and both can change while
    // the window is open. render() leaves the typed texts alone, so a change from elsewhere does
    // not disturb the user's input.
    connect(&controller_, &Controller::commandsChanged, this, &CommandEditor::render);
    connect(&controller_, &Controller::appsChanged, this, &CommandEditor::render);
    render();
    // Typing starts with the phrase.
    phrase_->setFocus(Qt::OtherFocusReason);
}

void CommandEditor::build() {
    content_ = screenfit::scrollingContent(this);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(spacing);

    phraseHeading_ = heading(QString(), this);
    stack->addWidget(phraseHeading_);
    phrase_ = new QLineEdit(form_.phrase, this);
    phrase_->setPlaceholderText(QStringLiteral("e.g. Show my downloads"));
    phrase_->setAccessibleName(QStringLiteral("Voice phrase"));
    phrase_->setClearButtonEnabled(false);
    phraseHeading_->setBuddy(phrase_);
    stack->addWidget(phrase_);

    auto* nameHeading = heading(QStringLiteral("Name"), this);
    stack->addWidget(nameHeading);
    name_ = new QLineEdit(form_.name, this);
    name_->setAccessibleName(QStringLiteral("Name"));
    nameHeading->setBuddy(name_);
    stack->addWidget(name_);

    // The kind, as two segments side by side.
    auto* kind = new QWidget(this);
    kind->setAccessibleName(QStringLiteral("Action"));
    QHBoxLayout* segments = windowstyle::row(0);
    kind->setLayout(segments);
    terminal_ = new QPushButton(QStringLiteral("Terminal command"), kind);
    shortcut_ = new QPushButton(QStringLiteral("Keyboard shortcut"), kind);
    auto* kinds = new QButtonGroup(this);
    for (QPushButton* choice : {terminal_, shortcut_}) {
        choice->setCheckable(true);
        choice->setAutoDefault(false);
        choice->setAccessibleName(choice->text());
        kinds->addButton(choice);
        segments->addWidget(choice, 1);
    }
    kinds->setExclusive(true);
    (form_.isShortcut ? shortcut_ : terminal_)->setChecked(true);
    stack->addWidget(kind);

    record_ = new QPushButton(this);
    record_->setIcon(symbols::icon(Symbol::keyboard));
    record_->setMinimumHeight(recordHeight);
    record_->setAutoDefault(false);
    record_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    stack->addWidget(record_);

    scriptBlock_ = new QWidget(this);
    QVBoxLayout* scriptColumn = windowstyle::column(headingSpacing);
    scriptBlock_->setLayout(scriptColumn);
    auto* commandHeading = heading(QStringLiteral("Command"), scriptBlock_);
    scriptColumn->addWidget(commandHeading);
    script_ = new ScriptField(scriptBlock_);
    // The initial script and the checked segment are set before their signals are connected below,
    // so filling in the form does not run the edit handlers.
    script_->setText(form_.script);
    commandHeading->setBuddy(script_->editor());
    scriptColumn->addWidget(script_);
    stack->addWidget(scriptBlock_);

    note_ = windowstyle::wrappingLabel(QString(), this);
    note_->setFont(windowstyle::callout(font()));
    stack->addWidget(note_);

    message_ = windowstyle::wrappingLabel(QString(), this);
    stack->addWidget(message_);

    QHBoxLayout* buttons = windowstyle::row(8);
    delete_ = new QPushButton(QStringLiteral("Delete…"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    for (QPushButton* button : {delete_, cancel_, save_}) {
        // Return types into the form and presses no button.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setAccessibleName(button->text());
    }
    // Replaces the name the loop took from the button text, leaving out the ellipsis.
    delete_->setAccessibleName(QStringLiteral("Delete"));
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    stack->addLayout(buttons);

    // Each call places its second widget after its first, so the pairs have to follow the chain
    // from the phrase to Save.
    setTabOrder(phrase_, name_);
    setTabOrder(name_, terminal_);
    setTabOrder(terminal_, shortcut_);
    setTabOrder(shortcut_, record_);
    setTabOrder(record_, script_->editor());
    setTabOrder(script_->editor(), delete_);
    setTabOrder(delete_, cancel_);
    setTabOrder(cancel_, save_);

    // textEdited reports only the user's edits, not setText(), so changing a field from code would
    // leave form_ behind.
    connect(phrase_, &QLineEdit::textEdited, this, [this](const QString& text) {
        form_.phrase = text;
        render();
    });
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        form_.name = text;
        render();
    });
    // The group is exclusive, so choosing either segment toggles this one, and one connection
    // covers both. Choosing the shortcut unchecks the terminal segment: on is false and isShortcut
    // becomes true.
    connect(terminal_, &QPushButton::toggled, this, [this](bool on) {
        form_.isShortcut = !on;
        render();
    });
    connect(script_, &ScriptField::textChanged, this, [this](const QString& text) {
        form_.script = text;
        render();
    });
    connect(script_, &ScriptField::focusedChanged, script_, qOverload<>(&QWidget::update));
    // The returned task is dropped. A QCoro coroutine starts at once and runs on without its task,
    // so it can outlast this click and even the editor.
    connect(record_, &QPushButton::clicked, this, [this] { recordShortcut(); });
    connect(save_, &QPushButton::clicked, this, &CommandEditor::save);
    connect(cancel_, &QPushButton::clicked, this, &CommandEditor::cancel);
    connect(delete_, &QPushButton::clicked, this, &CommandEditor::confirmDelete);
    applyColours();
}

// Asks the controller's library as it is now, not as it was when the editor opened.
bool CommandEditor::canSave() const {
    return form_.canSave(controller_.commands(), controller_.apps(), gesture_, id_);
}

// Safe to call after any change, since it sets only what follows from the form and the library. It
// ends with fitHeight(), because showing or hiding a part changes the height the content needs.
void CommandEditor::render() {
    const CommandLibrary& library = controller_.commands();
    const bool newVoice = CommandForm::newVoiceCommand(library, gesture_, id_);
    phraseHeading_->setText(newVoice ? QStringLiteral("Voice phrase")
                                     : QStringLiteral("Voice phrase (optional)"));
    const QString spoken = form_.trimmedPhrase();
    // Previews the name an empty field is stored with: for the phrase " Open mail " it shows "Open
    // mail".
    name_->setPlaceholderText(spoken.isEmpty() ? QStringLiteral("e.g. Open Downloads") : spoken);

    const bool shortcut = form_.isShortcut;
    // The chosen segment in the accent colour, the other plain.
    windowstyle::makeProminent(shortcut ? shortcut_ : terminal_);
    windowstyle::makePlain(shortcut ? terminal_ : shortcut_);
    record_->setVisible(shortcut);
    scriptBlock_->setVisible(!shortcut);
    const QString chordText =
        form_.chord ? form_.chord->displayLabel() : QStringLiteral("Record shortcut…");
    record_->setText(chordText);
    record_->setAccessibleName(form_.chord ? QStringLiteral("Shortcut ") + chordText : chordText);
    note_->setText(shortcut ? QStringLiteral("Sends this shortcut to the active app. Anyone nearby "
                                             "can trigger it.")
                            : QStringLiteral("Runs with %1 from your home folder. Anyone "
                                             "nearby can trigger it. Commands are saved locally "
                                             "in plain text.")
                                  .arg(controller_.commandShell()));
    // An incomplete form gives no warning but still disables Save, so the two are worked out
    // separately.
    const QString warning = form_.message(library, controller_.apps(), id_);
    message_->setText(warning);
    message_->setVisible(!warning.isEmpty());
    // A command not yet saved has no entry to delete.
    delete_->setVisible(library.entries.count(id_) > 0);
    save_->setEnabled(canSave());
    fitHeight();
}

void CommandEditor::fitHeight() {
    // Fitted to the content at the fixed width, also when the kind or the message changes.
    // At the fixed width, or less on a screen too small for it (the content scrolls).
    screenfit::fixSize(this, {fixedWidth, screenfit::contentHeight(content_, fixedWidth)});
}

void CommandEditor::applyColours() {
    const QPalette base = QApplication::palette();
    panelstyle::makeSecondary(note_, base);
    windowstyle::setTextColour(message_, windowstyle::warning(base));
    windowstyle::makeProminent(save_);
    windowstyle::makeDestructive(delete_);
    script_->update();
}

void CommandEditor::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // render() has to follow, because the colours of the two segments are set there and not in
    // applyColours().
    if (event->type() == QEvent::ApplicationPaletteChange) {
        applyColours();
        render();
    }
}

QCoro::Task<> CommandEditor::recordShortcut() {
    // The editor can be destroyed while the recording is pending. The pointer then becomes null,
    // and no member may be touched after the co_await before it has been checked.
    const QPointer<CommandEditor> self(this);
    // A copy in the coroutine's own frame, so the callable outlives hooks_ if the editor goes away
    // meanwhile.
    HotkeyRecorder record = hooks_.record;
    const std::optional<Hotkey::Chord> chord = co_await record();
    if (!self) {
        co_return;
    }
    if (chord) {
        form_.chord = chord;
        render();
    }
}

void CommandEditor::save() {
    // save() is public and can be called without the button, so the disabled state alone does not
    // guard it.
    if (!canSave()) {
        return;
    }
    CommandLibrary library = controller_.commands();
    CommandLibrary::Entry entry = form_.candidate();
    // The form does not carry unknownMembers, so they are taken over from the stored entry;
    // otherwise saving would drop them.
    if (const auto old = library.entries.find(id_); old != library.entries.end()) {
        entry.unknownMembers = old->second.unknownMembers;
    }
    if (library.valid(entry, id_)) {
        library.entries[id_] = std::move(entry);
        // Without a gesture, the selections stay as they are and only the entry is stored.
        if (gesture_) {
            library.selected[*gesture_] = id_;
        }
    }
    // The library is handed over before leave(), because the finished hook closes the window.
    controller_.setCommands(std::move(library));
    leave();
}

void CommandEditor::confirmDelete() {
    // A second request brings the open question forward instead of stacking another. The box
    // deletes itself on close, which resets confirmation_ and lets the next request ask anew.
    if (confirmation_) {
        confirmation_->raise();
        return;
    }
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Delete this command from all gestures?"));
    box->setText(QStringLiteral("Delete this command from all gestures?"));
    box->setAccessibleName(QStringLiteral("Delete this command from all gestures?"));
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Both Escape and Return end on Cancel, so deleting takes a deliberate choice.
    box->setEscapeButton(keep);
    box->setDefaultButton(keep);
    windowstyle::makeDestructive(remove);
    box->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_ = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        if (clicked == remove) {
            deleteCommand();
        }
    });
    // open() returns at once, so the answer arrives through buttonClicked above.
    box->open();
}

void CommandEditor::deleteCommand() {
    CommandLibrary library = controller_.commands();
    library.remove(id_);
    controller_.setCommands(std::move(library));
    leave();
}

// Nothing needs undoing, since the edits live only in form_.
void CommandEditor::cancel() {
    leave();
}

void CommandEditor::leave() {
    hooks_.finished();
}

void CommandEditor::keyPressEvent(QKeyEvent* event) {
    // Escape with a modifier, like other keys, goes on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kestrola
