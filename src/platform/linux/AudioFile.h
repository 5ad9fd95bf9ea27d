#pragma once

#include "platform/AudioBuffer.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrola {

// A recording read with libsndfile (WAV, FLAC, OGG and the rest it knows), at its own rate and
// channel count, as non-interleaved float buffers.
class AudioFile {
public:
    AudioFile() = default;
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;
    ~AudioFile();

    // Empty on success, else a one-line message naming the file.
    std::optional<QString> open(const QString& path);
    // The same for a name as the file system has it: names that are not valid in the locale's
    // encoding (a file copied from another system) are opened as the bytes they are.
    std::optional<QString> open(const QByteArray& nativePath);

    AudioFormat format() const { return format_; }
    std::int64_t frameCount() const { return frames_; }

    // The next buffer of up to `frames` frames; empty at the end of the file or on a read error
    // (then error() tells).
    AudioBufferPtr read(std::int64_t frames);
    std::optional<QString> error() const { return error_; }

private:
    void* file_ = nullptr; // SNDFILE*, kept out of this header
    QString path_;
    AudioFormat format_;
    std::int64_t frames_ = 0;
    std::vector<float> interleaved_; // reused between reads
    std::optional<QString> error_;
};

} // namespace kestrola
