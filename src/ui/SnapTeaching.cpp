/*
 * Walks the user through teaching a snap: record snaps, record the room, fit a profile, then try
 * it. `step_` says which stage is on, and `render` derives the widgets' texts and visibility from
 * it. While recording, the `check_` timer polls the capture, and the slow searching and fitting
 * run on worker threads that report back to the main thread. `generation_` goes up on a retake or
 * a forget, so results begun before it are dropped. Ordinary listening is paused during recording,
 * and its earlier state is put back when the window is hidden.
 */
#include "ui/SnapTeaching.h"

#include "app/Controller.h"
#include "detection/NegativeBank.h"
#include "detection/SnapProfile.h"
#include "ui/PanelStyle.h"
#include "ui/ScreenFit.h"
#include "ui/Symbols.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrola {

namespace {

constexpr int dotSize = 18;
constexpr int dotSpacing = 10;

// The stretch of audio the problem check looks at each time: long enough to hold a whole sound.
constexpr double checkedSeconds = 1.0;

// Runs `work` on a thread of its own and `then` with its result on the main thread, unless
// `owner` is gone by then.
template <typename Work, typename Then> void offMainThread(QObject* owner, Work work, Then then) {
    const QPointer<QObject> guard(owner);
    auto* worker = QThread::create([guard, work = std::move(work), then = std::move(then)] {
        auto result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, then, result = std::move(result)]() mutable {
                if (guard) {
                    then(std::move(result));
                }
            },
            Qt::QueuedConnection);
    });
    // The thread object has no parent and frees itself once it has finished.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// One snap to give: hollow until heard, then filled with the accent colour.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(dotSize, dotSize);
    }
    void setOn(bool on) {
        if (on_ != on) {
            on_ = on;
            update();
        }
    }
    bool on() const { return on_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Leaves a 15 px circle in the 18 px widget, so the 1.5 px outline, half of which lies
        // outside the circle, is not clipped.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        if (on_) {
            p.setPen(Qt::NoPen);
            p.setBrush(palette().color(QPalette::Highlight));
        } else {
            p.setPen(QPen(panelstyle::secondary(palette()), 1.5));
            p.setBrush(Qt::NoBrush);
        }
        p.drawEllipse(box);
    }

private:
    bool on_ = false;
};

QString heardText(int count) {
    return count == 1 ? QStringLiteral("Heard 1 snap")
                      : QStringLiteral("Heard %1 snaps").arg(count);
}

} // namespace

