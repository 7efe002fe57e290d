// File identification: the one numbering of file kinds (FileTypeCode) by which every
// opener dispatches a file, the record that identification fills with the audio
// format it found (DetectedFileFormat), and CheckFile with its probes.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// FileTypeCode values. Raw sample-layout codes share the numbering.
enum : int32_t {
    FT_UNKNOWN = 0,
    FT_RAW = 2,
    FT_RAW16_STEREO = 10,
    FT_RAW16_MONO = 11,
    FT_RAW8S_STEREO = 12,
    FT_RAW8S_MONO = 13,
    FT_RAW16BE_STEREO = 14,
    FT_RAW16BE_MONO = 15,
    FT_RAW8U_STEREO = 16,
    FT_RAW8U_MONO = 17,
    FT_RAWFLOAT_STEREO = 18,
    FT_RAWFLOAT_MONO = 19,
    FT_WAVE24_STEREO = 27,
    FT_WAVE24_MONO = 28,
    FT_WAVE20_STEREO = 29,
    FT_WAVE20_MONO = 30,
    FT_OLD_HDP = 32,
    FT_OLD_PLAY = 34,
    FT_OLD_RAP = 37,
    FT_WAVE = 40,
    FT_OLD_VIP = 41,
    FT_OLD_VIP2 = 42,
    FT_AIFF = 43,  // a file for the AIFF importer
    FT_WAVE_MPEG = 44,
    FT_MIDI = 48,
    FT_OLD_VIP3 = 51,
    FT_COMPRESSED = 52,
    FT_WAVE32_STEREO = 53,
    FT_WAVE32_MONO = 54,
    FT_RAW24BE_STEREO = 55,
    FT_RAW24BE_MONO = 56,
    FT_VIP = 100,
    FT_HDP = 101,
    FT_RAP = 102,
    FT_OBJ = 103,
    FT_MEDIA = 104,
    FT_SYNTH = 107,
    FT_MIX = 110,
    FT_TRK = 111,
    FT_EDL = 120,
    FT_SESSION = 121,
    FT_CDIMAGE = 122,
};
using FileTypeCode = int32_t;

// The format that the last identification found (seven 32-bit fields, 28 bytes in
// this order; the old wave-project headers store the same layout).
struct DetectedFileFormat {
    int32_t df_Type;
    int32_t df_Bits;
    int32_t df_Bytes;
    int32_t df_Channels;
    int32_t df_Length;
    int32_t df_Rate;
    uint32_t df_Flags;
};
static_assert(sizeof(DetectedFileFormat) == 28);

// The single record (user-interface thread only; read it before identifying another file).
DetectedFileFormat& GetDetectedFileFormat();
// Decodes the stored 28-byte layout (little-endian).
void DecodeDetectedFileFormat(const uint8_t bytes[28], DetectedFileFormat* df);
void EncodeDetectedFileFormat(const DetectedFileFormat& df, uint8_t bytes[28]);

// Identifies the open file `*handle` named by `path`. The probes may close the
// handle and store a new read-only one, or none, in `*handle`; the caller closes
// what it holds afterwards. With `strict` a file without the "TRUV" magic that the
// early probes did not recognise gives 0.
FileTypeCode CheckFile(MmioHandle* handle, const char* path, int strict);
// The RIFF probe: project forms and WAVE files (see CheckFile).
FileTypeCode CheckRiffFile(MmioHandle handle);
int IsSessionFile(MmioHandle handle, const char* path);
// The MIDI probe from the handle's current position: "MThd", or "RIFF" size "RMID".
int IsMidiFile(MmioHandle handle);
// The CD-image probe: the first 4 bytes are "CDif"; the handle goes back to the start.
int IsCdImageFile(MmioHandle handle);

int32_t GetDetectedLength();
void SetDetectedLength(int32_t length);
void SetDetectedFormat(int32_t type, int32_t length, int32_t rate, int32_t channels);
