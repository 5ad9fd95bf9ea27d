/*
 * Builds the panel's widgets once and from then on just fills them from the `Controller`. A
 * controller signal leads to `refresh()` or to a narrower render method, while the user's input
 * goes out to the controller or to one of the `PanelOperations` callbacks. Geometry follows the
 * content: the texts are rendered first, `fitHeight()` measures them, and `place()` then positions
 * a popup of that size. `popup_` selects between popup and ordinary window behaviour throughout,
 * and `hiddenAt_` with `closing_` lets `open()` recognise the click that has just dismissed the
 * popup.
 */
#include "ui/Controls.h"

#include "app/Controller.h"
#include "ui/GestureRow.h"
#include "ui/PanelStyle.h"
#include "ui/PopoverPlacement.h"
#include "ui/ScreenFit.h"
#include "ui/SnapMenu.h"
#include "ui/Symbols.h"
#include "ui/WindowStyle.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kestrola {

namespace {

constexpr int headerSpacing = 12;
constexpr int titleSpacing = 4;
constexpr int dotSpacing = 6;
constexpr int detectionSpacing = 8;
constexpr int tableSpacing = 8;
constexpr int dotSize = 7;
constexpr int statusLines = 4;
constexpr int thresholdBox = 36;   // px at least, for "100%"
constexpr int listenHeight = 32;   // a large control
// Slider position and threshold convert through this one number in both directions, so position 7
// is 7 / 20 = 0.35.
constexpr int thresholdSteps = 20; // the slider counts in 0.05
// Resolution of the confidence bar: a score of 0.873 fills 873 of 1000 steps.
constexpr int barSteps = 1000;
constexpr int levelWidth = 120; // px of the input level meter
constexpr int levelSteps = 10;  // per dB
// Recent gestures shown before the rest scroll.
constexpr std::size_t visibleRecentLines = 3;
// A click on the tray icon while the popup is open first closes it (the press lands outside);
// the same click must not open it again.
constexpr qint64 dismissClickMs = 300;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The layout is created without a parent, so the caller must add it to another layout, which then
// owns it.
QHBoxLayout* bareRow(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A symbol on its own, drawn when painted: in the palette of that moment and at the screen's
// pixel ratio.
class SymbolView : public QWidget {
public:
    SymbolView(Symbol symbol, int size, QWidget* parent)
        : QWidget(parent)
        , icon_(symbols::icon(symbol, QPalette::WindowText)) {
        // The fixed size is what the row layouts go by, as the widget gives no size hint of its
        // own.
        setFixedSize(size, size);
        setAccessibleName(symbols::name(symbol));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        icon_.paint(&p, rect());
    }

private:
    QIcon icon_;
};

} // namespace

// The small circle before the status: green while listening, the secondary colour otherwise.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(dotSize, dotSize);
    }
    void setOn(bool on) {
        // Header rendering calls this on every refresh, so an unchanged state must not cost a
        // repaint.
        if (on != on_) {
            on_ = on;
            update();
        }
    }
    bool on() const { return on_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without this the default pen would draw an outline around a circle only seven pixels
        // wide.
        p.setPen(Qt::NoPen);
        // The one colour of our own: a mid green that reads on light and dark backgrounds.
        p.setBrush(on_ ? QColor(0x34, 0xc7, 0x59) : panelstyle::secondary(palette()));
        p.drawEllipse(QRectF(rect()));
    }

private:
    bool on_ = false;
};