// The widgets must be built before the first `render`, and before `profileChanged` is connected,
// because `render` uses them without checking. The timer is only set up here; `record` starts it.
SnapTeaching::SnapTeaching(Controller& controller, Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , controller_(controller)
    , hooks_(std::move(hooks)) {
    if (!hooks_.done) {
        hooks_.done = [this] { close(); };
    }
    setAccessibleName(QStringLiteral("Teach Kestrola your snap"));
    build();
    check_.setInterval(checkInterval);
    connect(&check_, &QTimer::timeout, this, [this] {
        if (step_ == Step::snaps) {
            checkSnaps();
        } else if (step_ == Step::room) {
            checkRoom();
        }
    });
    connect(&controller_, &Controller::profileChanged, this, &SnapTeaching::render);
    render();
}

// The controller is held by reference and must outlive this widget, as a trial still set is taken
// back here.
SnapTeaching::~SnapTeaching() {
    endTry();
}

void SnapTeaching::build() {
    content_ = screenfit::scrollingContent(this);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(spacing);

    auto* heading = new QLabel(QStringLiteral("Teach Kestrola your snap"), this);
    heading->setFont(windowstyle::title(font()));
    stack->addLayout(windowstyle::symbolText(Symbol::waveform, heading, this, 8));

    stepText_ = windowstyle::wrappingLabel(QString(), this);
    stack->addWidget(stepText_);

    dotsRow_ = new QWidget(this);
    QHBoxLayout* dots = windowstyle::row(dotSpacing);
    for (int i = 0; i < wantedSnaps; ++i) {
        auto* dot = new Dot(dotsRow_);
        dots->addWidget(dot);
        dots_.push_back(dot);
    }
    dots->addStretch(1);
    dotsRow_->setLayout(dots);
    dotsRow_->setAccessibleName(QStringLiteral("Snaps heard"));
    stack->addWidget(dotsRow_);

    roomBar_ = new QProgressBar(this);
    roomBar_->setRange(0, 100);
    roomBar_->setTextVisible(false);
    roomBar_->setAccessibleName(QStringLiteral("Room recording"));
    stack->addWidget(roomBar_);

    tryText_ = new QLabel(this);
    tryText_->setFont(panelstyle::headline(font()));
    stack->addWidget(tryText_);

    problem_ = windowstyle::wrappingLabel(QString(), this);
    problem_->setFont(windowstyle::callout(font()));
    stack->addWidget(problem_);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    stack->addWidget(line);

    QHBoxLayout* buttons = windowstyle::row(8);
    forget_ = new QPushButton(QStringLiteral("Forget my snap"), this);
    buttons->addWidget(forget_);
    buttons->addStretch(1);
    retake_ = new QPushButton(QStringLiteral("Retake"), this);
    skip_ = new QPushButton(QStringLiteral("Skip"), this);
    done_ = new QPushButton(this);
    for (QPushButton* button : {retake_, skip_, done_}) {
        buttons->addWidget(button);
    }
    for (QPushButton* button : {forget_, retake_, skip_, done_}) {
        button->setAutoDefault(false);
    }
    done_->setDefault(true);
    stack->addLayout(buttons);

    connect(forget_, &QPushButton::clicked, this, &SnapTeaching::forget);
    connect(retake_, &QPushButton::clicked, this, &SnapTeaching::retake);
    connect(skip_, &QPushButton::clicked, this, &SnapTeaching::skipRoom);
    connect(done_, &QPushButton::clicked, this, [this] { hooks_.done(); });
    applyColours();
}

int SnapTeaching::filledDots() const {
    // The cast holds because `build` puts nothing but `Dot` objects into `dots_`.
    return static_cast<int>(std::count_if(
        dots_.begin(), dots_.end(), [](QWidget* dot) { return static_cast<Dot*>(dot)->on(); }));
}

// Can be called at any time on the main thread once the widgets exist, and is called again after
// each change of state. It changes neither the step nor the recording, so a `profileChanged`
// arriving in the middle of a step only refreshes the view.
void SnapTeaching::render() {
    switch (step_) {
    case Step::snaps:
        stepText_->setText(QStringLiteral("Snap about ten times, a second apart, the way you "
                                          "will snap to use Kestrola. A dot fills for each "
                                          "snap it hears."));
        break;
    case Step::room:
        stepText_->setText(QStringLiteral("Now fifteen seconds of your room as it usually is: "
                                          "typing, talking, a cup put down. Please don't snap. "
                                          "You can skip this."));
        break;
    case Step::fitting:
        stepText_->setText(QStringLiteral("Learning your snap…"));
        break;
    case Step::trying:
        stepText_->setText(QStringLiteral("Kestrola knows your snap now. Try it: snap twice. "
                                          "Nothing runs while you try."));
        break;
    case Step::failed:
        break; // the text says what went wrong
    case Step::forgotten:
        stepText_->setText(QStringLiteral("Kestrola forgot your snap and listens with its "
                                          "general model again."));
        break;
    }
    // More snaps than there are dots may be heard; the cap keeps the spoken count from passing the
    // total.
    const int heard = std::min(snapsHeard(), wantedSnaps);
    for (int i = 0; i < wantedSnaps; ++i) {
        static_cast<Dot*>(dots_[static_cast<std::size_t>(i)])->setOn(i < heard);
    }
    dotsRow_->setAccessibleDescription(QStringLiteral("%1 of %2").arg(heard).arg(wantedSnaps));
    dotsRow_->setVisible(step_ == Step::snaps || step_ == Step::room);
    roomBar_->setVisible(step_ == Step::room);
    tryText_->setVisible(step_ == Step::trying);
    tryText_->setText(tried_ ? heardText(*tried_) : QStringLiteral("Listening…"));
    // Whoever sets or clears the problem text has to call `render` afterwards, or the label keeps
    // its old visibility.
    problem_->setVisible(!problem_->text().isEmpty());
    forget_->setVisible(controller_.hasProfile() && step_ != Step::fitting);
    retake_->setVisible(step_ != Step::fitting && step_ != Step::snaps);
    retake_->setText(step_ == Step::forgotten ? QStringLiteral("Teach again")
                                              : QStringLiteral("Retake"));
    skip_->setVisible(step_ == Step::room);
    done_->setText(step_ == Step::trying ? QStringLiteral("Done") : QStringLiteral("Close"));
    // Done after the texts above are set, so that a button renamed for this step is also announced
    // by its new name.
    for (QPushButton* button : {forget_, retake_, skip_, done_}) {
        button->setAccessibleName(button->text());
    }
    // Comes last because the height depends on which widgets are visible and how far their texts
    // wrap.
    fitHeight();
}

void SnapTeaching::fitHeight() {
    // At the fixed width, or less on a screen too small for it (the content scrolls).
    screenfit::fixSize(this, {fixedWidth, screenfit::contentHeight(content_, fixedWidth)});
}

void SnapTeaching::applyColours() {
    // Starts from the application's palette, not from the labels' own, which already carry the
    // colours set here the time before.
    const QPalette base = QApplication::palette();
    panelstyle::makeSecondary(stepText_, base);
    windowstyle::setTextColour(problem_, windowstyle::warning(base));
    windowstyle::makeDestructive(forget_);
    windowstyle::makeProminent(done_);
}

void SnapTeaching::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette change of the whole application reaches a top-level window as its own palette
    // change.
    if (event->type() == QEvent::ApplicationPaletteChange ||
        (event->type() == QEvent::PaletteChange && !testAttribute(Qt::WA_SetPalette))) {
        applyColours();
    }
}

