// The one reader of WAVE (RIFF) headers. Every opener of a WAV file (the command
// line, the file input device, wave projects, identification and import) takes the
// layout and the verdict from here, so that one file gets one answer everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plat::os {
class File;
class MmioFile;
}  // namespace plat::os

namespace plat::audio {

// Limits of what a WAV file may describe.
constexpr uint32_t kWavMinRate = 8000, kWavMaxRate = 1000000;
constexpr uint16_t kWavMaxChannels = 32;

enum class WavProblem {
    None,
    NotWave,      // no "RIFF" ... "WAVE" at the start
    NoFormat,     // no "fmt " chunk
    FormatCut,    // the "fmt " chunk is shorter than its 16 PCM bytes or cut by the end of the file
    Unsupported,  // a format tag other than PCM (1) and float (3)
    Channels,     // 0 or more than kWavMaxChannels channels
    Rate,         // a rate outside kWavMinRate..kWavMaxRate
    Bits,         // a sample width the block alignment cannot hold
    BlockAlign,   // a block alignment that is not channels x bytes per value
    NoData,       // no "data" chunk
};

struct WavLayout {
    uint16_t tag = 0;        // 1 PCM, 3 float (the extensible sub-format resolved), else the stored tag
    uint16_t storedTag = 0;  // the tag as stored (0xFFFE for WAVE_FORMAT_EXTENSIBLE)
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
    uint16_t container = 0;    // bytes per value (blockAlign / channels)
    uint16_t validBits = 0;    // extensible only
    uint32_t channelMask = 0;  // extensible only
    uint8_t subFormat[16] = {};
    int64_t fileSize = 0;
    int64_t riffEnd = 0;     // end of the RIFF body as used (never past the file)
    int64_t fmtOffset = 0;   // first byte of the "fmt " data
    uint32_t fmtSize = 0;    // its stored size
    int64_t dataOffset = 0;  // first byte of the "data" data
    uint32_t dataStated = 0; // the stored size of "data" (0 means: to the end of the file)
    int64_t dataBytes = 0;   // whole frames present in the file
    bool cut = false;        // the stated size is larger than the bytes present
    int64_t Frames() const { return blockAlign ? dataBytes / blockAlign : 0; }
    int64_t StatedFrames() const { return blockAlign ? static_cast<int64_t>(dataStated) / blockAlign : 0; }
};

// Reads `n` bytes at `pos`; returns the bytes read (fewer at the end of the file), -1 on error.
using WavReadAt = std::function<int64_t(int64_t pos, void* buf, int64_t n)>;

// The rules: the RIFF size may be 0, 0xFFFFFFFF, odd or past the end (the body then
// runs to the end of the file); chunks are walked at even positions and skipped whole
// (nested lists included); the first "fmt " and the first "data" count; a data size of
// 0 runs to the end of the file, a size past the end is clamped to the whole frames
// present (`cut`); the format must be PCM or float with a consistent block alignment
// within the limits above. Reads at most a few hundred bytes per chunk header.
WavProblem ReadWavLayout(const WavReadAt& readAt, int64_t fileSize, WavLayout* out);
WavProblem ReadWavLayout(plat::os::File& file, WavLayout* out);
WavProblem ReadWavLayout(plat::os::MmioFile* file, WavLayout* out);

// The reason in words ("unsupported format (tag 85)", "no data chunk", ...).
std::string WavProblemText(WavProblem p, const WavLayout& w);
// "cut at N frames (the header states M)" for a cut file, else "".
std::string WavCutText(const WavLayout& w);

}  // namespace plat::audio