// The order matters: the operations are made callable before `build()` hands them to the gesture
// rows, and the widgets exist before a signal can reach a render method that dereferences them.
Controls::Controls(Controller& controller, PanelOperations operations, QWidget* parent)
    : QFrame(parent)
    , controller_(controller)
    , operations_(std::move(operations)) {
    // A panel built without some operation offers it as doing nothing.
    if (!operations_.showSetup) {
        operations_.showSetup = [] {};
    }
    if (!operations_.showTeaching) {
        operations_.showTeaching = [] {};
    }
    if (!operations_.showGuide) {
        operations_.showGuide = [] {};
    }
    if (!operations_.editCommand) {
        operations_.editCommand = [](std::optional<int>, std::optional<QUuid>) {};
    }
    if (!operations_.selectShortcut) {
        operations_.selectShortcut = [](Hotkey, int) {};
    }
    if (!operations_.quit) {
        operations_.quit = [] {};
    }
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setFrameShape(QFrame::StyledPanel);
    setAccessibleName(QStringLiteral("Kestrola"));
    setWindowTitle(QStringLiteral("Kestrola"));
    build();

    Controller* c = &controller_;
    // The score gets the narrow render method, which leaves the rest of the panel and its geometry
    // alone.
    connect(c, &Controller::scoreChanged, this, &Controls::renderDetection);
    // A few times a second while listening: the meter alone.
    connect(c, &Controller::inputLevelChanged, this, &Controls::renderLevel);
    // The braced list deduces a single element type, so a signal with a different signature cannot
    // join it and needs its own `connect`.
    for (auto signal :
         {&Controller::hasAccessibilityChanged, &Controller::listeningChanged,
          &Controller::requestingChanged, &Controller::lastDetectionChanged,
          &Controller::statusChanged, &Controller::thresholdChanged,
          &Controller::assignmentsChanged, &Controller::actionsChanged,
          &Controller::bindingsChanged, &Controller::appsChanged, &Controller::commandsChanged,
          &Controller::profileChanged, &Controller::gesturesChanged, &Controller::learningChanged,
          &Controller::microphonesChanged, &Controller::microphoneChanged}) {
        connect(c, signal, this, &Controls::refresh);
    }
    // Supplies the first texts and values. The panel is still hidden, so its height and position
    // are left to `open()` or `openAsWindow()`.
    refresh();
}

// The widget pointers own nothing: Qt deletes the widgets through their parents.
Controls::~Controls() = default;

