/*
 * Keeps the script and the handlers behind one mutex, so a test thread can play the device while
 * another thread starts and stops it. start() stores the two handlers, push() and
 * changeConfiguration() call them, and stop() clears them. Whether the input is running is read
 * from the stored buffer handler, not from a separate flag.
 */
#include "platform/fake/FakeAudioInput.h"

namespace kestrola {

FakeAudioInput::FakeAudioInput(AudioFormat format)
    : format_(format) {}

void FakeAudioInput::setFormat(const AudioFormat& format, Cause failure) {
    std::lock_guard lock(mutex_);
    format_ = format;
    formatFailure_ = failure;
}

void FakeAudioInput::setStartFailure(std::optional<QString> message, Cause cause) {
    std::lock_guard lock(mutex_);
    // Without a message there is no failure, so `cause` is dropped and start() succeeds again.
    startFailure_ =
        message ? std::optional<Failure>(Failure{cause, std::move(*message)}) : std::nullopt;
}

AudioFormat FakeAudioInput::format() {
    std::lock_guard lock(mutex_);
    return format_;
}

AudioInput::Cause FakeAudioInput::formatFailure() const {
    std::lock_guard lock(mutex_);
    return formatFailure_;
}

std::optional<AudioInput::Failure> FakeAudioInput::start(BufferHandler onBuffer,
                                                         ChangeHandler onChange) {
    std::lock_guard lock(mutex_);
    ++starts_;
    // A refused start is still counted, and it leaves the handlers of an earlier start in place.
    if (startFailure_) {
        return startFailure_;
    }
    onBuffer_ = std::move(onBuffer);
    onChange_ = std::move(onChange);
    return std::nullopt;
}

void FakeAudioInput::stop() {
    std::lock_guard lock(mutex_);
    ++stops_;
    onBuffer_ = nullptr;
    onChange_ = nullptr;
}

// Handlers run under the lock, so stop() waits for a running one, as a real device does.
bool FakeAudioInput::push(AudioBufferPtr buffer) {
    std::lock_guard lock(mutex_);
    if (!onBuffer_) {
        return false;
    }
    // The mutex is not recursive, so a handler must not call back into this object, not even
    // isRunning().
    onBuffer_(std::move(buffer));
    return true;
}

bool FakeAudioInput::changeConfiguration(Cause cause) {
    std::lock_guard lock(mutex_);
    if (!onChange_) {
        return false;
    }
    onChange_(cause);
    return true;
}

bool FakeAudioInput::isRunning() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(onBuffer_);
}

int FakeAudioInput::startCount() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

int FakeAudioInput::stopCount() const {
    std::lock_guard lock(mutex_);
    return stops_;
}

} // namespace kestrola
