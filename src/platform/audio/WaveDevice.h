// Wave-out and wave-in devices in the multimedia style: devices are opened by
// index and format, buffers are prepared and submitted, and every finished
// buffer is handed back through a callback on the device's own driver thread.
// The devices behind the calls come from a backend chosen at run time: ALSA for
// real cards, a null device that consumes (or records silence) in real time on
// its own clock thread, and a file device that writes what it plays to a WAV
// file, with a file source that delivers a WAV file as if it were recorded.
#pragma once

#include <cstdint>
#include <string>

namespace plat::audio {

// Result codes (0 success), in the multimedia numbering.
using MMRESULT = uint32_t;
constexpr MMRESULT MMSYSERR_NOERROR = 0, MMSYSERR_ERROR = 1, MMSYSERR_BADDEVICEID = 2, MMSYSERR_ALLOCATED = 4,
                   MMSYSERR_INVALHANDLE = 5, MMSYSERR_NODRIVER = 6, MMSYSERR_NOMEM = 7, MMSYSERR_NOTSUPPORTED = 8,
                   MMSYSERR_INVALFLAG = 10, MMSYSERR_INVALPARAM = 11, WAVERR_BADFORMAT = 32,
                   WAVERR_STILLPLAYING = 33, WAVERR_UNPREPARED = 34;

// Device handles are 32-bit tokens, never 0 or 1 (1 marks a unit of the
// low-latency driver in the engine).
using HWAVEOUT = uint32_t;
using HWAVEIN = uint32_t;

constexpr uint16_t WAVE_FORMAT_PCM = 1, WAVE_FORMAT_IEEE_FLOAT = 3, WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

struct Guid {
    uint32_t d1;
    uint16_t d2, d3;
    uint8_t d4[8];
};
bool operator==(const Guid& a, const Guid& b);
extern const Guid KSDATAFORMAT_SUBTYPE_PCM;
extern const Guid KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;

// A wave format; the fields after cbSize count only for WAVE_FORMAT_EXTENSIBLE
// (cbSize 22).
struct WaveFormat {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
    uint16_t wValidBitsPerSample;
    uint32_t dwChannelMask;
    Guid SubFormat;
};
// A plain PCM (or, with 32 bits and isFloat, IEEE float) format.
WaveFormat MakePcmFormat(int channels, int rate, int bits, bool isFloat = false);

// Open flags.
constexpr uint32_t WAVE_FORMAT_QUERY = 0x1, WAVE_FORMAT_DIRECT = 0x8, WAVE_FORMAT_DIRECT_QUERY = 0x9,
                   CALLBACK_FUNCTION = 0x30000;

// A buffer header (the application owns header and data).
struct WaveHeader {
    char* lpData;
    uint32_t dwBufferLength;
    uint32_t dwBytesRecorded;
    uintptr_t dwUser;
    uint32_t dwFlags;
    uint32_t dwLoops;
    WaveHeader* lpNext;
    uintptr_t reserved;
};
constexpr uint32_t WHDR_DONE = 0x1, WHDR_PREPARED = 0x2, WHDR_BEGINLOOP = 0x4, WHDR_ENDLOOP = 0x8,
                   WHDR_INQUEUE = 0x10;

// Callback messages.
constexpr uint32_t MM_WOM_OPEN = 955, MM_WOM_CLOSE = 956, MM_WOM_DONE = 957, MM_WIM_OPEN = 958,
                   MM_WIM_CLOSE = 959, MM_WIM_DATA = 960;
// The driver callback: (handle, message, instance, header or 0, 0). It runs on
// the device's driver thread (or, for the buffers that a reset returns, on the
// thread that called the reset) and must not call back into the device except
// for the position.
using WaveCallback = void (*)(uint32_t handle, uint32_t message, uintptr_t instance, uintptr_t param1,
                              uintptr_t param2);

struct MmTime {
    uint32_t wType;
    uint32_t value;  // samples, bytes or milliseconds by wType
};
constexpr uint32_t TIME_MS = 0x1, TIME_SAMPLES = 0x2, TIME_BYTES = 0x4;

struct WaveOutCaps {
    uint16_t wMid;
    uint16_t wPid;
    uint32_t vDriverVersion;
    char szPname[32];
    uint32_t dwFormats;
    uint16_t wChannels;
    uint32_t dwSupport;
};
struct WaveInCaps {
    uint16_t wMid;
    uint16_t wPid;
    uint32_t vDriverVersion;
    char szPname[32];
    uint32_t dwFormats;
    uint16_t wChannels;
};
constexpr uint32_t WAVECAPS_PITCH = 0x1, WAVECAPS_VOLUME = 0x4, WAVECAPS_LRVOLUME = 0x8,
                   WAVECAPS_SAMPLEACCURATE = 0x20;

// Wave out.
uint32_t WaveOutGetNumDevs();
MMRESULT WaveOutGetDevCaps(uint32_t device, WaveOutCaps* caps);
MMRESULT WaveOutOpen(HWAVEOUT* handle, uint32_t device, const WaveFormat* format, WaveCallback callback,
                     uintptr_t instance, uint32_t flags);
MMRESULT WaveOutClose(HWAVEOUT h);
MMRESULT WaveOutPrepareHeader(HWAVEOUT h, WaveHeader* header, uint32_t size);
MMRESULT WaveOutUnprepareHeader(HWAVEOUT h, WaveHeader* header, uint32_t size);
MMRESULT WaveOutWrite(HWAVEOUT h, WaveHeader* header, uint32_t size);
MMRESULT WaveOutPause(HWAVEOUT h);
MMRESULT WaveOutRestart(HWAVEOUT h);
MMRESULT WaveOutReset(HWAVEOUT h);
MMRESULT WaveOutGetPosition(HWAVEOUT h, MmTime* time, uint32_t size);
MMRESULT WaveOutSetPitch(HWAVEOUT h, uint32_t pitch);  // no backend pitches: MMSYSERR_NOTSUPPORTED
// The text of a result code.
std::string WaveGetErrorText(MMRESULT code);

// Wave in.
uint32_t WaveInGetNumDevs();
MMRESULT WaveInGetDevCaps(uint32_t device, WaveInCaps* caps);
MMRESULT WaveInOpen(HWAVEIN* handle, uint32_t device, const WaveFormat* format, WaveCallback callback,
                    uintptr_t instance, uint32_t flags);
MMRESULT WaveInClose(HWAVEIN h);
MMRESULT WaveInPrepareHeader(HWAVEIN h, WaveHeader* header, uint32_t size);
MMRESULT WaveInUnprepareHeader(HWAVEIN h, WaveHeader* header, uint32_t size);
MMRESULT WaveInAddBuffer(HWAVEIN h, WaveHeader* header, uint32_t size);
MMRESULT WaveInStart(HWAVEIN h);
MMRESULT WaveInStop(HWAVEIN h);
MMRESULT WaveInReset(HWAVEIN h);
MMRESULT WaveInGetPosition(HWAVEIN h, MmTime* time, uint32_t size);
// True when the input device waits for buffers instead of running on a clock (the
// file source at full speed): having no buffer queued loses nothing on it.
bool WaveInWaitsForBuffers(HWAVEIN h);

// Backend choice. Output specs:
//   "alsa"               every ALSA card (plughw:N) after the "default" PCM
//   "alsa:<pcm>"         one device on the named ALSA PCM (e.g. "alsa:null")
//   "null[:N[:C]]"       N null devices (default 1) of up to C channels (default 2)
//   "file:<path>"        one device writing a WAV at full speed
//   "file-rt:<path>"     the same in real time
//   "file-xN:<path>"     the same at N times real time (N 1 to 64)
// Input specs: "alsa", "alsa:<pcm>", "null[:N[:C]]" (silence in real time),
// "file:<path>" (the WAV delivered at full speed; at its end the device holds
// its buffers until stopped), "file-rt:<path>" (in real time, then silence).
// Selecting fails (false, nothing changes) for an unknown spec or while a
// device of that direction is open. An empty spec goes back to the default, which
// follows its environment variable again.
bool SelectOutputBackend(const std::string& spec);
bool SelectInputBackend(const std::string& spec);
std::string OutputBackendSpec();
std::string InputBackendSpec();
// The default choice: the environment variables QOR_AUDIO (output) and
// QOR_AUDIO_IN (input) when set and valid; otherwise ALSA when a sound card
// exists, else the null device. Done once, on the first device call, unless a
// backend was selected before.
void SelectDefaultBackends();
// Whether ALSA sees at least one sound card.
bool SoundCardPresent();

}  // namespace plat::audio
