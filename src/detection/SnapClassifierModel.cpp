#include "detection/SnapClassifierModel.h"

#include "detection/SnapClassifierWeights.h"

#include <array>
#include <cmath>

namespace kestrola {

namespace {

using namespace snap_weights;

// Squared Mahalanobis distance of the sound's own measures (attack, decay, spectrum, flatness,
// crest; standardised) from the snaps the model was fitted on. The whitening matrix is lower
// triangular.
float distanceFromSnaps(const std::array<float, inputCount>& x) {
    std::array<float, gateCount> d{};
    for (int i = 0; i < gateCount; ++i)
        d[i] = x[gateFeature[i]] - snapMean[i];
    float sum = 0;
    for (int i = 0; i < gateCount; ++i) {
        float w = 0;
        for (int j = 0; j <= i; ++j)
            w += snapWhitening[i][j] * d[j];
        sum += w * w;
    }
    return sum;
}

} // namespace

float snapModelScore(const SnapFeatures& features) {
    static_assert(inputCount == SnapFeatures::count, "weights were trained on other features");

    std::array<float, inputCount> x{};
    for (int i = 0; i < inputCount; ++i)
        x[i] = (features.values[i] - inputMean[i]) / inputScale[i];
    if (!(distanceFromSnaps(x) <= snapDistanceLimit))
        return 0.0f; // unlike any snap it was fitted on (or not a number)

    float out = outputBias;
    for (int h = 0; h < hiddenCount; ++h) {
        float sum = hiddenBias[h];
        for (int i = 0; i < inputCount; ++i)
            sum += hiddenWeight[h][i] * x[i];
        out += outputWeight[h] * std::tanh(sum);
    }
    return 1.0f / (1.0f + std::exp(-out));
}

} // namespace kestrola