void Controls::build() {
    // A fixed width makes the height of wrapped text predictable, which `fitHeight()` and
    // `renderRecent()` depend on.
    setFixedWidth(panelstyle::width);
    content_ = screenfit::scrollingContent(this);
    // The scroll area is no stop of its own for the keyboard: the panel's controls are.
    findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly)->setFocusPolicy(Qt::NoFocus);
    // Widgets below are created with the panel as parent, but adding them to this layout moves
    // them under `content_`, and so into the scroll area.
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(panelstyle::margin, panelstyle::margin, panelstyle::margin,
                              panelstyle::margin);
    stack->setSpacing(panelstyle::spacing);

    // Header: name and status, the listen button.
    QHBoxLayout* header = bareRow(headerSpacing);
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(titleSpacing);
    QHBoxLayout* titleRow = bareRow(dotSpacing);
    const QFont titleFont = panelstyle::title(font());
    // Sizing the symbol by the font's height keeps it level with the title when the font changes.
    const int titleSymbol = QFontMetrics(titleFont).height();
    titleRow->addWidget(new SymbolView(Symbol::waveform, titleSymbol, this));
    auto* title = new QLabel(QStringLiteral("Kestrola"), this);
    title->setFont(titleFont);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    titleBlock->addLayout(titleRow);
    QHBoxLayout* statusRow = bareRow(dotSpacing);
    dot_ = new StatusDot(this);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    // Plain text keeps characters such as `<` in a status from being read as markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Caps a long status at four lines so it cannot push the rest of the panel down.
    // `renderHeader()` puts the whole text in the tooltip.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * statusLines);
    status_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    secondary_.push_back(status_);
    statusRow->addWidget(dot_, 0, Qt::AlignTop | Qt::AlignHCenter);
    statusRow->addWidget(status_, 1);
    // The dot sits on the first line of the status.
    statusRow->setAlignment(dot_, Qt::AlignTop);
    dot_->setContentsMargins(0, 0, 0, 0);
    titleBlock->addLayout(statusRow);
    header->addLayout(titleBlock, 1);
    listen_ = new QPushButton(this);
    listen_->setMinimumHeight(listenHeight);
    listen_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    listen_->setIconSize(QSize(panelstyle::symbolBox, panelstyle::symbolBox));
    listen_->setAutoDefault(false);
    header->addWidget(listen_, 0, Qt::AlignVCenter);
    stack->addLayout(header);
    connect(listen_, &QPushButton::clicked, this, [this] {
        // Runs on by itself; the button follows the controller's `requesting`.
        controller_.toggleListening();
    });

    setup_ = new QPushButton(QStringLiteral("Set up Accessibility"), this);
    setup_->setFlat(true);
    setup_->setAccessibleName(QStringLiteral("Set up Accessibility"));
    setup_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(setup_, &QPushButton::clicked, this, [this] { operations_.showSetup(); });
    stack->addWidget(setup_, 0, Qt::AlignLeft);
    // Offered, like the set-up, until it is done.
    teach_ = new QPushButton(QStringLiteral("Teach Kestrola your snap"), this);
    teach_->setFlat(true);
    teach_->setAccessibleName(QStringLiteral("Teach Kestrola your snap"));
    teach_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(teach_, &QPushButton::clicked, this, [this] { operations_.showTeaching(); });
    stack->addWidget(teach_, 0, Qt::AlignLeft);

    stack->addWidget(divider(this));

    // Detection: the last gesture, the live confidence and the threshold.
    auto* detectionBlock = new QVBoxLayout;
    detectionBlock->setSpacing(detectionSpacing);
    QHBoxLayout* detectionRow = bareRow(detectionSpacing);
    detection_ = new QLabel(this);
    detection_->setFont(panelstyle::headline(font()));
    detectionRow->addWidget(detection_);
    detectionRow->addStretch(1);
    confidence_ = new QLabel(this);
    confidence_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // As wide as its widest text, so the row does not shift while the number changes.
    confidence_->setMinimumWidth(
        confidence_->fontMetrics().horizontalAdvance(QStringLiteral("Confidence  100%")));
    secondary_.push_back(confidence_);
    detectionRow->addWidget(confidence_);
    detectionBlock->addLayout(detectionRow);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, barSteps);
    bar_->setTextVisible(false);
    bar_->setAccessibleName(QStringLiteral("Confidence"));
    // Beside it, how loud the microphone is, so that one sees anything is heard at all.
    QHBoxLayout* barRow = bareRow(panelstyle::rowSpacing);
    barRow->addWidget(bar_, 1);
    auto* levelLabel = new QLabel(tr("Input"), this);
    secondary_.push_back(levelLabel);
    barRow->addWidget(levelLabel);
    level_ = new QProgressBar(this);
    // The floor is negative, so negating it gives the number of dB the meter spans. Position 0 is
    // the floor and the top position is 0 dB.
    level_->setRange(0, static_cast<int>(-Listener::levelFloor) * levelSteps);
    level_->setTextVisible(false);
    level_->setFixedWidth(levelWidth);
    level_->setAccessibleName(tr("Input level"));
    levelLabel->setBuddy(level_);
    barRow->addWidget(level_);
    detectionBlock->addLayout(barRow);
    QHBoxLayout* thresholdRow = bareRow(panelstyle::rowSpacing);
    auto* thresholdLabel = new QLabel(QStringLiteral("Threshold"), this);
    thresholdRow->addWidget(thresholdLabel);
    slider_ = new QSlider(Qt::Horizontal, this);
    // The ends are left out: positions 1 to 19 give thresholds from 0.05 to 0.95, so the slider
    // can set neither 0 nor 1.
    slider_->setRange(1, thresholdSteps - 1);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setAccessibleName(QStringLiteral("Threshold"));
    thresholdLabel->setBuddy(slider_);
    thresholdRow->addWidget(slider_, 1);
    thresholdValue_ = new QLabel(this);
    thresholdValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed width keeps the slider from changing length as the number goes from one digit to
    // two. The font's own measure wins where 36 px would be too narrow.
    thresholdValue_->setFixedWidth(std::max(
        thresholdBox, thresholdValue_->fontMetrics().horizontalAdvance(QStringLiteral("100%"))));
    thresholdRow->addWidget(thresholdValue_);
    detectionBlock->addLayout(thresholdRow);
    QHBoxLayout* microphoneRow = bareRow(panelstyle::rowSpacing);
    auto* microphoneLabel = new QLabel(tr("Microphone"), this);
    microphoneRow->addWidget(microphoneLabel);
    // Stays empty here; `renderMicrophone()` gives it its entries.
    microphone_ = new SnapMenu(this);
    microphoneLabel->setBuddy(microphone_);
    microphoneRow->addWidget(microphone_, 1);
    detectionBlock->addLayout(microphoneRow);
    stack->addLayout(detectionBlock);
    // Connected after `setRange()` on purpose. Raising the minimum to 1 moves the slider off its
    // initial 0 and emits `valueChanged`, which would otherwise overwrite the stored threshold
    // with 0.05 while the panel is being built.
    connect(slider_, &QSlider::valueChanged, this, [this](int steps) {
        controller_.setThreshold(static_cast<double>(steps) / thresholdSteps);
    });

    stack->addWidget(divider(this));

    // The gesture table.
    auto* table = new QVBoxLayout;
    table->setSpacing(tableSpacing);
    QHBoxLayout* heads = bareRow(panelstyle::rowSpacing);
    const QFont captionFont = panelstyle::medium(panelstyle::caption(font()));
    // A width of 0 marks the column that takes whatever space the fixed ones leave.
    const std::pair<const char*, int> columns[] = {{"Gesture", panelstyle::gestureColumn},
                                                   {"Action", panelstyle::actionColumn},
                                                   {"Options", 0}};
    for (const auto& [text, width] : columns) {
        auto* head = new QLabel(QString::fromLatin1(text), this);
        head->setFont(captionFont);
        if (width > 0) {
            head->setFixedWidth(width);
            heads->addWidget(head);
        } else {
            heads->addWidget(head, 1);
        }
        secondary_.push_back(head);
    }
    table->addLayout(heads);
    // Gestures count from 1 and the array from 0, so gesture 3 is kept in `rows_[2]`. `row()`
    // makes the same shift.
    for (int gesture = 1; gesture <= 3; ++gesture) {
        auto* row = new GestureRow(controller_, operations_, gesture, this);
        rows_[static_cast<std::size_t>(gesture - 1)] = row;
        table->addWidget(row);
    }
    stack->addLayout(table);

    stack->addWidget(divider(this));

    // The last gestures heard, each with "Not a snap", and "It missed my snap" for the last ten
    // seconds. The lines scroll after the first few, so that ten keep the panel short enough to
    // open beside the icon on a small screen; with none heard the section is its heading alone.
    QHBoxLayout* recentHead = bareRow(panelstyle::spacing);
    recentTitle_ = new QLabel(this);
    recentTitle_->setFont(panelstyle::caption(font()));
    secondary_.push_back(recentTitle_);
    recentHead->addWidget(recentTitle_, 1);
    missed_ = new QPushButton(QStringLiteral("It missed my snap"), this);
    missed_->setAccessibleName(QStringLiteral("It missed my snap"));
    missed_->setToolTip(QStringLiteral("Learn the loudest sound of the last ten seconds that did "
                                       "not count as your snap"));
    missed_->setAutoDefault(false);
    recentHead->addWidget(missed_);
    stack->addLayout(recentHead);
    connect(missed_, &QPushButton::clicked, this, [this] {
        // A false result means there was nothing to learn from, and the user is told so instead of
        // the click seeming to do nothing.
        if (!controller_.markMissedSnap()) {
            controller_.show(QStringLiteral("No missed snap in the last ten seconds"));
        }
    });
    // Adding this area to `stack` below puts it under `content_`. That matters because
    // `fitHeight()` looks for a scroll area among the panel's direct children and must find the
    // outer one, not this one.
    recentArea_ = new QScrollArea(this);
    recentArea_->setFrameShape(QFrame::NoFrame);
    recentArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    recentArea_->setWidgetResizable(true);
    recentArea_->setFocusPolicy(Qt::NoFocus);
    auto* lines = new QWidget(recentArea_);
    // Neither the lines nor the viewport paints a background, so the panel's own shows through.
    lines->setAutoFillBackground(false);
    recentArea_->viewport()->setAutoFillBackground(false);
    auto* linesStack = new QVBoxLayout(lines);
    linesStack->setContentsMargins(0, 0, 0, 0);
    linesStack->setSpacing(panelstyle::spacing);
    // The ten lines are made once and reused. `renderRecent()` fills and hides them, so no widgets
    // are created or deleted as gestures arrive.
    for (std::size_t i = 0; i < recent_.size(); ++i) {
        QHBoxLayout* line = bareRow(panelstyle::spacing);
        auto* text = new QLabel(lines);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        auto* button = new QPushButton(QStringLiteral("Not a snap"), lines);
        button->setAutoDefault(false);
        line->addWidget(button, 0, Qt::AlignVCenter);
        linesStack->addLayout(line);
        recent_[i] = {text, button};
        // `i` is captured by value and names a position, not a particular gesture: the click
        // applies to whichever gesture the controller holds at that position at that moment.
        connect(button, &QPushButton::clicked, this, [this, i] { controller_.markNotSnap(i); });
    }
    // Takes up spare height, so that the lines stay together at the top.
    linesStack->addStretch(1);
    recentArea_->setWidget(lines);
    stack->addWidget(recentArea_);

    stack->addWidget(divider(this));

    // Footer.
    QHBoxLayout* footer = bareRow(dotSpacing);
    const QFont footerFont = panelstyle::caption(font());
    const int footerSymbol = QFontMetrics(footerFont).height();
    footer->addWidget(new SymbolView(Symbol::lock, footerSymbol, this));
    auto* privacy = new QLabel(QStringLiteral("Snap detection runs locally"), this);
    privacy->setFont(footerFont);
    secondary_.push_back(privacy);
    footer->addWidget(privacy);
    footer->addStretch(1);
    quit_ = new QPushButton(QStringLiteral("Quit"), this);
    quit_->setFont(footerFont);
    quit_->setAccessibleName(QStringLiteral("Quit"));
    quit_->setAutoDefault(false);
    footer->addWidget(quit_);
    stack->addLayout(footer);
    connect(quit_, &QPushButton::clicked, this, [this] { operations_.quit(); });

    // Has to come after the layouts are filled, because it reads the widget pointers set above and
    // `setTabOrder` needs both widgets in the same window.
    chainFocus();
    // Runs last because it goes through `secondary_`, which the sections above have been filling.
    applyColours();
}

