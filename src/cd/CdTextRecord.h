// The CD-TEXT records of a project: the disc record (1544 bytes, pi_CdInfo) and the
// record of each CD track marker (1288 bytes, mle_CdText) with their fixed fields,
// the ID3 genre list, the .cdt text file they are saved in and loaded from, and the
// block of texts handed to the CD-TEXT pack encoder.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "cd/CdTextPacks.h"
#include "engine/Records.h"

// Field offsets and sizes of a record (the CD project file stores them by offset).
enum class CdTextField : uint8_t {
    Title, Performer, SongWriter, Composer, Arranger, Message, Closed, UpcEan, DiscId, SuppGenre
};
constexpr int kCdTextTrackNumberAt = 0, kCdTextGenreAt = 1284, kCdTextId3GenreAt = 1286;
int CdTextFieldOffset(CdTextField f);
int CdTextFieldSize(CdTextField f);

std::string CdTextGet(const uint8_t* record, CdTextField f);
// Copies at most size - 1 bytes of the text and zero-fills the rest of the field.
void CdTextSet(uint8_t* record, CdTextField f, const std::string& text);
uint16_t CdTextU16(const uint8_t* record, int at);
void CdTextSetU16(uint8_t* record, int at, uint16_t v);
uint32_t CdTextTrackNumber(const uint8_t* record);
void CdTextSetTrackNumber(uint8_t* record, uint32_t n);

// The ID3 genre names, positions 0 to 125.
const std::vector<std::string>& Id3GenreNames();

// The project's CD track markers in list order (track n is entry n - 1).
std::vector<MarkerListEntry*> CdTextTrackMarkers(ProjektInfo* pi);
// The project's CD title as text; setting keeps at most 127 characters.
std::string ProjectCdTitle(const ProjektInfo* pi);
void SetProjectCdTitle(ProjektInfo* pi, const std::string& title);
// Creates the missing disc record (zeroed) / marker record; null when memory fails.
uint8_t* EnsureDiscCdText(ProjektInfo* pi);
uint8_t* EnsureTrackCdText(MarkerListEntry* m);

// The .cdt file (an ini text file): section "Track0" for the disc, "Track1".. for the
// CD track markers in list order. Saving creates missing records and writes the whole
// file anew; false when it cannot be written. Loading fills the records (a title only
// where the project or marker has none).
bool SaveCdTextFile(ProjektInfo* pi, const std::string& localPath);
bool LoadCdTextFile(ProjektInfo* pi, const std::string& localPath);

// The texts of one CD-TEXT language block built from the project: the disc title (or
// " "), the disc record's texts, identification and genre, and each CD track's name
// and record. The block points into `pool`, which must outlive it.
CdTextBlock BuildCdTextBlock(ProjektInfo* pi, std::deque<std::string>* pool);
