// The commands of the visualisation popups (POPUP_OSZI, POPUP_MIXMASTER), the
// single-colour commands of the colour setup, the project font and the video
// window's size commands. They change a program-wide setting or the record of the
// current analysis window and ask the owners of the windows to show it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/frame/Frame.h"

struct AnalyzerSlotSettings;

// What these commands need of the analysis windows (subsystem 22), the project
// windows (subsystem 10), the colour setup (subsystem 12) and the video window
// (subsystem 26). Every member may be empty: the command then does that step not.
struct VisualisationHooks {
    // The record of the window the popup belongs to, or null (the commands do nothing).
    std::function<AnalyzerSlotSettings*()> currentSettings;
    std::function<int()> getKind;
    std::function<void(int kind)> setKind;
    // An older window that takes only its own five kinds is active: the other kind
    // commands are disabled then.
    std::function<bool()> olderWindowActive;
    // Applies the current record; 1 after changes that need the peak state reset.
    std::function<void(int resetPeaks)> apply;
    std::function<void()> resetVisualisations;
    std::function<void()> openNewVisualisation;
    std::function<bool()> canOpenNewVisualisation;  // "Open new Visualization" enabled
    std::function<void(int source)> setSource;
    std::function<int()> getSource;
    std::function<int()> visualisedChannel;    // of the play project
    std::function<bool()> fftOptionsDialog;     // true on OK
};
VisualisationHooks& GetVisualisationHooks();

// Redraws asked by the colour and font commands.
struct ColourCommandHooks {
    std::function<void()> updateAllProjectWindows;
    // Every open virtual project (transparentOnly: only those drawn transparent).
    std::function<void(bool transparentOnly)> drawVirtualProjects;
    std::function<void()> drawAllProjects;        // virtual and wave projects
    std::function<void()> refreshCurves;          // the rubber bands of the virtual projects
    std::function<void()> updateTimeDisplays;
    // The open analysis windows take the analysis colours in force and are redrawn.
    std::function<void()> updateAnalysisWindows;
    // The colour setup dialog; true when it applied changes (command id it chose, or 0).
    std::function<bool(bool* option, int* chosenCommand)> colourSetup;
    // The video window: its frame size and window (0 / null when there is none).
    std::function<bool(int32_t* width, int32_t* height)> videoFrameSize;
    std::function<plat::win::HWND()> videoWindow;
};
ColourCommandHooks& GetColourCommandHooks();

// Stored peak decay from a shown time (ms for 10 dB) and back.
int32_t PeakDecayFromShown(double shown);
double ShownFromPeakDecay(int32_t stored);

// The visualisation popup's commands (kind, settings, colours, setup files); true when claimed.
bool VisualisationCommand(unsigned id, int code, plat::win::CmdUI* ui);
// The analysis menu's popup context ends (its dynamic commands are no longer its own).
void EndAnalysisMenuContext();
// The colour, font and video size commands; true when claimed.
bool ColourCommand(unsigned id, int code, plat::win::CmdUI* ui);

// Loads a ".vis" setup into the current record (the kind switched first when it differs).
bool LoadVisualisationSetup(const std::string& path);
bool SaveVisualisationSetup(const std::string& path);
// Reads a setup file (local path) over the record, its values held to their ranges;
// false with the reason when the file is no setup (not text, too large, no kind).
bool ReadVisualisationSetup(const std::string& local, AnalyzerSlotSettings* into, std::string* reason);

// Gives the objects of every open virtual project whose colours equal the old ones
// (or all, with the flags) the current ForeGround and BackGround; nothing when the old
// colours equal the current ones.
void ReplaceObjectColours(bool allFore, uint32_t oldFore, bool allBack, uint32_t oldBack);

// Installs the redraws the program has today (project windows through the view).
void InstallColourCommandHooks();