// Sets the Tab order explicitly from top to bottom, since creation order would not place the rows'
// inner controls reliably. A new focusable control has to be added to this list at its visual
// position.
void Controls::chainFocus() {
    std::vector<QWidget*> chain = {listen_, setup_, teach_, slider_, microphone_};
    for (GestureRow* row : rows_) {
        const std::vector<QWidget*> parts = row->focusChain();
        chain.insert(chain.end(), parts.begin(), parts.end());
    }
    chain.push_back(missed_);
    // Lines that are hidden or disabled can stay in the chain, as Qt passes over them when Tab is
    // pressed. The order therefore need not be rebuilt when gestures come and go.
    for (const RecentLine& line : recent_) {
        chain.push_back(line.notSnap);
    }
    chain.push_back(quit_);
    // Links neighbours in pairs, so n widgets take n - 1 calls. Writing the test as `i + 1 < size`
    // avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        setTabOrder(chain[i], chain[i + 1]);
    }
}

GestureRow* Controls::row(int gesture) const {
    // A number outside 1 to 3 yields null, so callers with an unchecked number must test the
    // result.
    if (gesture < 1 || gesture > static_cast<int>(rows_.size())) {
        return nullptr;
    }
    return rows_[static_cast<std::size_t>(gesture - 1)];
}

