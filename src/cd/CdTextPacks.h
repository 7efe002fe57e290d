// CD-TEXT as the lead-in carries it: 18-byte packs (type, track, sequence, block and
// character position, 12 data bytes, CRC-16) of up to eight language blocks, with the
// size information packs; and the CD-TEXT genre table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One language block: the requested pack types (bit d for type 0x80 + d; 0x8000, the
// size information, is required), the track span, codes and the texts (entry 0 the
// disc, n track n; null is an empty text).
struct CdTextBlock {
    uint32_t packTypes = 0x8000;
    uint8_t firstTrack = 1, lastTrack = 0, language = 9, characterCode = 0, copyFlags = 0;
    std::array<const char*, 100> titles{}, performers{}, songwriters{}, composers{}, arrangers{}, messages{},
        closed{}, upcIsrc{};
    const char* discId = nullptr;
    const char* genreText = nullptr;
    uint16_t genreCode = 0;
};

using CdTextPack = std::array<uint8_t, 18>;
constexpr size_t kCdTextMaxPacks = 3640;

// 0 on success, 22 for bad input (more than eight blocks, a block without the size
// information), 28 for too much text; on an error the packs made so far stay.
int EncodeCdTextPacks(const std::vector<CdTextBlock>& blocks, std::vector<CdTextPack>* packs);
// Builds the 256-entry CRC table of the polynomial (entry i: the CRC of the byte i)
// once; later calls find it built. The encoder calls it before each conversion.
void InitCdTextCrcTable();
// The CRC-16 (polynomial 0x1021, start 0) of a pack's first 16 bytes, not inverted.
uint16_t CdTextCrc(const uint8_t* bytes, size_t n);
// Index 0..28: the genre's code and name; false for any other index.
bool GetCdTextGenre(int index, uint16_t* code, std::string* name);
