// The CD project file (".TCD", the DDP hand-over): a 2334-byte header with the wave
// file, its audio data, the disc fields and disc CD-TEXT, then one 1443-byte entry per
// CD marker (kind, disc time, ISRC, flags, track number, name, track CD-TEXT).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kCdProjectHeaderBytes = 2334, kCdProjectEntryBytes = 1443;

struct CdProjectEntry {
    uint32_t kind = 0;  // 0 track, 1 index, 2 pause, 3 CD end
    uint16_t minutes = 0, seconds = 0, frames = 0;
    std::string isrc, name;
    bool copyProt = false, preEmphasis = false, copyGen = false;
    uint32_t trackNumber = 0;
    std::vector<uint8_t> cdText;  // 1288 bytes when the marker has CD-TEXT
};

struct CdProjectFile {
    std::string wavePath;
    uint32_t dataOffset = 0, dataBytes = 0;
    uint32_t discTextFirstField = 0;
    std::string title, catalog;
    std::vector<uint8_t> discText;  // 1544 bytes when the project has CD-TEXT
    std::vector<CdProjectEntry> entries;
};

// True when the bytes begin with the magic "CDif".
bool IsCdProjectFile(const std::vector<uint8_t>& bytes);
// Reads a file's bytes; false with the reason when the file is not one, is cut or
// claims more entries than it holds.
bool ReadCdProjectFile(const std::vector<uint8_t>& bytes, CdProjectFile* out, std::string* reason);
std::vector<uint8_t> WriteCdProjectFile(const CdProjectFile& file);
// Milliseconds of an entry's disc time.
double CdProjectEntryMs(const CdProjectEntry& e);
