// Standard MIDI files: the per-file state, track reading with running status and
// SysEx capture, meta-event search by type, and the writer.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// One event as callers exchange it: delta ticks, status and up to three data bytes.
// Status 0x00 is the tempo event (data1..data3: microseconds per quarter, big-endian);
// status 0xF0 refers to a SysEx block by the 24-bit id in data1 (low) .. data3 (high).
struct SmfEvent {
    uint32_t delta = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t data3 = 0;
};

struct SmfFile;

// The reader reads at most this many track chunks.
constexpr int32_t SMF_MAX_TRACKS = 128;
// Meta data and SysEx pieces are delivered in parts of at most this many bytes.
constexpr int32_t SMF_PIECE_BYTES = 1024;

// 1 when the open file starts with "MThd", or with "RIFF", 4 length bytes and "RMID".
int IsMidiFile(const std::string& path);

// Opens `path` for reading (mode 'r': returns the number of track chunks found, at
// most SMF_MAX_TRACKS, and the format in *format, 2 read as 1) or writing (mode 'w':
// returns 0; the file is written to a temporary beside it and renamed by SmfClose;
// *format is the starting format). -1 on failure, with the reason naming the file in
// *problem when given.
int32_t SmfOpen(SmfFile** out, const std::string& path, int32_t* format, char mode,
                std::string* problem = nullptr);
// Reading: frees the state. Writing: ends the current track, rewrites the header with
// the final format, track count and division, closes the file and renames it into
// place. 0, or -1 when the file could not be completed (the temporary is removed and
// the reason is in *problem when given).
int32_t SmfClose(SmfFile* smf, std::string* problem = nullptr);
// Resets every track's read state; the current track becomes 0.
void SmfRewind(SmfFile* smf);
// Reads up to `count` events of `track`; meta events (tempo events included) never
// reach the caller, their delta times go to the next event. SysEx bytes go into new
// blocks of `sysex` (without a list the SysEx events still arrive, with no block).
int32_t SmfReadEvents(SmfFile* smf, int32_t track, SmfEvent* events, int32_t count, SysExList* sysex);
// The absolute tick of the next meta event of `type` in `track`, its data in *data
// (a zero byte follows data shorter than SMF_PIECE_BYTES; longer data is cut to that
// many bytes, unterminated) and its length in *length; -1 when there is none left.
int32_t SmfFindMeta(SmfFile* smf, int32_t track, int32_t type, const uint8_t** data, int32_t* length);
int32_t SmfGetDivision(const SmfFile* smf);
// Reading: the first damage found so far (a track whose length passes the end of the
// file, fewer tracks than the header names, a cut or malformed event, which ends its
// track), naming the track and byte position; empty while the file reads as whole.
const std::string& SmfDamage(const SmfFile* smf);
void SmfSetDivision(SmfFile* smf, int32_t division);
// Writing: appends events to `track` (a new track ends the previous one and makes the
// file format 1); SysEx events take their bytes from `sysex`, which stays unchanged
// while the file is written. Returns count.
int32_t SmfWriteEvents(SmfFile* smf, int32_t track, const SmfEvent* events, int32_t count,
                       const SysExList* sysex);
// Writing: one meta event; its length comes from the type (texts: their length). 0 or -1.
int32_t SmfWriteMeta(SmfFile* smf, int32_t track, int32_t type, const uint8_t* data, uint32_t delta);
// Writing with an explicit data length (texts that are not zero-terminated). 0 or -1.
int32_t SmfWriteMetaBytes(SmfFile* smf, int32_t track, int32_t type, const uint8_t* data, int32_t length,
                          uint32_t delta);
// The SysEx block of a list with the given id, or null.
SysExBlock* FindSysExBlock(const SysExList* list, int32_t id);
