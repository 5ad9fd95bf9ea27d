/*
 * Draws one gesture's settings as a row: a label, an action menu and a stack whose current page
 * holds the options of the chosen action. The controller holds the values; refresh() reads them,
 * fills the page for the current action and brings it to the front. Choices travel the other way,
 * through menu callbacks and button clicks, to the controller or to the panel operations. Menu
 * entries are matched to values by position, so titles and the lists behind them must keep the
 * same order.
 */
#include "ui/GestureRow.h"

#include "app/Controller.h"
#include "settings/Collation.h"
#include "ui/PanelOperations.h"
#include "ui/PanelStyle.h"
#include "ui/SnapMenu.h"
#include "ui/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>

namespace kestrola {

namespace {

// The position of a title here is used both as the action's value(), to mark the current entry,
// and as the index into SnapAction::allCases() when one is picked. The order must match both, or a
// pick would assign a different action from the one shown.
const QStringList actionTitles = {QStringLiteral("Run Hotkey"), QStringLiteral("Open App"),
                                  QStringLiteral("Run Command"), QStringLiteral("Voice Command"),
                                  QStringLiteral("None")};

// The layout is installed on `owner`, which then owns it. Zero margins keep nested rows from being
// inset further than the row around them.
QHBoxLayout* bareRow(QWidget* owner, int spacing) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QToolButton* symbolButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(panelstyle::symbolBox, panelstyle::symbolBox));
    button->setAutoRaise(false); // bordered
    // Strong focus takes clicks as well as Tab; a QToolButton by default takes focus from Tab
    // alone.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// The applications the menu offers: the installed ones, then the target when it is not among
// them (uninstalled, or on another machine's list), so the stored choice still shows.
std::vector<Assignment> appOptions(const std::vector<Assignment>& apps,
                                   const std::optional<Assignment>& target) {
    std::vector<Assignment> options = apps;
    // Identity is the bundleID alone, so a target that differs from the installed entry in another
    // field, such as maximize, is not listed twice.
    if (target && std::none_of(apps.begin(), apps.end(), [&](const Assignment& app) {
            return app.bundleID == target->bundleID;
        })) {
        options.push_back(*target);
    }
    return options;
}

// The commands by name, as a file browser sorts names (numbers by value); stable.
std::vector<std::pair<QUuid, QString>> commandOptions(const CommandLibrary& library) {
    std::vector<std::pair<QUuid, QString>> options;
    for (const auto& [id, entry] : library.entries) {
        options.emplace_back(id, entry.name);
    }
    QCollator collator = userCollator();
    // Numeric mode puts "Build 9" before "Build 10". Commands the collator ranks equal keep the
    // order they have in the library, so the menu does not shuffle between refreshes.
    collator.setNumericMode(true);
    std::stable_sort(options.begin(), options.end(),
                     [&](const auto& a, const auto& b) { return collator(a.second, b.second); });
    return options;
}

} // namespace

// Also the prefix of the menu names built below, as in "2 snaps hotkey".
QString GestureRow::rowLabel(int gesture) {
    return gesture == 1 ? QStringLiteral("1 snap")
                        : QString::number(gesture) + QStringLiteral(" snaps");
}

