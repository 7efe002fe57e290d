// Inside the wave device layer: the backends that list devices and open their
// sinks and sources (ALSA, null, file).
#pragma once

#include <memory>
#include <string>

#include "platform/audio/WaveStream.h"

namespace plat::audio::detail {

class OutputBackend {
public:
    virtual ~OutputBackend() = default;
    virtual uint32_t Count() = 0;
    virtual MMRESULT Caps(uint32_t device, WaveOutCaps* caps) = 0;
    // Whether the device takes the format (MMSYSERR_NOERROR or WAVERR_BADFORMAT).
    virtual MMRESULT Check(uint32_t device, const WaveFormat& format) = 0;
    virtual MMRESULT Open(uint32_t device, const WaveFormat& format, std::unique_ptr<Sink>* sink) = 0;
    // Devices that may be open only once (the layer refuses a second open).
    virtual bool Exclusive() const { return true; }
};

class InputBackend {
public:
    virtual ~InputBackend() = default;
    virtual uint32_t Count() = 0;
    virtual MMRESULT Caps(uint32_t device, WaveInCaps* caps) = 0;
    virtual MMRESULT Check(uint32_t device, const WaveFormat& format) = 0;
    virtual MMRESULT Open(uint32_t device, const WaveFormat& format, std::unique_ptr<Source>* source) = 0;
    virtual bool Exclusive() const { return true; }
};

// The channels, bits and tag a format stands for (extensible formats resolved);
// false for formats no backend plays (bad block alignment, unknown tags).
struct PlainFormat {
    int channels;
    int rate;
    int bits;
    bool isFloat;
};
bool ResolveFormat(const WaveFormat& format, PlainFormat* out);

std::unique_ptr<OutputBackend> MakeNullOutput(int devices, int channels);
// speed: how many times real time a real-time device plays (1 real time).
std::unique_ptr<OutputBackend> MakeFileOutput(const std::string& path, bool realTime, uint32_t speed = 1);
// Why the last opened file output lost what it was given; "" when nothing was lost.
std::string FileOutputFailure();
std::unique_ptr<InputBackend> MakeNullInput(int devices, int channels);
std::unique_ptr<InputBackend> MakeFileInput(const std::string& path, bool realTime);
// pcm empty: "default" and every card; otherwise one device on that PCM.
std::unique_ptr<OutputBackend> MakeAlsaOutput(const std::string& pcm);
std::unique_ptr<InputBackend> MakeAlsaInput(const std::string& pcm);
bool AlsaCardPresent();

}  // namespace plat::audio::detail
