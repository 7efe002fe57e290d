// Broadcast Wave: the "bext" description kept with the first track of a wave project
// (fixed part, coding history, has-bext flag), read from and written to WAV files and
// project files, copied between projects, the coding-history line, USIDs, the "cont"
// chunk of files split into parts, the chunks kept after the audio data, and the
// logic of the Broadcast Wave Manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"

// Field offsets and sizes of the 602-byte fixed part (EBU Tech 3285 version 1).
constexpr int BEXT_DESCRIPTION = 0, BEXT_DESCRIPTION_LEN = 256;
constexpr int BEXT_ORIGINATOR = 256, BEXT_ORIGINATOR_LEN = 32;
constexpr int BEXT_REFERENCE = 288, BEXT_REFERENCE_LEN = 32;
constexpr int BEXT_DATE = 320, BEXT_DATE_LEN = 10;
constexpr int BEXT_TIME = 330, BEXT_TIME_LEN = 8;
constexpr int BEXT_TIMEREF = 338;
constexpr int BEXT_VERSION = 346;
constexpr int BEXT_UMID = 348, BEXT_UMID_LEN = 64;
constexpr int BEXT_RESERVED = 412;

// The Broadcast Wave data of a track as text fields (a view of the fixed part and the
// coding history).
struct BextInfo {
    std::string Description, Originator, OriginatorReference, OriginationDate, OriginationTime, Umid;
    uint64_t TimeReference = 0;
    uint16_t Version = 0;
    std::string CodingHistory;
};
void DecodeBextFixed(const uint8_t* fixed, BextInfo* info);
// Writes the text fields, time reference and version into the fixed part (reserved kept).
void EncodeBextFixed(const BextInfo& info, uint8_t* fixed);
// The track's data; false when the track has no file record.
bool GetTrackBext(SampleInfo* si, BextInfo* info);

// The defaults and switches of Broadcast Wave (settings of the application).
struct BroadcastSettings {
    std::string BroadcastDescription = "BroadcastDescription";
    std::string BroadcastOriginator = "BroadcastOriginator";
    std::string BroadcastOriginatorReference = "BroadcastOriginatorReference";
    std::string BroadcastUMID = "BroadcastUMID";
    std::string USID_OrgCode;     // section Broadcast: country and organisation, 5 characters
    std::string EquipmentSerial;  // none in this system: the USID serial is "000000000"
    int32_t NoBWFExport = 0;      // section Setup
    int32_t ColumnWidth0 = 200, ColumnWidth1 = 400;
};
BroadcastSettings& GetBroadcastSettings();
constexpr uint32_t FLAGS5_USID = 0x100;

int ReadBwfChunks(ProjektInfo* pi, SampleInfo* si, MmioHandle h);
// The bext body of `size` bytes at the file's position (inside a project file).
int ReadBextFromChunk(ProjektInfo* pi, MmioHandle h, int64_t size);
// True when the file's "bext" yields all 602 bytes of the fixed part.
bool ReadBextFixedPart(MmioHandle h, uint8_t* buffer);
// Parses a bext body held in memory into the track (fixed part, history, flag); false
// for a body shorter than the fixed part.
bool ApplyBextBody(SampleInfo* si, const uint8_t* body, int64_t size);
// Renames the descriptions ("bext") in front of the audio of the open file to "JUNK":
// a file whose description is written anew after its audio keeps one description.
void GiveUpLeadingBext(MmioHandle h);
int WriteBextChunk(ProjektInfo* pi, SampleInfo* si, MmioHandle h, int noExtras, int32_t partIndex);
int WriteBextForProjekt(ProjektInfo* pi, MmioHandle h, int noExtras);
// Appends what the track's "bext" would be written from (its flag, fixed part, coding
// history and time reference) without changing the track: used to tell whether a
// project's description changed since its file was read.
void AppendBextState(ProjektInfo* pi, SampleInfo* si, std::vector<uint8_t>* out);
// The coding-history line of a project ("A=PCM,F=...,W=...,M=...,T=... software\r\n").
std::string BwfCodingHistoryLine(ProjektInfo* pi);
void AddBwfCodingHistory(ProjektInfo* pi);
void CopyBwfInfo(ProjektInfo* from, ProjektInfo* to);
void InitBextForTrack(ProjektInfo* pi, SampleInfo* si);
// Writes characters 5 to 31 of a USID into the OriginatorReference field (17 to 22 only
// with a time).
void ComposeUsid(uint8_t* fixed, const int64_t* cTime);
int ReadTrailingChunks(SampleInfo* si, MmioHandle h);
void CopyTrailingChunks(ProjektInfo* from, ProjektInfo* to);
// Sets the coding history of a track (with its terminating zero); 0 when memory runs out.
int SetCodingHistory(SampleInfo* si, const char* text, int32_t minBytes);
// Frees the virtual project's copy of the fixed part.
void FreeBwfInfo(ProjektInfo* pi);

// The Broadcast Wave Manager's list: row 0 the defaults for new wave projects, then the
// open wave projects with a ".wav" file outside the temporary folder.
struct BroadcastRow {
    ProjektInfo* project;  // none for row 0
    std::string name, folder;
};
std::vector<BroadcastRow> ListBroadcastRows();
// The fields a row shows, and storing edited fields back (the history grows as needed;
// a project row gets the has-bext flag and a raised change counter).
BextInfo LoadBroadcastRow(const BroadcastRow& row);
void StoreBroadcastRow(const BroadcastRow& row, const BextInfo& fields);
