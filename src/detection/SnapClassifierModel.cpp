/*
 * Scores one transient with a small neural network: each feature is shifted and scaled by the
 * weights' own constants, one tanh layer mixes them, and a logistic output squeezes the result
 * into 0 to 1.
 */
#include "detection/SnapClassifierModel.h"

// The evaluation tools build other fits (a take held out, say) beside the committed one.
#ifdef KESTROLA_SNAP_WEIGHTS_HEADER
#include KESTROLA_SNAP_WEIGHTS_HEADER
#else
#include "detection/SnapClassifierWeights.h"
#endif

#include <array>
#include <cmath>

namespace kestrola {

float snapModelScore(const SnapFeatures& features) {
    using namespace snap_weights;
    static_assert(inputCount == SnapFeatures::count, "weights were trained on other features");

    std::array<float, inputCount> x{};
    for (int i = 0; i < inputCount; ++i)
        x[i] = (features.values[i] - inputMean[i]) / inputScale[i];

    float out = outputBias;
    for (int h = 0; h < hiddenCount; ++h) {
        float sum = hiddenBias[h];
        for (int i = 0; i < inputCount; ++i)
            sum += hiddenWeight[h][i] * x[i];
        out += outputWeight[h] * std::tanh(sum);
    }
    const float score = 1.0f / (1.0f + std::exp(-out));
    // A NaN feature passes through tanh and exp, so it is caught here and scores 0.
    return std::isfinite(score) ? score : 0.0f;
}

} // namespace kestrola