void SnapTeaching::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimising, and
    // must not start a recording. A capture that already exists also keeps a second one from
    // starting.
    if (!event->spontaneous() && !capture_ && step_ == Step::snaps) {
        record(Step::snaps);
    }
}

void SnapTeaching::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising arrives as a spontaneous hide, and recording goes on through it. Only a hide by
    // the program, closing included, ends the session.
    if (event->spontaneous()) {
        return;
    }
    stopRecording();
    endTry();
    // Back to how listening was before teaching.
    if (listeningSaved_) {
        listeningSaved_ = false;
        if (wasListening_ && !controller_.listening()) {
            controller_.startListener();
        } else if (!wasListening_ && controller_.listening()) {
            controller_.pause(QStringLiteral("Listening paused"));
        }
    }
}

// --- recording --------------------------------------------------------------------------------

void SnapTeaching::record(Step step) {
    stopRecording();
    endTry();
    // Saved once per session: by the second recording or a retake, listening has been paused or
    // switched on by teaching itself, and saving that would lose the user's own setting.
    if (!listeningSaved_) {
        wasListening_ = controller_.listening();
        listeningSaved_ = true;
    }
    if (controller_.listening()) {
        controller_.pause(QStringLiteral("Listening paused while Kestrola learns your snap"));
    }
    step_ = step;
    problem_->clear();
    roomBar_->setValue(0);
    checkedUpTo_ = 0;
    capture_ = std::make_unique<TeachingCapture>(controller_.newMicrophone());
    connect(capture_.get(), &TeachingCapture::interrupted, this, &SnapTeaching::fail);
    // A returned text means the capture did not start. The step then becomes failed and the timer
    // stays off.
    if (const std::optional<QString> problem = capture_->start()) {
        fail(*problem);
        return;
    }
    check_.start();
    render();
}

