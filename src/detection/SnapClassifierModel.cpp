#include "detection/SnapClassifierModel.h"

#include "detection/SnapClassifierWeights.h"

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
    return 1.0f / (1.0f + std::exp(-out));
}

} // namespace kestrola
