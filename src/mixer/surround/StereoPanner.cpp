// The stereo panner's values and their texts.
#include "mixer/surround/StereoPanner.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Converts a stereo pan position, width and centre damping between their stored numbers and the
// text or knob values of the panner. Each conversion stands alone and keeps no state. Pan goes
// through the knob's scale of 0 to 200, where 100 is the centre and the distance to the nearer end
// gives the level in dB.
double StereoPanKnobValue(int32_t pan) { return (pan + 32768.0) * 0.0030518043793392844; }

std::string StereoPanText(int32_t pan) {
    const double v = StereoPanKnobValue(pan);
    char text[32];
    if (v < 0.0001) return "-90";
    if (v > 199.9999) return "+90";
    // Above 100 the distance to 200 is measured and the sign turned, so 150 shows +6.02 just as 50
    // shows -6.02.
    if (v >= 100) std::snprintf(text, sizeof text, "+%.2f", -20 * std::log10((200 - v) * 0.01));
    else std::snprintf(text, sizeof text, "%+.2f", 20 * std::log10(v * 0.01));
    return text;
}

int32_t StereoPanFromKnob(int32_t value) {
    // The centre 100 gives -0.5, which the cast cuts to 0; 200 gives 32767.
    return static_cast<int32_t>(std::clamp(value, 0, 200) * 0.005 * 65535 - 32768);
}

int32_t StereoPanFromDb(double u) {
    double v;
    // The negated test also sends a value that is no number to the left end.
    if (!(u > -40)) v = 0;
    else if (u >= 40) v = 200;
    else if (u > 0) v = 200 - 100 * std::pow(10.0, -u / 20);
    else v = 100 * std::pow(10.0, u / 20);
    return static_cast<int32_t>(v * 0.005 * 65535 - 32768);
}

std::string StereoWidthText(float width) {
    const double w = (width + 1.0) * 100.0;
    if (w < 0.0001) return "Mono";
    if (std::fabs(w - 100) < 0.0001) return "Stereo";
    if (w > 199.9999) return "Enhan.";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", w);
    return text;
}

float StereoWidthFromText(const std::string& text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    double percent;
    if (lower == "stereo") percent = 100;
    else if (lower == "mono") percent = 0;
    else if (lower == "enhan.") percent = 200;
    else percent = std::atof(text.c_str());
    const double s = percent * 0.01 - 1;
    // Unreadable text counts as 0 percent and so as mono, while an infinite or undefined number
    // falls back to stereo.
    return static_cast<float>(std::isfinite(s) ? std::clamp(s, -1.0, 1.0) : 0.0);
}

std::string StereoDampingText(int32_t a) {
    a = std::clamp(a, 0, 16384);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 20 * std::log10((32768.0 - a) / 32768.0));
    return text;
}

int32_t StereoDampingFromDb(double d) {
    if (!std::isfinite(d)) d = 0;
    if (d > 0) d = -d;
    // Typing -6.02 gives the full 16384, but exactly -6 gives 16345.
    if (d < -6) return 16384;
    return static_cast<int32_t>(std::clamp(std::trunc((1 - std::pow(10.0, d / 20)) * 32768), 0.0, 16384.0));
}

