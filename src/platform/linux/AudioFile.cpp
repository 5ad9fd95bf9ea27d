#include "platform/linux/AudioFile.h"

#include <QFile>
#include <QRegularExpression>

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kestrola {

namespace {

// What libsndfile noted while it read a header (of `file`, or of the last file it failed to
// open when null). Some faults show only there: its error codes say neither that a header's
// sample rate is 0 nor that the audio data it announces runs past the end of the file.
QString headerLog(SNDFILE* file) {
    std::array<char, 16384> text{};
    sf_command(file, SFC_GET_LOG_INFO, text.data(), static_cast<int>(text.size()));
    return QString::fromLatin1(text.data());
}

bool logGivesRateZero(const QString& log) {
    static const QRegularExpression line(QStringLiteral(R"(^\s*Sample rate\s*:\s*0\s*$)"),
                                         QRegularExpression::MultilineOption |
                                             QRegularExpression::CaseInsensitiveOption);
    return line.match(log).hasMatch();
}

// Bytes of audio data that the header announces and the file lacks: the data chunk's size
// against what is left of the file, as libsndfile logs it for WAV, AIFF and AU ("data : 32000
// (should be 956)"). The outer RIFF or FORM size is left alone: many writers get it wrong.
std::int64_t missingDataBytes(const QString& log) {
    static const QRegularExpression line(
        QStringLiteral(R"(^\s*(?:data|SSND|Data Size)\s*:\s*(\d+)\s*\(should be (\d+)\))"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(log);
    if (!match.hasMatch()) {
        return 0;
    }
    const qint64 announced = match.captured(1).toLongLong();
    const qint64 present = match.captured(2).toLongLong();
    // A writer that could not seek back (a recorder writing to a pipe) leaves a size near 2 or
    // 4 GiB that stands for "unknown": such a file is as long as it is.
    constexpr qint64 unknownSizeFrom = 0x7ffff000;
    if (announced >= unknownSizeFrom) {
        return 0;
    }
    return std::max<qint64>(0, announced - present);
}

// Bytes of one sample in the file, for the encodings that have a fixed size; 0 for the rest.
int bytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

QString rateZeroMessage(const QString& path) {
    return QStringLiteral("cannot read audio file '%1': its header gives a sample rate of 0 Hz, "
                          "so it cannot be played")
        .arg(path);
}

} // namespace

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
    framesRead_ = 0;
    missingBytes_ = 0;
    bytesPerFrame_ = 0;
    ended_ = false;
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
        // libsndfile takes a rate of 0 for a fault of its own ("SF_INFO struct incomplete").
        if (logGivesRateZero(headerLog(nullptr))) {
            return rateZeroMessage(path);
        }
        QString reason = QString::fromLocal8Bit(sf_strerror(nullptr)).trimmed();
        if (reason.endsWith(QLatin1Char('.'))) {
            reason.chop(1);
        }
        return QStringLiteral("cannot read audio file '%1': %2").arg(path, reason);
    }
    if (info.samplerate == 0) {
        sf_close(file);
        return rateZeroMessage(path);
    }
    if (info.channels <= 0 || info.samplerate < 0) {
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
    missingBytes_ = missingDataBytes(headerLog(file));
    bytesPerFrame_ = bytesPerSample(info.format) * info.channels;
    return std::nullopt;
}

void AudioFile::finishReading() {
    ended_ = true;
    auto* file = static_cast<SNDFILE*>(file_);
    // libsndfile shortens a WAV or AIFF whose data chunk runs past the end of the file to what
    // is there, so the header's own size tells; other formats (FLAC, OGG) keep the frame count
    // of their header and stop reading short of it.
    const bool dataMissing =
        missingBytes_ > 0 && (bytesPerFrame_ == 0 || missingBytes_ >= bytesPerFrame_);
    const bool framesMissing = frames_ > 0 && frames_ < SF_COUNT_MAX && framesRead_ < frames_;
    if (dataMissing || framesMissing) {
        const double seconds = static_cast<double>(framesRead_) / format_.sampleRate;
        error_ = QStringLiteral(
                     "cannot read audio file '%1': the file ends early at %2 s; the rest was not "
                     "read")
                     .arg(path_, QString::number(seconds, 'f', 3));
    } else if (sf_error(file) != SF_ERR_NO_ERROR) {
        error_ = QStringLiteral("cannot read audio file '%1': %2")
                     .arg(path_, QString::fromLocal8Bit(sf_strerror(file)));
    }
}

AudioBufferPtr AudioFile::read(std::int64_t frames) {
    if (!file_ || frames <= 0 || ended_) {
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
    framesRead_ += std::max<sf_count_t>(got, 0);
    // A short read is the end (libsndfile gives whole requests until then), and its error, if
    // any, is cleared by the next call: the end is judged here, once.
    if (got < frames) {
        finishReading();
    }
    if (got <= 0) {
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
