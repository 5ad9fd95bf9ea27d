/*
 * Parameters of a network with one tanh unit, in which five inputs carry weight and the rest have
 * weight zero.
 */
#pragma once
// Hand-set first model; tools/classifier/train.py replaces this file with trained weights.
namespace kestrola::snap_weights {
constexpr int inputCount = 17;
constexpr int hiddenCount = 1;
constexpr float inputMean[inputCount] = {0,   0,   0, 0, 0, -18, -20, 0, -4,
                                         -15, -10, 0, 0, 0, 0,   0,   0};
constexpr float inputScale[inputCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr float hiddenWeight[hiddenCount][inputCount] = {
    {0, 0, 0, 0, 0, -0.3f, -0.3f, 0, 0.5f, -0.2f, -0.6f, 0, 0, 0, 0, 0, 0}};
constexpr float hiddenBias[hiddenCount] = {0};
constexpr float outputWeight[hiddenCount] = {4};
// With every input at its mean the tanh term is 0, leaving -1.2, a score near 0.23.
constexpr float outputBias = -1.2f;
} // namespace kestrola::snap_weights
