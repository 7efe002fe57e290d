// The programme handed to the disc writer while burning on the fly: the render of the
// CD range block by block, with the silence before it (negative positions) and after
// it, a copy of what was handed out in an image file (CD.dmp) for the read-back
// compare, and the compare itself of a disc against a reference.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The next rendered block (16-bit little-endian stereo); false when the render failed.
using CdRenderBlockSource = std::function<bool(std::vector<uint8_t>* block)>;

// Prepares the render of `length` stereo frames; with an image path the handed-out
// audio is copied there. False when the image cannot be created.
bool PrepareCdRender(int64_t length, CdRenderBlockSource source, const std::string& imagePath);
bool FinishCdRender();
void ResetCdRenderPosition();
// The position in stereo frames (negative: frames of silence still to come).
int64_t CdRenderPosition();
void SetCdRenderPosition(int64_t frames);
// Fills `bytes` (a null buffer skips them; the first skip after the preparation is
// ignored). Returns bytes, 0 when the render failed.
uint32_t ReadCdRenderData(uint8_t* buffer, uint32_t bytes);
const std::string& CdRenderImagePath();
void ClearCdRenderImagePath();

// The read-back compare: `readDisc` gives sectors of the disc, `readReference` the
// reference bytes in order (rewound by `rewindReference`, null when the reference
// cannot be rewound, i.e. is not a file). A sample differing by more than 16 is a
// difference; at the first difference a file reference is synchronised once on the
// disc's first audible frame. `askContinue` (sector) is asked at the first counted
// difference; false cancels. Returns the difference count; *cancelled tells.
struct CdCompareIo {
    std::function<bool(int32_t lsn, uint32_t sectors, uint8_t* buffer)> readDisc;
    std::function<void(uint8_t* buffer, uint32_t bytes)> readReference;
    std::function<void()> rewindReference;
    std::function<bool(int32_t sector)> askContinue;
    std::function<bool(int32_t sector, int32_t total)> progress;  // false cancels
};
int64_t CompareCdAudio(const CdCompareIo& io, int32_t totalSectors, bool* cancelled);
