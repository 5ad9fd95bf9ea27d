#pragma once

#include "ui/TeachingCapture.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kestrola {

class Controller;
class SnapProfile;

// "Teach Kestrola your snap": records about ten of the user's snaps (a dot fills for each one
// heard), then optionally fifteen seconds of their room, fits their profile off the main thread,
// hands it to the controller and offers a quick try that shows the count the listener heard.
//
// Listening is paused while it records: the user snaps ten times, and each would otherwise run
// the single-snap action. The try listens through the controller's own listener with the new
// profile, with gestures going to this window instead of their actions. Listening is left as it
// was found when the window goes. Audio lives only in memory, for as long as the window needs it.
class SnapTeaching : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Closes the window.
        std::function<void()> done;
    };

    enum class Step { snaps, room, fitting, trying, failed, forgotten };

    static constexpr int wantedSnaps = 10;
    static constexpr int fewestSnaps = 6;
    static constexpr double roomSeconds = 15;
    static constexpr int fixedWidth = 440;
    static constexpr int margin = 24;
    static constexpr int spacing = 16;
    static constexpr std::chrono::milliseconds checkInterval{250};
    // After the last snap: its ring and the classifier's look past the peak stay in the take.
    static constexpr std::chrono::milliseconds lastSnapTail{600};

    SnapTeaching(Controller& controller, Hooks hooks, QWidget* parent = nullptr);
    ~SnapTeaching() override;

    Step step() const { return step_; }
    int snapsHeard() const { return static_cast<int>(peaks_.size()); }
    // The gesture the quick try heard last; none before one.
    std::optional<int> tryCount() const { return tried_; }

    // Starts recording snaps again (what "Retake" does).
    void retake();
    // Skips the room recording and fits at once.
    void skipRoom();
    // Deletes the profile and says the general model listens again.
    void forget();

    // For the tests: the parts of the window.
    QLabel* stepText() const { return stepText_; }
    QLabel* problemText() const { return problem_; }
    QLabel* tryText() const { return tryText_; }
    int filledDots() const;
    QPushButton* skipButton() const { return skip_; }
    QPushButton* retakeButton() const { return retake_; }
    QPushButton* forgetButton() const { return forget_; }
    QPushButton* doneButton() const { return done_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* content_ = nullptr; // inside a scroll area, for a screen too small for it
    void build();
    void render();
    void applyColours();
    void fitHeight();
    void record(Step step);
    void stopRecording();
    void checkSnaps();
    void snapsFound(std::vector<double> peaks);
    void finishSnaps();
    void checkRoom();
    void fit();
    void fitted(std::optional<SnapProfile> profile, QString problem);
    void startTry();
    void endTry();
    // Deletes the profile and says the general model listens again.
    void fail(const QString& message);

    Controller& controller_;
    Hooks hooks_;
    Step step_ = Step::snaps;
    std::unique_ptr<TeachingCapture> capture_;
    QTimer check_;
    bool checking_ = false;  // a snap search runs off the main thread
    bool finishing_ = false; // the tenth snap was heard; the tail is being recorded
    std::size_t checkedUpTo_ = 0;
    teaching::Audio snaps_;
    std::vector<double> peaks_;
    std::optional<teaching::Audio> room_;
    std::optional<int> tried_;
    bool wasListening_ = false;
    bool listeningSaved_ = false;
    bool trying_ = false;
    int generation_ = 0; // bumps on retake: late answers of an earlier take are dropped

    QLabel* stepText_ = nullptr;
    QLabel* problem_ = nullptr;
    QLabel* tryText_ = nullptr;
    QWidget* dotsRow_ = nullptr;
    std::vector<QWidget*> dots_;
    QProgressBar* roomBar_ = nullptr;
    QPushButton* forget_ = nullptr;
    QPushButton* retake_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace kestrola