// Creates the widgets once, with Qt parents that own them; later changes only refill them. The
// controller and the operations are kept by reference and again as pointers in the menu callbacks,
// so both must outlive the row.
GestureRow::GestureRow(Controller& controller, PanelOperations& operations, int gesture,
                       QWidget* parent)
    : QWidget(parent)
    , controller_(controller)
    , operations_(operations)
    , gesture_(gesture) {
    QHBoxLayout* row = bareRow(this, panelstyle::rowSpacing);

    label_ = new QLabel(rowLabel(gesture), this);
    label_->setFont(panelstyle::medium(font()));
    label_->setFixedWidth(panelstyle::gestureColumn);
    row->addWidget(label_);

    action_ = new SnapMenu(this);
    action_->setFixedWidth(panelstyle::actionColumn);
    row->addWidget(action_);

    pages_ = new QStackedWidget(this);
    // The stack takes the width that the two fixed columns leave over, and does not grow in
    // height.
    pages_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(pages_, 1);

    hotkey_ = new SnapMenu(pages_);
    pages_->addWidget(hotkey_);

    appPage_ = new QWidget(pages_);
    QHBoxLayout* appRow = bareRow(appPage_, 6);
    app_ = new SnapMenu(appPage_);
    maximize_ = symbolButton(appPage_);
    maximize_->setCheckable(true);
    maximize_->setAccessibleName(QStringLiteral("Maximize on open"));
    appRow->addWidget(app_, 1);
    appRow->addWidget(maximize_);
    pages_->addWidget(appPage_);

    commandPage_ = new QWidget(pages_);
    QHBoxLayout* commandRow = bareRow(commandPage_, 6);
    command_ = new SnapMenu(commandPage_);
    edit_ = symbolButton(commandPage_);
    commandRow->addWidget(command_, 1);
    commandRow->addWidget(edit_);
    pages_->addWidget(commandPage_);

    guideButton_ =
        new QPushButton(symbols::icon(Symbol::list), QStringLiteral("View commands"), pages_);
    guideButton_->setAccessibleName(QStringLiteral("View commands"));
    pages_->addWidget(guideButton_);

    // The stack needs a page for the None action too; this one is empty and takes no focus.
    nothing_ = new QWidget(pages_);
    nothing_->setFixedHeight(1);
    nothing_->setFocusPolicy(Qt::NoFocus);
    pages_->addWidget(nothing_);

    // Flips the stored value and does not read the button's own checked state. The assignment is
    // copied, changed and handed back, so the change goes through setAssignment(). Without an
    // assignment there is nothing to flip.
    connect(maximize_, &QToolButton::clicked, this, [this] {
        const auto it = controller_.assignments().find(gesture_);
        if (it == controller_.assignments().end()) {
            return;
        }
        Assignment toggled = it->second;
        toggled.maximize = !toggled.maximize;
        controller_.setAssignment(gesture_, std::move(toggled));
    });
    // The selection is looked up at the moment of the click. With none for this gesture, the empty
    // id is the same request that "New command…" makes.
    connect(edit_, &QToolButton::clicked, this, [this] {
        std::optional<QUuid> id;
        const auto& selected = controller_.commands().selected;
        if (const auto it = selected.find(gesture_); it != selected.end()) {
            id = it->second;
        }
        operations_.editCommand(gesture_, id);
    });
    connect(guideButton_, &QPushButton::clicked, this, [this] { operations_.showGuide(); });

    // Must come last, since refresh() uses the menus, pages and buttons created above.
    refresh();
}

QWidget* GestureRow::options() const {
    return pages_->currentWidget();
}

// The label and the page containers are left out because they take no focus themselves.
std::vector<QWidget*> GestureRow::focusChain() const {
    return {action_, hotkey_, app_, maximize_, command_, edit_, guideButton_};
}

