// One-track views of wave projects: a virtual project with one track holding the
// whole wave project as one object, edited non-destructively and written back into
// the wave file when saved; switching between a wave window and its view, marker
// hand-over, and the object work that destructive tools need on a view.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// The wave format block a view reports (the fields of a WAVEFORMATEX).
struct ViewWaveFormat {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
};

// Mixdown options handed to the mixdown service.
constexpr uint32_t MIX_FLOAT = 0x1, MIX_STEREO = 0x2, MIX_8BIT = 0x4, MIX_24BIT = 0x8, MIX_32BIT = 0x10;
// Only the project's current range is rendered (the file starts at its left edge);
// MIX_RANGEMODE is the range renderer's extra mode bit 0x800 (mode 2576 instead of 528).
constexpr uint32_t MIX_RANGE = 0x20, MIX_RANGEMODE = 0x40;

// What the application, the document layer and the mixdown provide; any hook may be
// left empty (the comment says what happens then).
struct OneTrackViewHooks {
    // The sample-rate conversion dialog's temporary "own window" switch. Empty: off.
    int (*conversionSwitch)() = nullptr;
    // The active workspace's flags. Empty: 0.
    uint32_t (*workspaceFlags)() = nullptr;
    // The application's system option word. Empty: 0.
    uint32_t (*systemOptions)() = nullptr;
    // Whether the key that forces the scrub mouse mode is held. Empty: no.
    int (*forceKeyDown)() = nullptr;
    // Window work of the arrangement view; each may be empty.
    void (*resetViews)(ProjektInfo* view) = nullptr;
    void (*refreshCaption)(ProjektInfo* pi) = nullptr;
    void (*redraw)(ProjektInfo* pi) = nullptr;
    void (*lockWindowUpdates)(int lock) = nullptr;
    void (*postMessage)(uint32_t message) = nullptr;
    void (*addRecentFile)(const char* path) = nullptr;
    // The range mixdown (MIX_RANGE) of a virtual project into a new wave file (MIX_*
    // options) through the render engine; the new wave project or none. Empty, and for
    // whole views: the built-in render of the first track's objects (gain, fades,
    // stretch 1) into a PCM or float WAV file.
    ProjektInfo* (*mixdownToFile)(ProjektInfo* vip, const char* path, uint32_t options) = nullptr;
    // Opens a wave file as a hidden wave project. Empty: OpenWaveProjekt.
    ProjektInfo* (*openWaveFile)(const char* path) = nullptr;
    // Saving a virtual project (the project-file save). Empty: SaveProjektFile under
    // the project's folder and name.
    int (*saveVirtualProject)(ProjektInfo* vip) = nullptr;
    // "Save as" of the document layer. Empty: refused (0).
    int (*saveProjectAs)(ProjektInfo* pi) = nullptr;
    // Sets (on 1) or clears (on 0) bits of the application's system option word. Empty: nothing.
    void (*setSystemOptionBits)(uint32_t bits, int on) = nullptr;
    // Free bytes on the drive of a folder, negative when unknown. Empty: the file system's answer.
    int64_t (*freeDiskBytes)(const char* folder) = nullptr;
    // Opens the span [position, position + length) on a track of a virtual project:
    // later objects move right by length. Empty: the objects starting at or after the
    // position move and the project grows by length.
    void (*openSpan)(ProjektInfo* vip, SampleInfo* track, int32_t position, int32_t length) = nullptr;
};
OneTrackViewHooks& GetOneTrackViewHooks();

// The wave-project mouse mode (1 at start; the arrangement view changes it).
extern int32_t WaveMouseMode;
// The four draw-mode definitions of three option words: slots 0 and 1 ordinary
// projects, 2 and 3 views.
int32_t (&DrawModeDefinitions())[4][3];

// Lookups.
ProjektInfo* GetShownWaveProjekt(ProjektInfo* view);
ProjektInfo* FindShowingVirtualProjekt(ProjektInfo* wave);
int GetViewFileName(ProjektInfo* view, std::string* out);
int GetShownWaveFormat(ProjektInfo* view, ViewWaveFormat* format);
int IsProjektReadOnly(ProjektInfo* pi);
int OpenWavesInOwnWindow();
int32_t GetMouseMode(ProjektInfo* pi);
// A full path turned into a flat file name: folder separators "_", colons dropped,
// at most 64 characters of folder.
std::string MakeSubstituteName(const std::string& path);
// The name of effect file number n (0..9) of a wave project: next to its file,
// "<name>_FX<n>.WAV".
std::string GetEffectFileName(ProjektInfo* wave, int n);

// Making, switching and ending views.
ProjektInfo* CreateVirtualProjektFromWave(ProjektInfo* wave, ProjektInfo* existing, int show);
int AskSaveChangedView(ProjektInfo* view, int mustSave);
int SaveViewFile(ProjektInfo* view);
int WriteViewBack(ProjektInfo* view, const char* target, int copyOnly);
void SaveViewMarkers(ProjektInfo* view);
void EndViewForDelete(ProjektInfo* view);
void ReleaseViewFiles(ProjektInfo* view);
void TrimObjectsToSource(ProjektInfo* vip, ProjektInfo* source);
void TrimObjectsToSourceEverywhere(ProjektInfo* source, int flag);
// Registers the two view steps with DeleteProjekt.
void InstallOneTrackViewHooks();

// The mixdown of a view into a new wave file (MIX_* options): range mixdowns through
// the mixdownToFile hook, everything else the built-in render of the first track.
ProjektInfo* MixdownViewToFile(ProjektInfo* vip, const char* path, uint32_t options);
// Set while a view's range is mixed down for a destructive tool.
extern int32_t ViewMixdownActive;

// Switches a wave project into a view (toView 1) or a view back to its wave window
// (toView 0); the project now shown goes to *shownOut; `message` is posted to the main
// window at the end (also after a refused save). 1 when done, 0 when refused.
int ToggleWaveVirtualView(ProjektInfo* pi, int toView, ProjektInfo** shownOut, uint32_t message);
// Whether a wave project's view can give it back to its wave window (its data written
// back in place): not for a source that only a decoding reader gives (compressed
// files, AIFF). RefusedViewReturn says so to the user when it cannot.
bool WaveViewCanReturn(ProjektInfo* wave);
bool RefusedViewReturn(ProjektInfo* wave);

// Editing through views.
// Makes one object of the view's first track cover [from, to] and sets its source's
// range there (flags: bit 0 read-only sources, bit 1 only whole sources, bit 2 sources
// of more than 8 bits, bit 5 saved views need a new wave; bit 3 render mode and object
// mark; bit 4 no split). The outputs get the source's file name, its range and the object.
int PrepareRangeObject(ProjektInfo* view, uint32_t flags, std::string* sourceName, int32_t* sourceStart,
                       int32_t* sourceEnd, PlayListEntry** object, int32_t from, int32_t to);
// Inserts `length` frames of silence at `position` of the view, moving later audio right.
int InsertSilenceInView(ProjektInfo* view, int32_t position, int32_t length, int keepObjects, int copyOption);
void ScaleObjectGainInRange(ProjektInfo* view, int32_t from, int32_t to, double factor);
void SyncViewMarkers(ProjektInfo* wave, ProjektInfo* view, int32_t from, int32_t to);

// Object helpers shared with the complete save: splits an object at a project
// position (the right part is returned, linked after it), deletes an object.
PlayListEntry* SplitObjectAt(SampleInfo* track, PlayListEntry* object, int32_t position);
void DeleteTrackObject(SampleInfo* track, PlayListEntry* object);