int Controls::confidencePercent(double score) {
    // Cutting instead of rounding keeps the display from overstating the score: 0.879 shows as 87,
    // and 0.999 as 99 and not yet 100.
    return static_cast<int>(std::trunc(score * 100));
}

int Controls::thresholdPercent(double threshold) {
    // Rounding absorbs binary fractions: 0.29 * 100 comes out just below 29 and would show as 28
    // if it were cut.
    return static_cast<int>(std::lround(threshold * 100));
}

// Renders everything whatever the signal was, so a handler need not know which parts a change
// touches.
void Controls::refresh() {
    renderHeader();
    renderDetection();
    renderLevel();
    renderMicrophone();
    for (GestureRow* row : rows_) {
        row->refresh();
    }
    renderRecent();
    // Texts may have wrapped differently or sections appeared, so a visible panel is measured
    // again. The height comes first because `place()` works from the current size. A hidden panel
    // is skipped, since opening it does the same work.
    if (isVisible()) {
        fitHeight();
        place();
    }
}

void Controls::renderRecent() {
    const std::deque<Controller::Gesture>& gestures = controller_.recentGestures();
    recentTitle_->setText(gestures.empty() ? QStringLiteral("Recent gestures: none heard yet")
                                           : QStringLiteral("Recent gestures"));
    recentArea_->setVisible(!gestures.empty());
    // Adds up the height of the first three lines as they are rendered; it becomes the height of
    // the scroll area.
    int shownHeight = 0;
    for (std::size_t i = 0; i < recent_.size(); ++i) {
        const RecentLine& line = recent_[i];
        // Lines past the end of the list are hidden, and gestures past the tenth have no line.
        const bool shown = i < gestures.size();
        line.text->setVisible(shown);
        line.notSnap->setVisible(shown);
        if (!shown) {
            continue;
        }
        const Controller::Gesture& g = gestures[i];
        QString text = g.outcome;
        const QString label = Controller::gestureLabel(g.count);
        // The label is put in front only if the outcome does not already begin with it. Label "A"
        // with outcome "B" gives "A · B", while outcome "A, B" stays as it is.
        if (!text.startsWith(label)) {
            text = label + QStringLiteral(" · ") + text;
        }
        line.text->setText(g.time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") +
                           text);
        // Marking needs recorded transients to work with, and it is held back while the controller
        // is still learning from an earlier mark.
        line.notSnap->setEnabled(!g.transients.empty() && !controller_.learning());
        // The buttons all carry the same words, so a screen reader needs the gesture's text to
        // tell them apart.
        line.notSnap->setAccessibleName(QStringLiteral("Not a snap: ") + text);
        if (i < visibleRecentLines) {
            // A line is as tall as the larger of its button and its wrapped text, with spacing
            // before every line but the first. Three lines of 30 px with a spacing of 8 would give
            // 30 + 8 + 30 + 8 + 30 = 106.
            shownHeight += (i ? panelstyle::spacing : 0) +
                           std::max(line.notSnap->sizeHint().height(),
                                    line.text->heightForWidth(recentTextWidth()));
        }
    }
    // Zero when nothing was heard. From the fourth gesture on the height stays at three lines and
    // the others are reached by scrolling.
    recentArea_->setFixedHeight(shownHeight);
    missed_->setEnabled(!controller_.learning());
}

