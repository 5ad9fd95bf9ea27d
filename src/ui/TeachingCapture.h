#pragma once

#include "detection/SnapTeacher.h"
#include "platform/AudioInput.h"

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrola {

// Records the default microphone into memory while the user teaches Kestrola their snap: every
// buffer mixed to mono and appended. Nothing is written anywhere; the audio goes when this goes.
class TeachingCapture : public QObject {
    Q_OBJECT
public:
    explicit TeachingCapture(std::shared_ptr<AudioInput> input, QObject* parent = nullptr);
    ~TeachingCapture() override;

    // Empty on success, else a line for the user.
    std::optional<QString> start();
    void stop();

    // Everything heard so far.
    teaching::Audio audio() const;
    double seconds() const;

signals:
    // The microphone went away or changed while recording; recording has stopped.
    void interrupted(const QString& message);

private:
    std::shared_ptr<AudioInput> input_;
    bool running_ = false;
    mutable std::mutex mutex_; // the audio thread appends, the main thread reads
    std::vector<float> mono_;
    double rate_ = 0;
};

// What a stretch of teaching audio says about how the microphone hears the user.
namespace hearing {

enum class Problem { none, quiet, clipping, longSound };

// Looks at the audio from `from` (a sample index) on. `quiet` is judged over all of it and only
// once `seconds` of recording have passed without a snap being found.
Problem check(const teaching::Audio& audio, std::size_t from, int snapsFound);

// The one line the teaching window shows for a problem (empty for none).
QString text(Problem problem);

constexpr double quietPeak = 0.02;    // about −34 dBFS: a snap a metre away reads well above
constexpr float clippedLevel = 0.99f; // a sample at full scale
constexpr double quietAfterSeconds = 3;
// A snap's level falls 12 dB within this; a sound that stays within 12 dB of its peak for longer
// is speech, a knock that rings or a held noise.
constexpr double longestTransientSeconds = 0.15;

} // namespace hearing
} // namespace kestrola
