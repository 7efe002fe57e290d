// Positions and lengths as text in every TimeFormat, and such text read back
// into samples; beside them the general number texts (grouped integers, byte
// sizes). Formatters write a terminated text of at most outSize - 1 characters
// (callers' buffers hold 32 to 128); parsers never fail: text that does not
// match gives what its digits give.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/time/TimeFormat.h"

// The smallest buffer the callers hand to the formatters.
constexpr size_t TIME_TEXT_SIZE = 32;

// Flag word of the format-driven functions.
constexpr uint32_t TFF_LENGTH = 0x1;          // bars and beats from 0; no display time offset
constexpr uint32_t TFF_HMS_ONLY = 0x2;        // SMPTE: hours:minutes:seconds; parsing starts at the seconds
constexpr uint32_t TFF_NO_DAY_WRAP = 0x4;     // SMPTE hours not wrapped at 24; parsing never adds a day
constexpr uint32_t TFF_SAMPLE_OFFSET = 0x10;  // FormatSmpteF: samples within the second instead of the frame
constexpr uint32_t TFF_REAL_MS = 0x200;       // milliseconds and metres as real numbers
constexpr uint32_t TFF_PLUS_SIGN = 0x400;     // FormatPositionAs: "+" before positive values

// General number texts.
void FormatSamples(int32_t value, char* out, size_t outSize = TIME_TEXT_SIZE);
void FormatInt64Grouped(int64_t value, char* out, size_t outSize = TIME_TEXT_SIZE);
int64_t ParseInt64(const char* text);
void FormatByteSize(int64_t bytes, char* out, size_t outSize = TIME_TEXT_SIZE);

// Milliseconds (unit: " ms") and, at a given rate, metres (unit 2: " m").
void FormatMilliseconds(const ProjektInfo* project, int32_t samples, char* out, int32_t unit,
                        size_t outSize = TIME_TEXT_SIZE);
void FormatMillisecondsAtRate(int32_t rate, int64_t samples, char* out, int32_t unit,
                              size_t outSize = TIME_TEXT_SIZE);
int64_t ParseMillisecondsAtRate(int32_t rate, const char* text);
int64_t ParseMilliseconds(const ProjektInfo* project, const char* text);

// Bars:beats:ticks. hint is the tempo-marker cache of SamplesToBeats (optional);
// tempoRecord, when given, supplies the tempo and keeps the parse at constant tempo.
void FormatBarsBeats(ProjektInfo* project, int64_t samples, char* out, int32_t zeroBased, int32_t rate,
                     MarkerListEntry** hint, int32_t shortForm, size_t outSize = TIME_TEXT_SIZE);
int64_t ParseBarsBeats(ProjektInfo* project, const char* text, int32_t zeroBased, int32_t rate,
                       const MarkerListEntry* tempoRecord);

// SMPTE-style formats 9 and 12 to 18 (format 0: the project's; rate 0: the default rule).
void FormatSmpte(const ProjektInfo* project, int32_t samples, char* out, uint32_t flags, int32_t format,
                 size_t outSize = TIME_TEXT_SIZE);
void FormatSmpteF(const ProjektInfo* project, double samples, char* out, uint32_t flags, int32_t format,
                  int32_t rate, size_t outSize = TIME_TEXT_SIZE);
int64_t ParseSmpte(const ProjektInfo* project, const char* text, uint32_t flags, int32_t format, int32_t rate);
// At the global SMPTE frame-rate type, frame rate and SyncSMPTEOffset.
void FormatSmpteAtRate(int32_t rate, int32_t samples, char* out, uint32_t flags, size_t outSize = TIME_TEXT_SIZE);
int64_t ParseSmpteAtRate(int32_t rate, const char* text, uint32_t flags);

// CD minutes:seconds:frames and film feet+frames.
void FormatCdMsfAtRate(int32_t rate, int64_t samples, char* out, size_t outSize = TIME_TEXT_SIZE);
void FormatCdMsf(const ProjektInfo* project, int32_t samples, char* out, size_t outSize = TIME_TEXT_SIZE);
int64_t ParseCdMsf(const ProjektInfo* project, const char* text, int32_t rate);
void FormatFeetFrames(const ProjektInfo* project, int64_t samples, char* out, int32_t is35mm, int32_t rate,
                      size_t outSize = TIME_TEXT_SIZE);
int64_t ParseFeetFrames(const ProjektInfo* project, const char* text, int32_t is35mm, int32_t rate);

// Dispatchers: in the project's format, or in a given format, rate and flag word.
void FormatPosition(ProjektInfo* project, int32_t samples, char* out, int32_t zeroBased, int32_t unit,
                    int32_t shortForm, size_t outSize = TIME_TEXT_SIZE);
void FormatPositionAs(int32_t format, ProjektInfo* project, int64_t samples, char* out, uint32_t flags, int32_t unit,
                      int32_t rate, size_t outSize = TIME_TEXT_SIZE);
int32_t ParsePosition(ProjektInfo* project, const char* text, uint32_t flags);
int32_t ParseSignedPosition(ProjektInfo* project, const char* text, uint32_t flags);
// A length as the length displays write it (bars and beats from 0, no display time
// offset), with a leading sign.
int32_t ParseSignedLength(ProjektInfo* project, const char* text);
int64_t ParsePositionAs(int32_t format, ProjektInfo* project, const char* text, uint32_t flags, int32_t rate);
