// Synthesizer libraries as projects: a library file opened like an audio file becomes
// a synthesizer project (a wave project whose one track has the synthesizer kind bit,
// two interleaved channels for two-channel libraries) that keeps the library loaded;
// objects made from it render through the library block by block.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

struct SynthLibrary;
struct SynthInstance;

// Identification (file type 107) and opening; installed into the audio-file hooks.
int ProbeSynthesizerFile(const char* path);
ProjektInfo* CreateSynthesizerProject(const char* path);
// The library and the instance record of a synthesizer project; none for others.
SynthLibrary* SynthesizerLibraryOf(const ProjektInfo* pi);
SynthInstance* SynthesizerInstanceOf(const ProjektInfo* pi);
// The render engine's synthesizer source: frames (of the source's channels) at a
// position, 16-bit or float.
// An object with its own instance record renders through it; one without (a source
// played on its own, an object read from a project file) through the project's.
int32_t RenderSynthSource(ProjektInfo* pi, PlayListEntry* object, SampleInfo* source, void* buffer, int32_t frames,
                          int64_t position, int32_t isFloat);
// A synthesizer source inside an object of the arrangement: its library draws it into
// the device context over the display rectangle (left, top, right, bottom). 1 when a
// library drew it.
int32_t DrawSynthSource(ProjektInfo* source, void* dc, const int32_t rect[4]);
// An object made on a synthesizer track gets its own instance record (code 1), and the
// library learns its file name (code 3). Without a record (code 1 failed) it is silent.
void CreateSynthObjectInstrument(ProjektInfo* vip, PlayListEntry* object);
// An object read from a project file gets its own instance record as a new object
// does (code 1, then its file name with code 3); the state its "synt" chunk holds reaches the record through LoadSynthObjectState.
void OpenLoadedSynthObjectInstrument(PlayListEntry* object);
// A "synt" chunk of an object: its bytes go to the object's library (code 5), which
// reads its state from them. Without a record of the object the chunk is skipped (1);
// otherwise the library's result.
int32_t LoadSynthObjectState(PlayListEntry* object, double projectTempo, const uint8_t* bytes, int32_t size);
// Object copies share the record (one more user); the release of an object lowers the
// user count and frees the record with its last user.
void ShareSynthObjectInstrument(PlayListEntry* copy, PlayListEntry* source);
// A copy that plays a synthesizer project's first track gets its own record made from
// the source's (CopySynthesizerInstance); any other copy gets none.
void CopySynthObjectInstrument(PlayListEntry* copy, PlayListEntry* source);
void ReleaseSynthObjectInstrument(PlayListEntry* object);
// The object's own record (none for other objects).
SynthInstance* SynthObjectInstrument(const PlayListEntry* object);
// The project goes: its instance record and library go with it.
void ReleaseSynthesizerProject(ProjektInfo* pi);
// Installs identification, opening, rendering and release (the object creation hook
// of the editing layer is installed by the program's start-up).
void InstallSynthesizerHosting();