// Computed from constants and size hints because the height is needed before the layout has run.
// Were the panel 400 wide with margins of 16, a spacing of 8, a button of 90 and a bar of 14, the
// text would get 400 - 32 - 8 - 90 - 14 = 256. The first button stands for the others, as they
// share one caption.
int Controls::recentTextWidth() const {
    const int button = recent_.front().notSnap->sizeHint().width();
    // The scroll bar's width is taken off even when no bar shows. Text then has at least this much
    // room, so the estimated height is not too small.
    const int bar = recentArea_->verticalScrollBar()->sizeHint().width();
    return panelstyle::width - 2 * panelstyle::margin - panelstyle::spacing - button - bar;
}

QString Controls::listenText(bool listening) {
    return listening ? QStringLiteral("Pause listening") : QStringLiteral("Start listening");
}

void Controls::renderHeader() {
    const bool listening = controller_.listening();
    dot_->setOn(listening);
    status_->setText(controller_.status());
    status_->setToolTip(controller_.status());
    // The class name is required here: the local variable hides the method of the same name, even
    // within its own initialiser.
    const QString listenText = Controls::listenText(listening);
    listen_->setText(listenText);
    listen_->setAccessibleName(listenText);
    // The icon takes the highlighted-text colour because the button has the accent colour behind
    // it.
    listen_->setIcon(
        symbols::icon(listening ? Symbol::pause : Symbol::play, QPalette::HighlightedText));
    // Blocks a second press while a request to start is still pending.
    listen_->setEnabled(!controller_.requesting());
    setup_->setVisible(!controller_.hasAccessibility());
    teach_->setVisible(!controller_.hasTaughtProfile());
}