// Stops the capture but keeps the object, because `finishSnaps` and `checkRoom` read its audio
// after stopping. Calling it with nothing recording is harmless.
void SnapTeaching::stopRecording() {
    check_.stop();
    if (capture_) {
        capture_->stop();
    }
}

void SnapTeaching::checkSnaps() {
    // One search runs at a time, so a search slower than the timer's interval does not pile up
    // threads. Once enough snaps are in, the final search in `finishSnaps` takes over.
    if (checking_ || finishing_ || !capture_) {
        return;
    }
    teaching::Audio audio = capture_->audio();
    const auto recent = static_cast<std::size_t>(checkedSeconds * audio.sampleRate);
    // Index of the first sample of the last second: with 144000 samples at 48000 per second it is
    // 96000. A recording shorter than a second is taken from 0, which also keeps the unsigned
    // subtraction from wrapping.
    const std::size_t from = audio.mono.size() > recent ? audio.mono.size() - recent : 0;
    if (const hearing::Problem problem = hearing::check(audio, from, snapsHeard());
        problem != hearing::Problem::none) {
        problem_->setText(hearing::text(problem));
        render();
    }
    checking_ = true;
    // The search covers the whole recording so far, not just the last second, so its peaks replace
    // the earlier list instead of being added to it.
    offMainThread(
        this, [audio = std::move(audio)] { return teaching::findSnaps(audio); },
        [this, generation = generation_](std::vector<double> peaks) {
            checking_ = false;
            // A retake during the search changes `generation_`, and a failure changes `step_`;
            // either way these peaks belong to a recording that is over.
            if (generation == generation_ && step_ == Step::snaps) {
                snapsFound(std::move(peaks));
            }
        });
}

void SnapTeaching::snapsFound(std::vector<double> peaks) {
    if (peaks.size() > peaks_.size()) {
        problem_->clear(); // a snap came through: what was wrong is no longer
    }
    peaks_ = std::move(peaks);
    render();
    if (snapsHeard() >= wantedSnaps && !finishing_) {
        finishing_ = true;
        // Recording goes on for `lastSnapTail` so that the last snap is not cut off. `finishing_`
        // keeps this from being scheduled twice, and the generation and step are tested again
        // because either can change during the wait.
        QTimer::singleShot(lastSnapTail, this, [this, generation = generation_] {
            if (generation == generation_ && step_ == Step::snaps) {
                finishSnaps();
            }
        });
    }
}

void SnapTeaching::finishSnaps() {
    finishing_ = false;
    stopRecording();
    snaps_ = capture_->audio();
    // Searched once more over the final audio, since the last result may predate the end of the
    // recording. `peaks_` and `snaps_` go to the fit together and must describe the same audio.
    peaks_ = teaching::findSnaps(snaps_);
    // Tested on the final search, which may find a different number from the one that ended the
    // recording.
    if (snapsHeard() < fewestSnaps) {
        fail(QStringLiteral("Only %1 snaps were heard. Retake them, about ten, a second apart.")
                 .arg(snapsHeard()));
        return;
    }
    record(Step::room);
}

void SnapTeaching::checkRoom() {
    const double seconds = capture_ ? capture_->seconds() : 0;
    // With 15 seconds wanted, 7.5 recorded seconds give 50. The cap holds the bar at 100 when a
    // tick comes after the full time.
    roomBar_->setValue(static_cast<int>(std::min(1.0, seconds / roomSeconds) * 100));
    if (seconds >= roomSeconds) {
        stopRecording();
        // Copied before `fit`, which destroys the capture.
        room_ = capture_->audio();
        fit();
    }
}

void SnapTeaching::skipRoom() {
    if (step_ != Step::room) {
        return;
    }
    stopRecording();
    // A partly recorded room is not used: with `room_` empty, the fit gets an empty list of rooms.
    room_.reset();
    fit();
}

// --- fitting and trying -----------------------------------------------------------------------

