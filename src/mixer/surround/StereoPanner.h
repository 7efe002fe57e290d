// The stereo panner's values: a track's pan position, stereo width, centre-channel
// damping and channel flags (its mix channel's stereo pan record) as the small
// panner window shows and takes them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "engine/signal/Surround.h"  // HasStereoPanSettings

constexpr int kStereoPannerTemplate = 2188;
enum : int {
    kStereoPanKnob = 1024, kStereoWidthKnob = 1025, kStereoPanEdit = 485, kStereoWidthEdit = 486,
    kStereoDampingEdit = 3986, kStereoDampingAllTracks = 3991, kStereoCopyLeft = 3987, kStereoCopyRight = 3988,
    kStereoInvertLeft = 3989, kStereoInvertRight = 3990
};

// The pan knob's value 0..200 of a pan position -32768..32767.
double StereoPanKnobValue(int32_t pan);
// The pan as shown: "-90" .. "+0.00" .. "+90" (dB of each side's level).
std::string StereoPanText(int32_t pan);
// A typed pan in dB to a pan position (beyond +-40 dB the side's end).
int32_t StereoPanFromDb(double db);
// A knob value 0..200 to a pan position.
int32_t StereoPanFromKnob(int32_t value);
// The width as shown: "Mono", "Stereo", "Enhan." or the percent 0..200.
std::string StereoWidthText(float width);
// A typed width ("Mono", "Stereo", "Enhan." in any case, or percent) to -1..1.
float StereoWidthFromText(const std::string& text);
// The centre damping as shown in dB ("%.2f"); the attenuation limited to 0..16384.
std::string StereoDampingText(int32_t attenuation);
// A typed damping in dB (a positive value counts as negative) to 0..16384.
int32_t StereoDampingFromDb(double db);
