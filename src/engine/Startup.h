// Engine start-up and shut-down: the global record, default folders and settings,
// the first cache pages, display colours, and the services of other subsystems
// that start with the engine.
#pragma once

#include <cstdint>

// 1 on success; 0 when the global record or one of the first two cache pages
// cannot be had.
int InitEngine();
// Frees every cache page (nothing is written back) and the global record.
void ExitEngine();
// A run that never plays through a device (the command-line mixdown) leaves the
// playback thread to the first play start, which starts it; set before InitEngine.
void SetPlaybackThreadOnDemand(bool on);

// The display colours (Windows colour values 0x00BBGGRR).
struct DisplayColours {
    uint32_t ForeGround, BackGround, BackGround2, SelectedObjectColor, SelectedObjectColor2;
    uint32_t HighlightCrossFadeBackGround, Envelopes, DlgBackGround, DlgBackGround2, VIPBackground, VIPBackground2;
    uint32_t VIPBackgroundTransparent, VIPBackgroundCrossFade, Grid, RubberBands, PanoramaRubberBands;
    uint32_t TimeWindowFont, TimeWindowBack, OsciGridColor, OsciWaveColor, OsciBackColor;
    uint32_t OsciPeakColor0, OsciPeakColor1, OsciPeakColor2, Unnamed;
    uint32_t RulerTextColor, OsciRmsColor;  // read from the colour file, not reset
};
DisplayColours& GetDisplayColours();
void SetDefaultColours();

// Services of other subsystems that start with the engine; each may be left empty.
struct EngineStartHooks {
    void (*countAudioDevices)(int32_t* waveIn, int32_t* waveOut) = nullptr;
    void (*initAudioUnits)() = nullptr;       // output and input unit records
    void (*initDiskCache)() = nullptr;        // cache sizes and the cache thread's events
    void (*startPlaybackThread)() = nullptr;
    void (*loadSkinColours)() = nullptr;
    void (*stopEngineThreads)() = nullptr;    // called first by ExitEngine
};
EngineStartHooks& GetEngineStartHooks();

// Looks a program up in the registry stand-in; none of the outside programs exists
// here, so the result is always 0 with an empty path.
int FindInstalledProgram(const char* name, char* path, int size);
