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

    // The next buffer of up to `frames` frames; empty at the end of the file or on a read error.
    // Then error() tells whether reading stopped before the end the header promised (a truncated
    // or damaged file): what was read is still good, the rest is missing. A last frame that is
    // only partly there is no error; it is left out.
    AudioBufferPtr read(std::int64_t frames);
    std::optional<QString> error() const { return error_; }

private:
    void finishReading();

    void* file_ = nullptr; // SNDFILE*, kept out of this header
    QString path_;
    AudioFormat format_;
    std::int64_t frames_ = 0;       // as the header gives it
    std::int64_t framesRead_ = 0;   // so far
    std::int64_t missingBytes_ = 0; // the header's audio data beyond the end of the file
    int bytesPerFrame_ = 0;         // in the file; 0 for a compressed encoding
    bool ended_ = false;
    std::vector<float> interleaved_; // reused between reads
    std::optional<QString> error_;
};

} // namespace kestrola