// Can run any number of times: menus are set anew from the controller, and the signal connections
// are made in the constructor, so they do not pile up.
void GestureRow::refresh() {
    const auto found = controller_.actions().find(gesture_);
    // A gesture without an entry is shown as disabled, that is, as "None".
    const SnapAction action =
        found != controller_.actions().end() ? found->second : SnapAction(SnapAction::disabled);
    // The callback gets the controller and a copy of the gesture number, so it does not reach into
    // the row's members when it runs.
    const int gesture = gesture_;
    Controller* controller = &controller_;
    action_->setMenu({rowLabel(gesture) + QStringLiteral(" action"), actionTitles,
                      static_cast<int>(action.value()), std::nullopt,
                      [controller, gesture](std::optional<int> index) {
                          const auto& cases = SnapAction::allCases();
                          // An empty index or one outside the list is ignored, which keeps the
                          // lookup below within bounds.
                          if (index && *index >= 0 && *index < static_cast<int>(cases.size())) {
                              controller->assign(cases[static_cast<std::size_t>(*index)], gesture);
                          }
                      }});
    // Just the page about to show is filled, and before it comes to the front. The others keep
    // older contents until their action is chosen. The voice and empty pages hold nothing that
    // depends on the controller.
    switch (action) {
    case SnapAction::hotkey:
        renderHotkey();
        pages_->setCurrentWidget(hotkey_);
        break;
    case SnapAction::app:
        renderApp();
        pages_->setCurrentWidget(appPage_);
        break;
    case SnapAction::command:
        renderCommand();
        pages_->setCurrentWidget(commandPage_);
        break;
    case SnapAction::voice:
        pages_->setCurrentWidget(guideButton_);
        break;
    case SnapAction::disabled:
        pages_->setCurrentWidget(nothing_);
        break;
    }
}

// Adds one title per entry of Hotkey::allCases(), in that order, so the index picked in the menu
// can be used directly on the same list. Leaving a hotkey out here would shift the ones after it.
void GestureRow::renderHotkey() {
    const auto& bindings = controller_.bindings();
    const auto found = bindings.find(gesture_);
    const std::optional<KeyBinding> binding =
        found != bindings.end() ? std::optional(found->second) : std::nullopt;
    QStringList titles;
    std::map<int, QString> unavailable;
    for (const Hotkey hotkey : Hotkey::allCases()) {
        // A recorded chord shows its own label in place of "Custom…", so the closed menu tells
        // which keys are set.
        if (hotkey == Hotkey::custom) {
            titles.append(binding && binding->custom ? binding->custom->displayLabel()
                                                     : QStringLiteral("Custom…"));
        } else {
            titles.append(hotkey.label());
        }
        // Keyed by the title just added: after the third title the size is 3 and the key is 2.
        // Unavailable hotkeys stay in the list with their reason, which keeps the positions
        // intact.
        if (const std::optional<QString> reason = hotkey.unavailableReason()) {
            unavailable.emplace(static_cast<int>(titles.size()) - 1, *reason);
        }
    }
    // No binding selects the entry for Hotkey::none.
    const Hotkey shown = binding ? binding->shortcut : Hotkey(Hotkey::none);
    PanelOperations* operations = &operations_;
    const int gesture = gesture_;
    hotkey_->setMenu({rowLabel(gesture_) + QStringLiteral(" hotkey"), titles,
                      static_cast<int>(shown.value()), std::nullopt,
                      [operations, gesture](std::optional<int> index) {
                          const auto& cases = Hotkey::allCases();
                          if (index && *index >= 0 && *index < static_cast<int>(cases.size())) {
                              operations->selectShortcut(cases[static_cast<std::size_t>(*index)],
                                                         gesture);
                          }
                      },
                      std::move(unavailable)});
}

