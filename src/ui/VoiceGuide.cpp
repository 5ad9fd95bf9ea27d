/*
 * Shows a searchable list of what can be said: the user's voice commands, the phrases that stop
 * listening and the phrases for each app. voiceCommands, stopPhrases and groups filter the data by
 * a query; render calls all three, throws away the old rows and builds new ones. A change of the
 * search text, the commands, the voice groups or the application palette leads to render. The
 * pointers in edits_ and shownRows_ therefore last only until the next render. build must run
 * first, as it makes the widgets that render fills.
 */
#include "ui/VoiceGuide.h"

#include "app/Controller.h"
#include "settings/Collation.h"
#include "ui/GuideParts.h"
#include "ui/PanelStyle.h"
#include "ui/ScreenFit.h"
#include "ui/Symbols.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QCollator>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrola {

namespace {

constexpr int searchInset = 9;
constexpr int rowInset = 6;      // vertical, per row
constexpr int rowSideInset = 10; // horizontal, inside the rounded list
constexpr int rowSpacing = 10;
constexpr int appColumns = 12; // between an application's label and its phrases
constexpr int phraseSpacing = 4;
constexpr int symbolSpacing = 6;
// Between the stop phrases: three spaces, a middle dot, three spaces.
const QString stopSeparator = QStringLiteral("   \u00B7   ");

// An empty query matches everything, which is how the unfiltered list comes about. Otherwise the
// query may stand anywhere in the text, in either case: “set” matches “Open Settings”.
bool matches(const QString& text, const QString& query) {
    return query.isEmpty() || text.contains(query, Qt::CaseInsensitive);
}

} // namespace

std::vector<VoiceGuide::Command> VoiceGuide::voiceCommands(const CommandLibrary& library,
                                                           const QString& query) {
    std::vector<Command> kept;
    // Entries without a phrase can't be spoken and are left out. The name is searched as well as
    // the phrase, so a command can be found by either.
    for (const auto& [id, entry] : library.entries) {
        if (entry.phrase && (matches(*entry.phrase, query) || matches(entry.name, query))) {
            kept.emplace_back(id, entry);
        }
    }
    QCollator collator = userCollator();
    // Numeric mode puts “Tab 2” before “Tab 10”. Names that compare as equal, such as “Mail” and
    // “mail”, keep the library's order because the sort is stable.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(kept.begin(), kept.end(), [&](const Command& a, const Command& b) {
        return collator.compare(a.second.name, b.second.name) < 0;
    });
    return kept;
}

QStringList VoiceGuide::stopPhrases(const QString& query) {
    QStringList kept;
    for (const QString& phrase : VoiceCommand::cancellations()) {
        if (matches(phrase, query)) {
            kept << phrase;
        }
    }
    return kept;
}

std::vector<VoiceCommand::Group> VoiceGuide::groups(const std::vector<VoiceCommand::Group>& all,
                                                    const QString& query) {
    std::vector<VoiceCommand::Group> kept;
    for (const VoiceCommand::Group& group : all) {
        // Only matching phrases go into this new group, and a group left with none is dropped, so
        // no app appears as a bare heading. The groups passed in stay as they were.
        VoiceCommand::Group shown{group.app, {}};
        for (const QString& phrase : group.phrases) {
            if (matches(phrase, query)) {
                shown.phrases << phrase;
            }
        }
        if (!shown.phrases.isEmpty()) {
            kept.push_back(std::move(shown));
        }
    }
    return kept;
}

