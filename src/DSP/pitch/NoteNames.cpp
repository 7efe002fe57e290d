// Note names of frequencies.
#include "DSP/pitch/NoteNames.h"

#include <cmath>

// Measures the distance from A in semitones, rounds it to the nearest tone and builds name, octave
// and cents from it.
std::string FormatNoteName(float frequency, float reference, int32_t flags, float* cents) {
    if (frequency <= 0.0f || reference <= 0.0f) return {};
    static const char* const kNames[12] = {" A", "#A", " B", " C", "#C", " D", "#D", " E", " F", "#F", " G", "#G"};
    const double d = 12.0 * std::log2(static_cast<double>(frequency) / reference);
    const double nearest = std::floor(d + 0.5);
    const int n = static_cast<int>((static_cast<int64_t>(nearest) % 12 + 156) % 12);
    float c = 0.0f;
    if ((flags & 1) || cents) {
        c = static_cast<float>(std::floor((d - nearest) * 100.0 + 0.5));
        if (cents) *cents = c;
    }
    // The semitone count starts at A but the octave number changes at C, so A, #A and B take one
    // less: 523.25 Hz gives n = 3 and octave 4.
    const int octave = static_cast<int>(std::floor((d + 0.5) / 12.0)) + (n <= 2 ? 3 : 4);
    std::string text = std::string(kNames[n]) + std::to_string(octave);
    if (flags & 1) text += " " + std::to_string(static_cast<int>(c));
    return text;
}