// Entry 0 is the prompt, so options[i] sits at menu index i + 1. With the second application
// chosen, i is 1 and the selection is 2; the callback takes 1 off again.
void GestureRow::renderApp() {
    const auto& assignments = controller_.assignments();
    const auto found = assignments.find(gesture_);
    const std::optional<Assignment> target =
        found != assignments.end() ? std::optional(found->second) : std::nullopt;
    const std::vector<Assignment> options = appOptions(controller_.apps(), target);

    QStringList titles = {QStringLiteral("Choose app…")};
    int selection = 0;
    for (std::size_t i = 0; i < options.size(); ++i) {
        titles.append(options[i].displayName());
        // The test for 0 makes the first match win if two options share a bundleID. Without a
        // target the selection stays on the prompt.
        if (selection == 0 && target && options[i].bundleID == target->bundleID) {
            selection = static_cast<int>(i) + 1;
        }
    }
    Controller* controller = &controller_;
    const int gesture = gesture_;
    app_->setMenu({rowLabel(gesture_) + QStringLiteral(" app"), titles, selection,
                   QStringLiteral("Browse…"),
                   [controller, gesture, options](std::optional<int> index) {
                       if (!index || *index == 0) {
                           controller->chooseApp(gesture);
                           return;
                       }
                       // An index below zero wraps to a very large value here and is stopped by
                       // the range check that follows.
                       const auto i = static_cast<std::size_t>(*index - 1);
                       if (i >= options.size()) {
                           return;
                       }
                       // The listed application replaces the target, but the gesture's maximise
                       // setting is carried over, read when the pick is made and not when the menu
                       // was filled.
                       Assignment chosen = options[i];
                       const auto current = controller->assignments().find(gesture);
                       chosen.maximize =
                           current != controller->assignments().end() && current->second.maximize;
                       controller->setAssignment(gesture, std::move(chosen));
                   }});

    const bool on = target && target->maximize;
    maximize_->setIcon(symbols::icon(on ? Symbol::maximizeFill : Symbol::maximize,
                                     on ? QPalette::Highlight : QPalette::ButtonText));
    // setChecked() does not emit clicked(), so showing the state here does not run the handler
    // that flips it.
    maximize_->setChecked(on);
    // Without an application there is no assignment to carry the switch, and the click handler
    // would return at once.
    maximize_->setEnabled(target.has_value());
    maximize_->setToolTip(on ? QStringLiteral("Maximize on open is enabled")
                             : QStringLiteral("Maximize on open"));
    maximize_->setAccessibleDescription(on ? QStringLiteral("On") : QStringLiteral("Off"));
}

// Uses the same offset as renderApp(): entry 0 is the prompt and options[i] is at i + 1.
void GestureRow::renderCommand() {
    const CommandLibrary& library = controller_.commands();
    const auto chosen = library.selected.find(gesture_);
    // The selected command's ID in the library itself, or none.
    const QUuid* id = chosen != library.selected.end() ? &chosen->second : nullptr;
    const auto options = commandOptions(library);

    QStringList titles = {QStringLiteral("Choose command…")};
    int selection = 0;
    for (std::size_t i = 0; i < options.size(); ++i) {
        titles.append(options[i].second);
        // A chosen ID that is no longer among the entries matches nothing, so the menu falls back
        // to the prompt.
        if (id != nullptr && options[i].first == *id) {
            selection = static_cast<int>(i) + 1;
        }
    }
    Controller* controller = &controller_;
    PanelOperations* operations = &operations_;
    const int gesture = gesture_;
    // The callback needs the IDs alone, in the same order as the titles. It keeps its own copy, so
    // commands added or renamed later do not shift what an index means.
    std::vector<QUuid> ids;
    for (const auto& option : options) {
        ids.push_back(option.first);
    }
    command_->setMenu({rowLabel(gesture_) + QStringLiteral(" command"), titles, selection,
                       QStringLiteral("New command…"),
                       [controller, operations, gesture, ids](std::optional<int> index) {
                           // An empty index and the prompt both start a new command, even when the
                           // gesture already has one; the edit button is the way to open that one.
                           if (!index || *index == 0) {
                               operations->editCommand(gesture, std::nullopt);
                               return;
                           }
                           const auto i = static_cast<std::size_t>(*index - 1);
                           if (i >= ids.size()) {
                               return;
                           }
                           controller->selectCommand(gesture, ids[i]);
                       }});

    // A chosen command deleted elsewhere still counts as chosen here: the editor opens on it.
    edit_->setIcon(symbols::icon(id != nullptr ? Symbol::pencil : Symbol::plus));
    const QString tip =
        id != nullptr ? QStringLiteral("Edit command") : QStringLiteral("New command");
    edit_->setToolTip(tip);
    // The button shows an icon without text, so the tip also serves as its accessible name.
    edit_->setAccessibleName(tip);
}

} // namespace kestrola
