// The plug-in chain editor (280): the active plug-ins of a chain (the DirectX
// plug-ins a project keeps, before and after the fader, and the VST plug-ins of a
// list) on the left, the installed plug-ins on the right; insert, remove, order,
// bypass, solo, the chain latency, copy and paste, chain presets (".plg"). One
// dialog serves the real-time chains of tracks, the master section and objects
// (modeless), the instrument list of a project, and the destructive editor of the
// offline chain (modal). The host options dialog (331) and the offline processing
// of effect type 38 are here as well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "platform/win/windows/Window.h"
#include "plugins/DxChain.h"
#include "plugins/DxOfflinePipe.h"
#include "plugins/PluginSlots.h"

// Control ids of the chain editor.
constexpr int kCeInstalled = 1009, kCeDxButton = 955, kCeVstButton = 958, kCeInsert = 856, kCeActive = 1007,
              kCeMute = 514, kCeSolo = 513, kCeUp = 857, kCeDown = 117, kCeEdit = 858, kCeRemove = 1008,
              kCeForceLatency = 579, kCeLatency = 3962, kCeMono = 578, kCeBypass = 301, kCeSetup = 517,
              kCePresets = 572, kCeSave = 191, kCeLoad = 190, kCeDelete = 194, kCeCopy = 515, kCePaste = 516,
              kCePlay = 115, kCePreview = 3, kCeCopyBox = 302, kCeCrossfadeBox = 4054;

// What one chain editor edits.
struct ChainEditorSetup {
    ProjektInfo* project = nullptr;
    void** preSlot = nullptr;   // the pre-fader (or only) DirectX chain slot
    void** postSlot = nullptr;  // the post-fader chain slot, or none
    PluginSlotList** list = nullptr;
    int32_t ownerKind = 1;      // 1 track, 2 master, 4 offline, 5 object
    bool instruments = false;   // the instrument list of a project
    bool offline = false;       // the destructive editor of the offline chain
    int automation = 0;         // editors opened from it allow automation
    std::string title;
    SampleInfo* track = nullptr;
};

// One row of the active list.
struct ChainEditorRow {
    enum Kind { PreHeader, Dx, VstHeader, Vst, PostHeader } kind = PreHeader;
    bool post = false;       // the post-fader side
    int32_t position = -1;   // DirectX: node position; VST: raw slot index
    std::string text;
    bool bypassed = false;
};
// The rows the active list shows for a setup.
std::vector<ChainEditorRow> ChainEditorRows(const ChainEditorSetup& s);
// The installed list's lines (VST mode or the DirectX line).
std::vector<std::string> ChainEditorInstalledLines(const ChainEditorSetup& s, bool vst);

// Opens (or brings to the top) the modeless editor of a real-time chain.
void OpenChainEditor(const ChainEditorSetup& s);
// The open editor window of a chain slot (without one: of a list), or null.
plat::win::HWND ChainEditorWindow(void** preSlot, PluginSlotList** list);
// Refills the installed lists of every open editor (after a plug-in joined the list).
void RefreshAllChainEditors();
// The track's chain editor ("Track Plugins...").
void OpenTrackChainEditor(ProjektInfo* pi, SampleInfo* track, const std::string& title, int32_t channel = 0);
// The master section's chain editor ("DirectX / VST Plug-Ins Master").
void OpenMasterChainEditor(ProjektInfo* pi);
// The object's chain editor.
void OpenObjectChainEditor(ProjektInfo* pi, PlayListEntry* o, const std::string& title);
// The instrument editor of a project.
void OpenInstrumentChainEditor(ProjektInfo* pi);

// Chain presets: writes the chain's snapshot to a ".plg" file (false for an empty
// chain or a failed write); loads one into the chain (0 done, 1 not a chain preset,
// 2 ended early: the chain keeps what was read and a message names the file, -1 the
// file cannot be read).
bool SaveChainPreset(FilterGraph* chain, const std::string& path);
int32_t LoadChainPreset(FilterGraph* chain, const std::string& path);

// The host options dialog (331); true on OK.
bool RunDirectEdSetup(plat::win::HWND parent);

// The offline chain and its VST list.
struct OfflinePluginState {
    FilterGraph* chain = nullptr;
    PluginSlotList* list = nullptr;
    PersistGraf* lastConfiguration = nullptr;
    int32_t blockFrames = 0, blockCount = 0;
    int stopAfterProcessing = 0;
    // The looping preview ("Play / Stop"): the range it plays, where it stands, and
    // the block it runs through the plug-ins (made when the preview starts).
    int32_t sourceStart = 0, sourcePosition = 0, sourceEnd = 0;
    int32_t previewBlock = 0;
    int takePositions = 0, previewStarted = 0;
    std::vector<float> work, second;
    // The chain's direct pipe of the whole-range pass and the blocks it delivered in
    // the last pass.
    DxOfflineState pipe;
    int32_t pulledBlocks = 0;
};
// One whole-range pass of the offline chain: [start, end) of the source tracks (a mono
// pair as left and right) through the chain's pipe and the offline VST list, written
// into the target tracks from writeFrom.
struct OfflineDxRender {
    ProjektInfo* project = nullptr;
    SampleInfo* first = nullptr;
    SampleInfo* second = nullptr;
    int32_t start = 0, end = 0;
    SampleInfo* outFirst = nullptr;
    SampleInfo* outSecond = nullptr;
    int64_t writeFrom = 0;
    bool progress = false;
};
// 1 when the pass ran, 0 without an offline chain or range.
int RenderOfflineDxBlock(const OfflineDxRender& render);
OfflinePluginState& GetOfflinePluginState();
// The destructive editor from the offline-effect command: non-zero when OK was
// chosen and the chain holds a plug-in.
int RunOfflineDxDialog(ProjektInfo* pi, ProjektInfo* wave, int32_t start, int32_t end);
// Runs [start, start + length) of `source` through the offline VST list into
// `target` (offline-effect processing of type 38); 1, or 0 without a chain or plug-in.
int ProcessOfflinePlugins(ProjektInfo* target, ProjektInfo* source, void* effect, int32_t type, int32_t start,
                          int32_t length, double factor, int32_t run);
// The play engine's source of playback kind 37: the next device buffer of the
// offline preview, the range read in a loop through the offline VST list.
int PreviewDxBlock(struct AudioOutUnit* unit);
// "Play / Stop" of the destructive editor: starts the looping preview of the
// project's range (a virtual project's first selected object's source), or stops
// the one that plays. 1 when a preview started.
int ToggleOfflinePluginPreview(ProjektInfo* pi, plat::win::HWND window);
// The blocks of a whole-range run of `frames` frames.
int32_t OfflineBlockCount(int64_t frames);
// Releases the offline chain and list (the host stops).
void ReleaseOfflinePlugins();
