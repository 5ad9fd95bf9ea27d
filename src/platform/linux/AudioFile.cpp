#include "platform/linux/AudioFile.h"

#include <QFile>

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kestrola {

AudioFile::~AudioFile() {
    if (file_) {
        sf_close(static_cast<SNDFILE*>(file_));
    }
}

std::optional<QString> AudioFile::open(const QString& path) {
    return open(QFile::encodeName(path));
}

std::optional<QString> AudioFile::open(const QByteArray& nativePath) {
    if (file_) {
        sf_close(static_cast<SNDFILE*>(file_));
        file_ = nullptr;
    }
    const QString path = QFile::decodeName(nativePath); // for messages only
    path_ = path;
    error_.reset();
    SF_INFO info{};
    SNDFILE* file = sf_open(nativePath.constData(), SFM_READ, &info);
    if (!file) {
        struct stat entry {};
        if (::stat(nativePath.constData(), &entry) != 0) {
            const int error = errno;
            return QStringLiteral("cannot read audio file '%1': %2")
                .arg(path, error == ENOENT ? QStringLiteral("no such file")
                                           : QString::fromLocal8Bit(std::strerror(error)));
        }
        if (S_ISDIR(entry.st_mode)) {
            return QStringLiteral("cannot read audio file '%1': it is a folder").arg(path);
        }
        QString reason = QString::fromLocal8Bit(sf_strerror(nullptr)).trimmed();
        if (reason.endsWith(QLatin1Char('.'))) {
            reason.chop(1);
        }
        return QStringLiteral("cannot read audio file '%1': %2").arg(path, reason);
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        sf_close(file);
        return QStringLiteral("cannot read audio file '%1': it has no audio channels").arg(path);
    }
    // The rate sizes the analysis buffers: a header may say anything, so only rates that a
    // recording can have are taken.
    constexpr int lowestRateHz = 8000;
    constexpr int highestRateHz = 768000;
    if (info.samplerate < lowestRateHz || info.samplerate > highestRateHz) {
        sf_close(file);
        return QStringLiteral("cannot read audio file '%1': its sample rate of %2 Hz is outside "
                              "%3 to %4 Hz")
            .arg(path)
            .arg(info.samplerate)
            .arg(lowestRateHz)
            .arg(highestRateHz);
    }
    // Integer formats come back scaled to -1…1, like a microphone's float samples.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    file_ = file;
    format_ = AudioFormat{static_cast<double>(info.samplerate), info.channels, true, false};
    frames_ = info.frames;
    return std::nullopt;
}

AudioBufferPtr AudioFile::read(std::int64_t frames) {
    if (!file_ || frames <= 0) {
        return nullptr;
    }
    const int channels = format_.channelCount;
    auto buffer = std::make_shared<AudioBuffer>();
    buffer->sampleRate = format_.sampleRate;
    buffer->channelCount = channels;
    // Mono needs no de-interleaving: read straight into the buffer.
    std::vector<float>& target = channels == 1 ? buffer->samples : interleaved_;
    target.resize(static_cast<std::size_t>(frames) * channels);
    const sf_count_t got = sf_readf_float(static_cast<SNDFILE*>(file_), target.data(), frames);
    if (got <= 0) {
        if (sf_error(static_cast<SNDFILE*>(file_)) != SF_ERR_NO_ERROR) {
            error_ =
                QStringLiteral("cannot read audio file '%1': %2")
                    .arg(path_, QString::fromLocal8Bit(sf_strerror(static_cast<SNDFILE*>(file_))));
        }
        return nullptr;
    }
    buffer->frameLength = got;
    buffer->samples.resize(static_cast<std::size_t>(got) * channels);
    if (channels > 1) {
        for (int c = 0; c < channels; ++c) {
            float* out = buffer->channel(c);
            for (sf_count_t i = 0; i < got; ++i) {
                out[i] = interleaved_[static_cast<std::size_t>(i) * channels + c];
            }
        }
    }
    return buffer;
}

} // namespace kestrola
