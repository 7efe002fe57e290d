// The TOC of a disc checked into the recorder's session record and written: the
// audio sections of its files (probed) or of the render, the session record the
// recorder kit takes, the Red Book adjustments it answers with applied to the TOC,
// and the disc written section by section with silence in the gaps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cd/TocText.h"

class CdRecorder;

// One audio section of the disc: bytes [address, address + length) of the programme.
struct CdAudioSection {
    std::string path;          // the file (empty for the render)
    uint64_t address = 0;      // disc bytes
    uint64_t length = 0;       // bytes
    uint64_t fileOffset = 0;   // file offset of the section's first byte
    bool msbFirst = false;     // 16-bit samples stored big-endian
    bool skip = false;         // inside a silent pause: not written
    bool onTheFly = false;     // from the render
};

// Probe results of an audio file a TOC names (a WAVE or AIFF header, else raw data).
struct CdAudioFileInfo {
    uint64_t dataLength = 0, dataOffset = 0;
    bool bigEndian = false, hasHeader = false;
};
// 0 success, 22 not this format, 13 corrupt, 6 not 16-bit 44.1 kHz stereo, 5 read error.
int ProbeWaveHeader(const std::vector<uint8_t>& head, uint64_t fileSize,
                    const std::function<bool(uint64_t, uint8_t*, size_t)>& read, CdAudioFileInfo* info);
int ProbeAiffHeader(const std::vector<uint8_t>& head, uint64_t fileSize,
                    const std::function<bool(uint64_t, uint8_t*, size_t)>& read, CdAudioFileInfo* info);
// Zeroes length, offset and flags.
void ClearCdAudioFileInfo(CdAudioFileInfo* info);
// Probes a file: WAVE, else AIFF, else raw. False after the message (8680, 8682, 8684, 3024).
bool ProbeCdAudioFile(const std::string& path, CdAudioFileInfo* info);
// The same probe without a message box: 0 on success, else the id of the message
// that tells why (3022 the file cannot be opened, 3024, 8680, 8682, 8684).
int ProbeCdAudioFileQuietly(const std::string& path, CdAudioFileInfo* info);

// The sections of a TOC's FILE lines (the render's FILE line when onTheFly). False
// after the probe's message.
bool BuildCdSections(const CdDataList& toc, bool onTheFly, std::vector<CdAudioSection>* sections);

// What the check and the writer report and ask.
struct CdBurnUi {
    std::function<void(const std::string&)> status;            // the progress text
    std::function<bool(int titleId, int textId, const std::vector<std::string>& args)> confirm;  // OK / Cancel
    std::function<void(int titleId, int textId, const std::vector<std::string>& args)> show;
    std::function<void(uint64_t done, uint64_t total)> progress;
};

// Feeds the writer when burning on the fly: fills `bytes` of the programme (a null
// buffer skips them); returns the bytes given, 0 when the render failed.
using CdRenderSource = std::function<uint32_t(uint8_t* buffer, uint32_t bytes)>;

class CdDiscWriter {
public:
    CdDiscWriter(CdDataList* toc, std::vector<CdAudioSection>* sections) : toc_(toc), sections_(sections) {}
    bool onTheFly = false;
    bool bonusTracks = false;        // a first pause beyond 225 frames is allowed
    std::vector<uint8_t> cdTextPacks;  // 18-byte packs for the lead-in, or none
    CdRenderSource render;
    // Told of every block written from a file (the bytes as written).
    std::function<void(const uint8_t* data, uint32_t bytes)> advance;
    CdBurnUi ui;

    // Builds the session record, hands it to the recorder and applies the answer.
    // True when accepted; false after the message (the TOC may hold the adjusted layout).
    bool Check(CdRecorder& recorder);
    // Writes the disc; true when it was written and closed.
    bool Write(CdRecorder& recorder, bool simulate);

    const std::vector<uint8_t>& Record() const { return record_; }
    // The session record of the TOC for a recorder of these capabilities (steps before
    // the kit); false with the message id in *message (and its arguments).
    bool BuildRecord(uint32_t capabilities, int* message, std::vector<std::string>* args);

private:
    uint64_t EndBytes() const;
    std::vector<uint32_t> Starts() const;  // pause start of each index, frames
    bool TaoCutFits(size_t i, const std::vector<uint32_t>& starts) const;
    void Shift(uint64_t fromFrame, int64_t deltaFrames);
    bool WriteRange(CdRecorder& r, uint64_t from, uint64_t to, std::vector<uint8_t>& buffer);

    CdDataList* toc_;
    std::vector<CdAudioSection>* sections_;
    std::vector<uint8_t> record_;
    std::vector<bool> silentPause_;
    uint32_t caps_ = 0;
    bool tao_ = false;
};