void Controls::renderDetection() {
    const double score = controller_.score();
    detection_->setText(controller_.lastDetection());
    confidence_->setText(QStringLiteral("Confidence  ") +
                         QString::number(confidencePercent(score)) + QLatin1Char('%'));
    // Only the bar is clamped; the label above shows the score as it came. The clamp keeps the
    // value inside the bar's range.
    bar_->setValue(static_cast<int>(std::clamp(score, 0.0, 1.0) * barSteps));
    const double threshold = controller_.threshold();
    {
        // Showing the stored value is no change by the user: nothing is written back.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(static_cast<int>(std::lround(threshold * thresholdSteps)));
    }
    // Taken from the stored threshold and not from the slider, so 0.62 reads 62% even though the
    // slider sits at 0.60.
    thresholdValue_->setText(QString::number(thresholdPercent(threshold)) + QLatin1Char('%'));
}

void Controls::renderLevel() {
    // Clamping keeps extreme readings on the meter: even minus infinity, the level of complete
    // silence, lands on the floor.
    const double dbfs = std::clamp(controller_.inputLevel(), Listener::levelFloor, 0.0);
    // Shifts the scale so that the floor becomes 0. A level 12.34 dB above it becomes 123.4 and is
    // set as 123.
    level_->setValue(static_cast<int>(std::lround((dbfs - Listener::levelFloor) * levelSteps)));
    const QString text = controller_.listening()
                             ? tr("Input level %1 dB").arg(static_cast<int>(std::lround(dbfs)))
                             : tr("Input level: not listening");
    level_->setToolTip(text);
    level_->setAccessibleDescription(text);
}

// "Default" and the server's microphones by their descriptions; a chosen one that is not
// connected stays listed, as chosen, but cannot be picked again.
void Controls::renderMicrophone() {
    const std::vector<AudioSource>& sources = controller_.microphones();
    const QString chosen = controller_.microphone();
    // `names` and `menu.titles` grow in step, so one index serves both. The first entry is the
    // default microphone, and the sources follow from index 1.
    QStringList names{QString()};
    SnapMenu::Menu menu;
    menu.label = tr("Microphone");
    menu.titles << Controller::defaultMicrophoneText();
    for (const AudioSource& source : sources) {
        names << source.name;
        menu.titles << source.description;
    }
    menu.selection = static_cast<int>(names.indexOf(chosen));
    // The chosen microphone is not among the sources, so it is appended. With two sources
    // connected the lists hold three entries and the missing one gets index 3, which is also the
    // key of its explanation in `unavailable`.
    if (menu.selection < 0) {
        menu.selection = static_cast<int>(names.size());
        names << chosen;
        menu.titles << tr("%1 (not connected)").arg(controller_.microphoneLabel(chosen));
        menu.unavailable.emplace(menu.selection,
                                 tr("Kestrola listens to the default microphone until it is back"));
    }
    // The list is captured by copy because it must outlive this method, and because an index has
    // to be looked up in the names this menu was built from, even if the sources have changed
    // since. A missing or out-of-range index changes nothing.
    menu.choose = [this, names](std::optional<int> index) {
        if (index && *index >= 0 && *index < names.size()) {
            controller_.setMicrophone(names.at(*index));
        }
    };
    microphone_->setMenu(std::move(menu));
}

void Controls::applyColours() {
    // Starts from the application's palette, so applying the colours again does not build on those
    // set the time before.
    const QPalette base = QGuiApplication::palette();
    for (QWidget* widget : secondary_) {
        panelstyle::makeSecondary(widget, base);
    }
    // The prominent button: the accent colour behind its text.
    windowstyle::makeProminent(listen_);
    update();
}

void Controls::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // An application-wide change always counts. A change to this widget alone is ignored once the
    // panel has a palette set on it directly, as it then no longer simply follows its
    // surroundings.
    if (event->type() == QEvent::ApplicationPaletteChange ||
        (event->type() == QEvent::PaletteChange && !testAttribute(Qt::WA_SetPalette))) {
        applyColours();
    }
}

bool Controls::isShown() const {
    return isVisible();
}

