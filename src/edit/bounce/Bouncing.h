// The offline mixdown: a project rendered block by block through the same units
// and render engine that play it, written as a WAV file of 8, 16, 24 or 32-bit
// integers or 32-bit floats, optionally at another rate, and opened as a wave
// project; the multichannel variant writes one file per output channel or pair.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"

class AudioExporter;

// bounceOptions bits.
constexpr int32_t BOUNCE_8BIT = 0x1, BOUNCE_24BIT = 0x2, BOUNCE_32BIT = 0x4, BOUNCE_CAPTION_COPY = 0x10,
                  BOUNCE_CAPTION_SAVE = 0x20, BOUNCE_CAPTION_EXPORT = 0x40, BOUNCE_KEEP_RANGE = 0x200,
                  BOUNCE_NO_REDRAW = 0x800, BOUNCE_NO_TARGET_MARK = 0x1000, BOUNCE_NO_UNDO = 0x4000,
                  BOUNCE_TAIL = 0x8000, BOUNCE_QUALITY_32 = 0x10000, BOUNCE_QUALITY_64 = 0x20000,
                  BOUNCE_QUALITY_256 = 0x40000, BOUNCE_QUALITY_1024 = 0x80000, BOUNCE_OVERWRITE_TARGET = 0x100000;

extern int32_t BouncingActive;    // 1 while blocks are rendered
extern int32_t BounceErrorFlag;   // set by any failed step of a bounce
// The least work of a part of a mix rendered in parts side by side, in track frames
// (one track's frame of the mix): below it a copy of the process costs more than the
// part saves.
extern int64_t BounceLeastPartWork;
// How long a part rendered beside the bounce may give no sign of getting on before
// the bounce fails (milliseconds).
extern int64_t BouncePartQuietMs;
// Called in each process rendering a mix in parts after each block it renders,
// `copy` in the copies (tests).
using BouncePartBlockHook = void (*)(int64_t position, bool copy);
void SetBouncePartBlockHook(BouncePartBlockHook hook);

// The converter quality of the option bits (the highest set bit wins; none: 64).
int32_t BounceConverterQuality(int32_t bounceOptions);
// Sets the project path that a bounce result's range "Take1" names (its comment).
void SetBounceSourcePath(MarkerListEntry* range, const std::string& path);
// The end of the last object of a virtual project (objects of the track-kind mask), 0 without any.
int32_t GetObjectsEnd(ProjektInfo* project, int32_t kinds);

// The mix of one project into a WAV file. path: the file to write (empty: the
// project's name with ".WAV" in its folder); on return it holds the name used.
// rangeKind: 0 whole project to the last object plus the tail, 1 marked range,
// 2/3 the same at 44100 Hz. monoMode 0 stereo, 1 left, 2 right, 3 mean, 4 mean on
// both channels. exporter: the caller's exporter that writes the file (it keeps
// it); without one an exporter of exportKind is made for the bounce (WAV, AIFF,
// Ogg Vorbis) and the path takes the kind's extension. The result is the written
// file opened as a wave project, or none (always for kinds that cannot be read back).
ProjektInfo* BouncingIntern(ProjektInfo* project, int fromStart, int splitStereo, int rangeKind, int openResult,
                            int floatOutput, std::string* path, int temporary, AudioExporter* exporter, int exportKind,
                            ProjektInfo* target, int monoMode, int32_t bounceOptions, int32_t sampleRate);

// Ends the local play run of the project's master chains, so that the next render
// starts them afresh (their fill state would otherwise carry into it).
void StopMasterChainsLocally(ProjektInfo* project);

// What a bounce wrote: the file and its frames (tests and the command line read it).
struct BounceReport {
    std::string path;
    int64_t frames = 0;
    int32_t rate = 0, channels = 0, bits = 0;
    int64_t peak = 0;  // 16-bit scale
    std::vector<std::string> files;  // the files of a multichannel bounce
    ProjektInfo* placedIn = nullptr;     // the project that received the result as an object
    PlayListEntry* placedObject = nullptr;
    int32_t parts = 1;  // the parts the mix rendered in side by side
};
const BounceReport& LastBounceReport();

// The multichannel bounce of a project with a surround AUX bus (BouncingIntern
// hands over to it): one file per output channel (perChannel) or pair, named by
// the path's base name and MultichannelSuffixes. 1 when every file was written.
int MultichannelBounce(ProjektInfo* pi, const std::string& path, int perChannel, int32_t bits, bool isFloat,
                       int64_t length, int32_t rate, int32_t options);

// The name suffixes of a multichannel bounce: per-channel files "_00", "_01", ...
// or pair files "_00+01", ... ; speaker abbreviations replace them when the setup
// names the speakers (unit index -> physical device given by `devices`).
std::vector<std::string> MultichannelSuffixes(int32_t units, int perChannel,
                                              const std::vector<std::string>& speakerAbbreviations,
                                              const std::vector<int32_t>& speakerOutputs,
                                              const std::vector<int32_t>& unitDevices);
// The speaker label of an abbreviation ("C" -> "Center", ...), "" when none.
const char* SpeakerLabel(const std::string& abbreviation);
