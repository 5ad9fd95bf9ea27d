/*
 * Loads a whole recording into memory through libsndfile and cuts it into the planar buffers that
 * the detection code takes. read() keeps the samples interleaved, as the library delivers them,
 * and buffers() copies them out channel by channel, so the buffers own their samples and may
 * outlive the SoundFile.
 */
#pragma once

#include "platform/AudioBuffer.h"

#include <sndfile.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrola::bench {

// A whole recording, de-interleaved, for the evaluation tools.
struct SoundFile {
    AudioFormat format;
    std::int64_t frames = 0;
    std::vector<float> interleaved;

    static std::optional<SoundFile> read(const std::string& path) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file)
            return std::nullopt;
        SoundFile s;
        s.format = {static_cast<double>(info.samplerate), info.channels, true, false};
        s.frames = info.frames;
        s.interleaved.resize(static_cast<std::size_t>(info.frames * info.channels));
        // Replaces the header's count with the frames really read, so buffers() stops there if the
        // file holds fewer.
        s.frames = sf_readf_float(file, s.interleaved.data(), info.frames);
        sf_close(file);
        return s;
    }

    // Buffers of `frameLength` frames (the last may be shorter), in order.
    std::vector<AudioBufferPtr> buffers(std::int64_t frameLength) const {
        std::vector<AudioBufferPtr> out;
        const int channels = format.channelCount;
        // frameLength must be above zero, or the loop would not advance. 2500 frames in steps of
        // 1024 give 1024, 1024 and 452.
        for (std::int64_t first = 0; first < frames; first += frameLength) {
            auto b = std::make_shared<AudioBuffer>();
            b->sampleRate = format.sampleRate;
            b->channelCount = channels;
            b->frameLength = std::min(frameLength, frames - first);
            b->samples.resize(static_cast<std::size_t>(b->frameLength * channels));
            for (std::int64_t i = 0; i < b->frameLength; ++i)
                for (int c = 0; c < channels; ++c)
                    b->samples[c * b->frameLength + i] = interleaved[(first + i) * channels + c];
            out.push_back(std::move(b));
        }
        return out;
    }
};

} // namespace kestrola::bench