void SnapTeaching::fit() {
    capture_.reset();
    step_ = Step::fitting;
    problem_->clear();
    render();
    struct Result {
        std::optional<SnapProfile> profile;
        QString problem;
    };
    std::vector<teaching::Audio> rooms;
    if (room_) {
        rooms.push_back(*room_);
    }
    // Teaching takes a second or two of work: off the main thread, so the window keeps drawing.
    offMainThread(
        this,
        [snaps = snaps_, peaks = peaks_, rooms = std::move(rooms)] {
            Result result;
            // Without an installed bank the fit still runs, with an empty one.
            const NegativeBank bank = NegativeBank::loadInstalled(nullptr).value_or(NegativeBank{});
            result.profile = teaching::fit({snaps}, {peaks}, rooms, bank);
            return result;
        },
        [this, generation = generation_](Result result) {
            if (generation == generation_ && step_ == Step::fitting) {
                fitted(std::move(result.profile), result.problem);
            }
        });
}

void SnapTeaching::fitted(std::optional<SnapProfile> profile, QString problem) {
    // What was recorded has served its purpose.
    snaps_ = {};
    room_.reset();
    if (!profile) {
        fail(problem.isEmpty() ? QStringLiteral("Kestrola could not learn from these snaps. "
                                                "Retake them, about ten, a second apart.")
                               : problem);
        return;
    }
    // A returned text is the reason the profile could not be adopted; it is shown and no trial
    // begins.
    if (const std::optional<QString> unsaved = controller_.adoptProfile(std::move(*profile))) {
        fail(*unsaved);
        return;
    }
    // A window already hidden gets no further hide event, which is what would end the trial and
    // restore listening, so none is started for it.
    if (isVisible()) {
        startTry();
    }
}

// Has the controller report snap counts to this window until `endTry`. The trial is set before the
// listener is started, so it is in place for the first snap heard. Each report replaces the count
// shown.
void SnapTeaching::startTry() {
    step_ = Step::trying;
    tried_.reset();
    trying_ = true;
    const QPointer<SnapTeaching> self(this);
    controller_.setTrial([self](int count) {
        if (self) {
            self->tried_ = count;
            self->render();
        }
    });
    if (!controller_.listening()) {
        controller_.startListener();
    }
    // Still not listening after the attempt, so the controller's status is shown as the reason.
    if (!controller_.listening()) {
        problem_->setText(controller_.status());
    }
    render();
}

// `trying_` records that this window set the trial, so the calls made from many paths clear it at
// most once and leave the controller alone otherwise.
void SnapTeaching::endTry() {
    if (trying_) {
        trying_ = false;
        controller_.setTrial({});
    }
}

void SnapTeaching::retake() {
    // Raised first, so that a search, a fit or a delayed finish still pending from the old attempt
    // finds a different number and is ignored. One begun at 3 comes back to find 4.
    ++generation_;
    stopRecording();
    endTry();
    peaks_.clear();
    room_.reset();
    snaps_ = {};
    tried_.reset();
    // The delayed finish that would have cleared this is now stale and returns without doing so;
    // left set, it would keep `checkSnaps` from ever searching the new recording.
    finishing_ = false;
    checking_ = false;
    record(Step::snaps);
}

void SnapTeaching::forget() {
    // A fit still under way must not bring back a profile the user has just asked to forget.
    ++generation_;
    stopRecording();
    endTry();
    capture_.reset();
    peaks_.clear();
    tried_.reset();
    if (const std::optional<QString> problem = controller_.forgetProfile()) {
        problem_->setText(*problem);
    } else {
        problem_->clear();
    }
    step_ = Step::forgotten;
    render();
}

// Ends the attempt from any step, with the message in place of the instructions; `render` leaves
// that text alone in the failed step. Changing `step_` is enough to discard pending results,
// because their callbacks test it, and Retake becomes visible as the way on.
void SnapTeaching::fail(const QString& message) {
    stopRecording();
    endTry();
    step_ = Step::failed;
    problem_->clear();
    stepText_->setText(message);
    render();
}

} // namespace kestrola
