// The 5.1 speakers of a new project and the sound-field law the panner plays them
// by, for tests that compare what a surround project plays with the formula.
#pragma once

#include <cmath>

namespace qortest {

// The speakers' places in the panner field and their card channels
// (L, R, Ls, Rs, C; the LFE plays on card channel 3).
constexpr double kSpeakerX[5] = {220, 780, 360, 640, 500};
constexpr double kSpeakerY[5] = {222, 222, 443, 443, 222};
constexpr int kCardChannel[5] = {0, 1, 4, 5, 2};

// The law with fade curve 68, fade length 40 and fade offset 1: a speaker at distance
// d from the source gets ((R - d) / R)^e, e = 0.73, where R puts the level at 175
// field units at -4.5 x 2^0.5 dB. A mono source sends half of each input side to
// every speaker.
inline double FieldGain(double x, double y, int speaker) {
    const double e = 32 * 0.75 * 0.02 + 0.25;
    const double levelAt175 = -4.5 * std::pow(2.0, 0.5);
    const double R = 175.0 / (1.0 - std::pow(std::pow(10.0, levelAt175 / 20.0), 1.0 / e));
    const double d = std::hypot(x - kSpeakerX[speaker], y - kSpeakerY[speaker]);
    return d < R ? std::pow((R - d) / R, e) : 0.0;
}

}  // namespace qortest
