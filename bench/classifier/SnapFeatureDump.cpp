// Writes one line per transient the snap classifier measures, for training and inspection:
//   snap_feature_dump FILE…  →  file <tab> peak seconds <tab> features… <tab> score
#include "SoundFile.h"
#include "detection/SnapClassifier.h"

#include <cstdio>

using namespace kestrola;

int main(int argc, char** argv) {
    std::printf("file\tpeak");
    // The names head the value columns, so they must come in the order of SnapFeatures::values.
    for (const char* name : SnapFeatures::names())
        std::printf("\t%s", name);
    std::printf("\tscore\n");

    constexpr std::int64_t bufferFrames = 1024;
    constexpr double trailingSilenceSeconds = 0.3;
    for (int a = 1; a < argc; ++a) {
        const auto file = bench::SoundFile::read(argv[a]);
        // An unreadable file ends the run with status 1; rows of earlier files are already written
        // and later files are not tried.
        if (!file) {
            std::fprintf(stderr, "snap_feature_dump: cannot read %s\n", argv[a]);
            return 1;
        }
        // A new classifier for each file, since formats may differ and nothing heard in one
        // recording may carry into the next.
        SnapClassifier classifier(file->format);
        // The rows come from the event observer below, so the ordinary results are dropped.
        classifier.setHandlers([](const SoundClassifier::Result&) {}, [](const QString&) {});
        classifier.setEventObserver([&](double peak, const SnapFeatures& f, float score) {
            std::printf("%s\t%.4f", argv[a], peak);
            for (float v : f.values)
                std::printf("\t%.3f", v);
            std::printf("\t%.4f\n", score);
        });
        std::int64_t position = 0;
        for (const AudioBufferPtr& b : file->buffers(bufferFrames)) {
            classifier.analyze(*b, position);
            position += b->frameLength;
        }
        // Carries on from the last frame, so a transient at the very end still has 0.3 s of audio
        // after it, 14400 frames at 48 kHz.
        AudioBuffer silence;
        silence.sampleRate = file->format.sampleRate;
        silence.channelCount = file->format.channelCount;
        silence.frameLength =
            static_cast<std::int64_t>(trailingSilenceSeconds * silence.sampleRate);
        silence.samples.assign(silence.frameLength * silence.channelCount, 0.0f);
        classifier.analyze(silence, position);
    }
    return 0;
}
