// The header probes of the audio files a TOC names as a libFuzzer target: the bytes
// are a file held in memory, read through the probes' read callback (which refuses
// reads past the end); the first byte chooses the file size the probe is told (the
// real one, or a larger one as a cut file on a disk would report).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "cd/DiscSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool claimLarger = data[0] & 1;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    const auto read = [&bytes](uint64_t at, uint8_t* to, size_t n) {
        if (at > bytes.size() || n > bytes.size() - at) return false;
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n), to);
        return true;
    };
    std::vector<uint8_t> head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(12, bytes.size())));
    head.resize(12, 0);
    const uint64_t told = claimLarger ? bytes.size() + 4096 : bytes.size();
    CdAudioFileInfo info;
    if (ProbeWaveHeader(head, told, read, &info) == 0 && !claimLarger && info.dataOffset + info.dataLength > bytes.size())
        __builtin_trap();  // a promise of data the file does not hold
    if (ProbeAiffHeader(head, told, read, &info) == 0 && !claimLarger && info.dataOffset + info.dataLength > bytes.size())
        __builtin_trap();
    return 0;
}