VoiceGuide::VoiceGuide(Controller& controller, Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , controller_(controller)
    , hooks_(std::move(hooks)) {
    // A missing hook becomes one that does nothing, so the click handlers can call it without a
    // test.
    if (!hooks_.editCommand) {
        hooks_.editCommand = [](std::optional<QUuid>) {};
    }
    setAccessibleName(QStringLiteral("Voice Commands"));
    build();
    // Smaller on a screen too small for it: the content scrolls.
    screenfit::fixSize(this, {fixedWidth, fixedHeight});
    connect(&controller_, &Controller::commandsChanged, this, &VoiceGuide::render);
    connect(&controller_, &Controller::voiceGroupsChanged, this, &VoiceGuide::render);
    render();
    // Typing searches.
    search_->setFocus(Qt::OtherFocusReason);
}

// Creates the parts that stay for the window's life; the rows come from render. applyColours is
// called last because it colours two labels and a button made above it.
void VoiceGuide::build() {
    content_ = screenfit::scrollingContent(this);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(spacing);

    QHBoxLayout* header = windowstyle::row(spacing);
    auto* heading = new QLabel(QStringLiteral("What can I say?"), this);
    heading->setFont(windowstyle::title2(font()));
    header->addWidget(heading);
    header->addStretch(1);
    new_ = new QPushButton(symbols::icon(Symbol::plus, QPalette::HighlightedText),
                           QStringLiteral("New voice command"), this);
    new_->setAccessibleName(QStringLiteral("New voice command"));
    new_->setAutoDefault(false);
    header->addWidget(new_);
    stack->addLayout(header);

    instructions_ = windowstyle::wrappingLabel(
        QStringLiteral("Say one command at a time, pausing between commands. Short app names work "
                       "when unique. Snap or say “Cancel” to stop, or wait 10 seconds."),
        this);
    stack->addWidget(instructions_);

    auto* searchRow = new guideparts::RoundedPanel(this);
    QHBoxLayout* searchLayout = windowstyle::row(symbolSpacing);
    searchLayout->setContentsMargins(searchInset, searchInset, searchInset, searchInset);
    searchRow->setLayout(searchLayout);
    const int symbol = fontMetrics().height();
    auto* glass = new windowstyle::SymbolView(Symbol::search, symbol, searchRow,
                                              panelstyle::secondary(palette()));
    searchLayout->addWidget(glass);
    search_ = new QLineEdit(searchRow);
    search_->setFrame(false);
    search_->setPlaceholderText(QStringLiteral("Search apps or phrases"));
    search_->setAccessibleName(QStringLiteral("Search apps or phrases"));
    search_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette clearBack = search_->palette();
    // The field's own base colour would cover the rounded panel behind it.
    clearBack.setColor(QPalette::Base, Qt::transparent);
    search_->setPalette(clearBack);
    searchLayout->addWidget(search_, 1);
    clear_ = new QToolButton(searchRow);
    clear_->setIcon(symbols::icon(Symbol::clear, QPalette::PlaceholderText));
    clear_->setAutoRaise(true);
    clear_->setAccessibleName(QStringLiteral("Clear search"));
    clear_->setToolTip(QStringLiteral("Clear search"));
    clear_->setFixedSize(symbol + 4, symbol + 4);
    clear_->setIconSize(QSize(symbol, symbol));
    searchLayout->addWidget(clear_);
    stack->addWidget(searchRow);

    auto* listFrame = new guideparts::RoundedPanel(this);
    auto* listLayout = new QVBoxLayout(listFrame);
    listLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(listFrame);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAccessibleName(QStringLiteral("Voice commands"));
    list_ = new QWidget(scroll);
    list_->setAutoFillBackground(false);
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(rowSideInset, rowInset, rowSideInset, rowInset);
    rows_->setSpacing(0);
    scroll->setWidget(list_);
    // The scroll area would fill it with the window colour; the rounded panel shows through.
    list_->setAutoFillBackground(false);
    listLayout->addWidget(scroll);
    stack->addWidget(listFrame, 1);

    QHBoxLayout* footer = windowstyle::row(8);
    footer_ = new QLabel(this);
    footer->addWidget(footer_);
    footer->addStretch(1);
    refresh_ = new QPushButton(QStringLiteral("Refresh apps"), this);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    for (QPushButton* button : {refresh_, done_}) {
        button->setAutoDefault(false);
        button->setAccessibleName(button->text());
        footer->addWidget(button);
    }
    stack->addLayout(footer);

    connect(search_, &QLineEdit::textChanged, this, &VoiceGuide::render);
    connect(clear_, &QToolButton::clicked, this, [this] { setSearch(QString()); });
    connect(new_, &QPushButton::clicked, this, [this] {
        // The search is cleared first, so that an old filter doesn't hide the command about to be
        // made.
        setSearch(QString());
        hooks_.editCommand(std::nullopt);
    });
    // Nothing is redrawn here: render follows when the controller sends voiceGroupsChanged.
    connect(refresh_, &QPushButton::clicked, this, [this] { controller_.refreshApps(); });
    connect(done_, &QPushButton::clicked, this, &QWidget::close);
    applyColours();
}

QString VoiceGuide::search() const {
    return search_->text();
}

// Goes through the field so that its textChanged signal runs render; setting the text it already
// has sends no signal and rebuilds nothing.
void VoiceGuide::setSearch(const QString& text) {
    search_->setText(text);
}

// Empties the list and the two vectors that point into it. takeAt hands over the layout item,
// which is deleted here, but not the widget in it. That widget may hold the button whose click led
// here, so it is deleted later, and it is hidden now because it would otherwise stay on screen
// until the event loop runs.
void VoiceGuide::clearList() {
    edits_.clear();
    shownRows_.clear();
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void VoiceGuide::addSeparator() {
    // Called before each row is added, so the first row gets no line above it: three rows get two
    // lines.
    if (rows_->count() == 0) {
        return;
    }
    auto* line = new QFrame(list_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette pal = line->palette();
    QColor colour = pal.color(QPalette::WindowText);
    colour.setAlphaF(0.12f);
    pal.setColor(QPalette::WindowText, colour);
    line->setPalette(pal);
    rows_->addWidget(line);
}

QWidget* VoiceGuide::listRow(int spacing, QHBoxLayout*& layout) {
    auto* row = new QWidget(list_);
    layout = windowstyle::row(spacing);
    layout->setContentsMargins(0, rowInset, 0, rowInset);
    row->setLayout(layout);
    return row;
}

QWidget* VoiceGuide::nameBlock(Symbol symbol, const QString& text, QWidget* row) {
    auto* block = new QWidget(row);
    // The fixed width lines up the phrases of the command rows and the stop row in one column.
    block->setFixedWidth(nameBox);
    auto* name = new QLabel(text, block);
    // Without this, a label would read a name that looks like HTML as markup.
    name->setTextFormat(Qt::PlainText);
    QHBoxLayout* layout = windowstyle::symbolText(symbol, name, block, symbolSpacing);
    layout->addStretch(1);
    block->setLayout(layout);
    return block;
}

// Builds the row and records its Edit button in edits_, which editButton and the tab order use. A
// command with a chord gets the keyboard symbol and shows its keys; one without gets the terminal
// symbol.
QWidget* VoiceGuide::commandRow(const Command& command) {
    const auto& [id, entry] = command;
    QHBoxLayout* layout = nullptr;
    QWidget* row = listRow(rowSpacing, layout);
    layout->addWidget(
        nameBlock(entry.chord ? Symbol::keyboard : Symbol::terminal, entry.name, row));
    layout->addWidget(guideparts::selectable(entry.phrase.value_or(QString()), row), 0);
    if (entry.chord) {
        auto* chord = new QLabel(entry.chord->displayLabel(), row);
        panelstyle::makeSecondary(chord, QApplication::palette());
        layout->addWidget(chord);
    }
    layout->addStretch(1);
    auto* edit = new QPushButton(QStringLiteral("Edit"), row);
    edit->setAccessibleName(QStringLiteral("Edit ") + entry.name);
    edit->setAutoDefault(false);
    layout->addWidget(edit);
    // The click comes after the vector that holds `command` is gone, so the handler keeps its own
    // copy of the id.
    const QUuid target = id;
    connect(edit, &QPushButton::clicked, this, [this, target] { hooks_.editCommand(target); });
    edits_.emplace_back(id, edit);
    return row;
}

// The stop phrases that match share one row, joined by the separator. They aren't entries of the
// command library, so the row has no Edit button.
QWidget* VoiceGuide::stopRow(const QStringList& phrases) {
    QHBoxLayout* layout = nullptr;
    QWidget* row = listRow(rowSpacing, layout);
    layout->addWidget(nameBlock(Symbol::micOff, QStringLiteral("Stop listening"), row));
    layout->addWidget(guideparts::selectable(phrases.join(stopSeparator), row), 1);
    return row;
}

// Pairs an app's icon and name with a column of its phrases. Both sides are aligned to the top, so
// with five phrases the name stands beside the first one rather than the middle one.
QWidget* VoiceGuide::groupRow(const VoiceCommand::Group& group) {
    QHBoxLayout* layout = nullptr;
    QWidget* row = listRow(appColumns, layout);
    auto* label = new QWidget(row);
    label->setFixedWidth(appBox);
    QHBoxLayout* labelLayout = windowstyle::row(symbolSpacing);
    label->setLayout(labelLayout);
    labelLayout->addWidget(
        new guideparts::IconView(guideparts::applicationIcon(group.app.url), appIcon, label), 0,
        Qt::AlignTop);
    auto* name = new QLabel(group.app.displayName(), label);
    name->setTextFormat(Qt::PlainText);
    name->setFont(panelstyle::medium(font()));
    name->setWordWrap(true);
    labelLayout->addWidget(name, 1, Qt::AlignTop);
    layout->addWidget(label, 0, Qt::AlignTop);
    QVBoxLayout* phrases = windowstyle::column(phraseSpacing);
    for (const QString& phrase : group.phrases) {
        phrases->addWidget(guideparts::selectable(phrase, row));
    }
    layout->addLayout(phrases, 1);
    layout->setAlignment(phrases, Qt::AlignTop);
    return row;
}

void VoiceGuide::render() {
    const QString typed = search_->text();
    // The button goes by the text as typed, the filter by the trimmed text: a lone space shows the
    // button but filters nothing.
    clear_->setVisible(!typed.isEmpty());
    const QString query = typed.trimmed();
    clearList();
    const std::vector<Command> commands = voiceCommands(controller_.commands(), query);
    const QStringList stops = stopPhrases(query);
    const std::vector<VoiceCommand::Group> apps = groups(controller_.voiceGroups(), query);
    for (const Command& command : commands) {
        addSeparator();
        rows_->addWidget(shownRows_.emplace_back(commandRow(command)));
    }
    if (!stops.isEmpty()) {
        addSeparator();
        rows_->addWidget(shownRows_.emplace_back(stopRow(stops)));
    }
    for (const VoiceCommand::Group& group : apps) {
        addSeparator();
        rows_->addWidget(shownRows_.emplace_back(groupRow(group)));
    }
    // Shown only when all three parts are empty. The label is itself the row, and findChildren
    // doesn't return the widget it is called on, which is why shownTexts checks the row first.
    if (commands.empty() && stops.isEmpty() && apps.empty()) {
        auto* none = new QLabel(QStringLiteral("No matching commands"), list_);
        panelstyle::makeSecondary(none, QApplication::palette());
        rows_->addWidget(shownRows_.emplace_back(none));
    }
    // Takes up the spare height, so that a few rows stay together at the top.
    rows_->addStretch(1);
    // Tab goes from the search to the rows' buttons, then to the footer.
    QWidget* previous = clear_;
    setTabOrder(new_, search_);
    setTabOrder(search_, clear_);
    // The Edit buttons are new after each render, so the chain is laid again. With two commands it
    // runs new_, search_, clear_, the two Edit buttons, refresh_, done_; with none, refresh_
    // follows clear_.
    for (const auto& [id, edit] : edits_) {
        setTabOrder(previous, edit);
        previous = edit;
    }
    setTabOrder(previous, refresh_);
    setTabOrder(refresh_, done_);
    renderFooter();
}

void VoiceGuide::renderFooter() {
    // Counts the controller's groups, not the filtered ones, so the number stays the same while
    // the user types.
    footer_->setText(QString::number(controller_.voiceGroups().size()) +
                     QStringLiteral(" apps · English · On device"));
}

QStringList VoiceGuide::shownTexts() const {
    QStringList texts;
    for (const QWidget* row : shownRows_) {
        if (const auto* label = qobject_cast<const QLabel*>(row); label) {
            texts << label->text();
        }
        for (const QLabel* label : row->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                texts << label->text();
            }
        }
    }
    return texts;
}

// Looks only among the rows now shown: the result is null for a command that is filtered out, has
// no phrase or doesn't exist. The pointer is good until the next render.
QPushButton* VoiceGuide::editButton(const QUuid& id) const {
    for (const auto& [shown, edit] : edits_) {
        if (shown == id) {
            return edit;
        }
    }
    return nullptr;
}

void VoiceGuide::applyColours() {
    const QPalette base = QApplication::palette();
    panelstyle::makeSecondary(instructions_, base);
    panelstyle::makeSecondary(footer_, base);
    windowstyle::makeProminent(new_);
}

void VoiceGuide::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The rows took their colours from the old palette when they were made, so they are rebuilt as
    // well.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        applyColours();
        render();
    }
}

void VoiceGuide::keyPressEvent(QKeyEvent* event) {
    // Escape alone closes the window, as Done does; Escape with a modifier and other keys go on to
    // QWidget.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kestrola