void Controls::open(const QRect& anchor) {
    // The press that closed the popup was on the icon: this click is the one that closed it.
    if (popup_ && hiddenAt_.isValid() && hiddenAt_.elapsed() < dismissClickMs &&
        (anchor.isEmpty() || anchor.contains(QCursor::pos()))) {
        // Cleared so that just this one click is swallowed and the next one opens the panel at
        // once.
        hiddenAt_.invalidate();
        return;
    }
    if (!popup_) {
        popup_ = true;
        // Changing the window flags hides the widget, so the `show()` below is needed even if the
        // panel was visible as a window.
        setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    }
    anchor_ = anchor;
    // Content, height and position are settled before `show()`, so the popup does not appear in
    // one place and then jump.
    refresh();
    fitHeight();
    place();
    show();
    raise();
    activateWindow();
    // Keyboard use starts at the head of the Tab chain.
    listen_->setFocus(Qt::PopupFocusReason);
}

void Controls::openAsWindow() {
    if (!popup_ && isVisible()) {
        raise();
        activateWindow();
        return;
    }
    // Set before the flags change: that change hides an open popup, and `hideEvent()` must not
    // take it for a dismissal. `fitHeight()` below also goes by this value.
    popup_ = false;
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    refresh();
    fitHeight();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame's rectangle is centred, not the content's, because `move()` positions a window
        // by its frame.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
}

void Controls::close() {
    // `hide()` delivers the hide event before it returns, so the flag is set exactly while
    // `hideEvent()` runs and marks the hiding as deliberate.
    closing_ = true;
    hide();
    closing_ = false;
}

void Controls::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Hidden by something other than close(): the toolkit closes a popup on a press elsewhere.
    if (popup_ && !closing_) {
        hiddenAt_.start();
    } else {
        // After a deliberate close there is no dismissing click to wait for, so the next `open()`
        // must not be held back.
        hiddenAt_.invalidate();
    }
}

void Controls::place() {
    // A window is placed once on opening and then stays where the user moves it.
    if (!popup_) {
        return;
    }
    const QPoint cursor = QCursor::pos();
    QScreen* screen = targetScreen();
    if (!screen) {
        return;
    }
    // This method runs many times, and the unique connection keeps the calls from piling up. It
    // needs a member function as its target; Qt does not support it for lambdas.
    connect(screen, &QScreen::availableGeometryChanged, this, &Controls::place,
            Qt::UniqueConnection);
    const QRect where = fitPopover(anchor_, size(), screen->availableGeometry(), cursor);
    // Skips the move when the popup is already in the right place.
    if (where.topLeft() != pos()) {
        move(where.topLeft());
    }
}

QScreen* Controls::targetScreen() const {
    if (!popup_) {
        return QGuiApplication::primaryScreen();
    }
    // The centre of the anchor decides for an icon that touches two screens.
    const QPoint at = anchor_.isEmpty() ? QCursor::pos() : anchor_.center();
    QScreen* screen = QGuiApplication::screenAt(at);
    // `screenAt` returns null for a point on no screen. The primary screen may be null as well if
    // there is none, so callers check the result.
    return screen ? screen : QGuiApplication::primaryScreen();
}

// Takes the smaller of what the content wants and what the screen allows. If 900 px are wanted and
// there is room for 752, the panel becomes 752 tall and scrolls; if 600 are wanted it is 600 and
// has no scroll bar. Without a screen the wanted height is used.
void Controls::fitHeight() {
    const int wanted = screenfit::contentHeight(content_, panelstyle::width);
    int room = wanted;
    if (const QScreen* screen = targetScreen()) {
        const QRect available = screen->availableGeometry();
        // A popup keeps its margin inside the area; a window leaves room for its frame.
        room = popup_ ? available.height() - 2 * popoverMargin
                      : screenfit::fitSize({panelstyle::width, wanted}, available,
                                           screenfit::frameOf(this))
                            .height();
    }
    // The lower bound keeps a tiny or negative room from producing an invalid height.
    const int height = std::max(1, std::min(wanted, room));
    setFixedHeight(height);
    // The bar is switched off when everything fits, so it cannot take width from the content and
    // make the text wrap again.
    findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly)
        ->setVerticalScrollBarPolicy(height < wanted ? Qt::ScrollBarAsNeeded
                                                     : Qt::ScrollBarAlwaysOff);
}

void Controls::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The popup's position depends on its size, so a new size needs a new position. Moving does
    // not resize, so this cannot loop.
    if (isVisible()) {
        place();
    }
}

void Controls::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Goes through `close()` and not a plain `hide()`, so a click on the icon right after
        // Escape opens the panel again.
        close();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace kestrola
