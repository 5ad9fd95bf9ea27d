#pragma once

#include "settings/CommandLibrary.h"
#include "ui/Symbols.h"
#include "voice/VoiceCommand.h"

#include <QFrame>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kestrola {

class Controller;

// The window "Voice Commands": everything that can be said while voice mode listens. The user's
// commands that have a phrase, the phrases that stop listening and, for every application voice
// mode can address, its four phrases; one search narrows all three. It keeps only the search
// text: the lists are read from the controller whenever they change there.
class VoiceGuide : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Opens the command editor for a voice command: a new one when no identifier is given.
        std::function<void(std::optional<QUuid> id)> editCommand;
    };

    static constexpr int fixedWidth = 540;
    static constexpr int fixedHeight = 540;
    static constexpr int margin = 20;
    static constexpr int spacing = 12;
    static constexpr int nameBox = 170; // the commands' and the stop row's first column
    static constexpr int appBox = 166;  // the applications' first column
    static constexpr int appIcon = 20;

    using Command = std::pair<QUuid, CommandLibrary::Entry>;

    // What a search (trimmed by the caller) keeps; an empty query keeps everything. A text is
    // kept when it contains the query, ignoring case.
    // The commands with a phrase whose phrase or name matches, sorted by name as a file browser
    // sorts (numbers by value).
    static std::vector<Command> voiceCommands(const CommandLibrary& library, const QString& query);
    static QStringList stopPhrases(const QString& query);
    // The groups with a matching phrase, each with only its matching phrases.
    static std::vector<VoiceCommand::Group> groups(const std::vector<VoiceCommand::Group>& all,
                                                   const QString& query);

    VoiceGuide(Controller& controller, Hooks hooks, QWidget* parent = nullptr);

    QString search() const;
    void setSearch(const QString& text);

    // For the tests: the parts of the window.
    QLineEdit* searchField() const { return search_; }
    QToolButton* clearButton() const { return clear_; }
    QPushButton* newButton() const { return new_; }
    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* doneButton() const { return done_; }
    QLabel* footerText() const { return footer_; }
    QWidget* list() const { return list_; }
    // The texts the list shows now, top to bottom (row names, phrases, the empty-result text).
    QStringList shownTexts() const;
    // The "Edit" button of command `id`, if its row is shown.
    QPushButton* editButton(const QUuid& id) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* content_ = nullptr; // inside a scroll area, for a screen too small for it
    void build();
    void render();
    void renderFooter();
    void applyColours();
    void clearList();
    void addSeparator();
    // A row of the list, its layout in `layout`.
    QWidget* listRow(int spacing, QHBoxLayout*& layout);
    // A row's first column: a symbol and a name, at the column's width.
    QWidget* nameBlock(Symbol symbol, const QString& text, QWidget* row);
    QWidget* commandRow(const Command& command);
    QWidget* stopRow(const QStringList& phrases);
    QWidget* groupRow(const VoiceCommand::Group& group);

    Controller& controller_;
    Hooks hooks_;
    QLineEdit* search_ = nullptr;
    QToolButton* clear_ = nullptr;
    QPushButton* new_ = nullptr;
    QLabel* instructions_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* footer_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* done_ = nullptr;
    std::vector<std::pair<QUuid, QPushButton*>> edits_;
    std::vector<QWidget*> shownRows_; // the list's rows now, without the separators
};

} // namespace kestrola
