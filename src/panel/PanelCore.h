// The control-surface panel library's inner workings: the four controller setups
// with their function tables and options, the dispatch of controller input, the
// output ring to the controllers, the LCD and meter messages and the feedback of the
// program's values. The exported entry points (PanelExports.cpp) take the library's
// one lock before they reach any of this, so the MIDI callback thread, the program's
// user-interface thread and the output timer never meet inside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/ControlPanelApi.h"

namespace qpanel {

constexpr int kSlots = 600;
constexpr int kScalePoints = 200;

struct SysExRecord {
    int32_t length = 0;    // 1-32; 0 none
    int32_t varPos = -1;   // the byte that carries the value; -1 not known yet
    int32_t flags = 0;     // bit 0: the value spans two adjacent bytes
    uint8_t bytes[32] = {};
};

struct ControllerFunction {
    int32_t status = 0, data1 = 0, data2 = 0;     // the learned message; status 0 none
    int32_t status2 = 0, data1b = 0, data2b = 0;  // the second message of a pair
    uint32_t mask1 = 0, mask2 = 0;                 // data 2 bits that must match; also the send words' masks
    uint32_t send1 = 0, send2 = 0;                 // packed messages sent back instead
    int32_t track = 0;                             // index inside a per-track family
    SysExRecord sysex;
    int32_t id = 0;
    const char* key = "";
    const char* label = "";
    int32_t setup = 0;
    uint8_t alt = 0;  // the button-up message is to be received
};

struct ShortKey {
    int32_t status = 0, data1 = 0, value = 0, zero = 0;
};

struct ControllerSetup {
    int32_t number = 1;
    char name[260] = "Peavey PC 1600x";
    ShortKey switchMsg[4];
    ControllerFunction table[kSlots];
};

struct SetupOptions {
    char name[256] = {};
    int32_t midiIn = 0, midiOut = 0;
    int32_t trackOffset = 0, trackCount = 8, midiOutMode = 0;
    uint8_t active = 0, sysexOff = 0;
    float scale1[kScalePoints] = {};
    float scale2[kScalePoints] = {};
    char startupFile[1024] = {};
};

// What the host gave at load (see ControlPanelApi.h); every member may be missing.
struct HostLink {
    PanelHostServices services{};
    bool have = false;
};

class ControllerFeedback {
public:
    void OnHostValue(int32_t id, int32_t value, int32_t kind, int32_t track);
    void SelectModeLed(int32_t modeId);
    void ShowAssignment(int32_t mode);
    void ShowTrackLabel(int32_t id, int32_t track);
    void WriteSacLcd(int32_t display, int32_t row, int32_t column, const std::string& text);
    int32_t groups[5] = {};
    int32_t counter = 0;
};

// The library's hidden form "MIDI Controller Options": made when the library is
// loaded and destroyed when it is unloaded; nothing ever shows it, so its controls are
// only what its handlers keep.
class CCmView {
public:
    // "Motorfader": on sets the flag and switches output to the controllers on; off
    // clears the flag. Either way the program hears the close broadcast again.
    void OnMotorfader(bool checked);
    // "active": toggles the MIDI data display flag.
    void OnActive() { displayActive = !displayActive; }
    // A selection in "MIDI Input Device": the input device of setup A.
    void OnInputSelected(int32_t index);
    // The second "Display MIDI Data" line losing the focus: its text goes to the first.
    void OnDisplayLineKillFocus() { displayLines[0] = displayLines[1]; }
    // "A" to "D": the setup-switch record stored for that setup.
    void OnSetupButton(int32_t n);
    // What painting shows in the name field: the active setup-switch record's name.
    std::string SetupNameShown() const;
    // Destroyed at unload: the two controller feedback objects are released.
    void OnDestroy();
    // The form's window messages (the main frame's procedure passes them on).
    intptr_t OnMessage(void* window, uint32_t msg, uintptr_t w, intptr_t l);
    // The form's size handling: the size its controls are laid out for.
    void OnFormSize(int32_t cx, int32_t cy) {
        layoutWidth = cx;
        layoutHeight = cy;
    }
    bool created = false;
    int32_t layoutWidth = 0, layoutHeight = 0;
    bool displayActive = false;
    std::string displayLines[2];
};

struct OutEntry {
    int32_t setup = 0;
    uint32_t value = 0;
    uint32_t length = 0;  // SysEx bytes held in data
    uint8_t data[1024] = {};
};

// The setup dialog while it is open.
struct DialogState {
    void* window = nullptr;
    InitControlPanelStruct* record = nullptr;
    bool advanced = false;
    bool saved = true;
    bool okFlag = false;
    // Apply or OK waiting to be told to the program once the dialog's step has let go of
    // the library lock (1 Apply, 2 OK).
    int32_t applyPending = 0;
    int32_t procDepth = 0;  // dialog procedure calls in progress on the dialog's thread
    char setupAName[256] = {};
    ShortKey last, second;  // the monitored message and, in 14-bit mode, the one after it
    bool monitorPending = false;
    int32_t selectedId = 0;
    // The ranges of the number fields "in Track:" (its top follows the track count),
    // "Track Number:" and "Track Offset:".
    int32_t inTrackMin = 0, inTrackMax = 31, countMin = 1, countMax = 32, offsetMin = -32, offsetMax = 32;
    SysExRecord candidate;
    int32_t candidateCount = 0;
    ControllerSetup working;  // the working copy of the setup-switch record
};

struct PanelState {
    std::recursive_mutex lock;
    // Who holds the lock through PanelLock and how often (the count is the holder's).
    std::atomic<std::thread::id> lockOwner{};
    int32_t lockDepth = 0;
    // Boundary.
    InitControlPanelStruct record{};
    bool haveRecord = false;
    bool open = false;
    bool timerRunning = false;
    std::vector<HWMessageEntry> queue;  // capacity grows by 32
    size_t queueCount = 0;
    uint32_t queueCapacity = 0;
    bool dialogOpen = false;
    // Library settings.
    int32_t deviceIn = 0, deviceOut = 0;
    ControllerSetup activeRecord;  // the setup-switch record
    int32_t currentSetup = 1;
    // Setups.
    ControllerSetup setups[4];
    SetupOptions options[4];
    bool motorfader = false, legacyProfile = false;
    int32_t peakMeterMode = 0, locatorMode = 0;
    // Dispatch state.
    bool hasPending = false;
    ShortKey pending;
    bool crossfade = false, drop = false, replace = false, click = false, solo = false, scrub = false, zoom = false;
    bool nudge = false, marker = false, meter = false, meterSelection = false;
    int32_t assignMode = 0;
    bool assignKeyHeld = false;
    int32_t faderMoves = 0;
    int32_t model = 0;
    int32_t firstTrack = 1;
    // Output.
    bool midiOutOn = false;
    int32_t ringMode = 1;
    bool lcdMeters = false;
    std::vector<OutEntry> ring = std::vector<OutEntry>(2048);
    uint32_t writeIndex = 0, readIndex = 0, highWater = 0, refused = 0;
    float faderValue[8] = {};
    int64_t faderStamp[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool fadersWaiting = false;
    char cells[8][9] = {};
    int64_t cellStamp[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool cellsWaiting = false, refreshAllCells = false;
    ControllerFeedback modeLeds, feedback;
    HostLink host;
    CCmView view;  // the hidden form, alive from load to unload
    // The main frame: the program's window of the form (never shown; none without the
    // program's window services) and the numbers of the four registered messages.
    void* frame = nullptr;
    uint32_t frameMessages[4] = {};
    // The setup dialog; the edited setup and the 14-bit mode outlive it.
    DialogState dialog;
    // The library's file dialogs: the filter chosen in the last one that ended with OK
    // (each starts with it; 0 at load) and the full path chosen there (emptied when a
    // file dialog opens).
    int32_t fileFilterIndex = 0;
    std::string lastChosenPath;
    int32_t editedSetup = 0;
    bool fourteenBit = false;
};
PanelState& S();

// The library lock as the entry points, the timer and the setup dialog take it. The
// program's modal questions and file choosers run inside a PanelUnlocked: MIDI input
// goes on meanwhile, and the program may close a MIDI input from inside them (closing
// waits for the input's callback, which may be waiting for this lock).
class PanelLock {
public:
    PanelLock();
    ~PanelLock();
    PanelLock(const PanelLock&) = delete;
    PanelLock& operator=(const PanelLock&) = delete;
};
// Lets go of the calling thread's hold of the lock, however deep, and takes it back.
class PanelUnlocked {
public:
    PanelUnlocked();
    ~PanelUnlocked();
    PanelUnlocked(const PanelUnlocked&) = delete;
    PanelUnlocked& operator=(const PanelUnlocked&) = delete;

private:
    int32_t depth_ = 0;
};

// Host services with safe fallbacks.
uint32_t NowMs();
void NotifyHost(uint32_t message, uintptr_t wParam);
std::string ProgramFolder();
std::string ConfigFolder();
int AskHost(const char* text, const char* caption, uint32_t style);

// Function table (matching and lookups).
void BuildFunctionTable(ControllerSetup& s, int32_t setupIndex);
void ClearFunctionTable(ControllerSetup& s);
ControllerFunction* GetFunctionEntry(int32_t id, int32_t track, int32_t setup);
ControllerFunction* GetFunctionEntryIn(ControllerSetup& s, int32_t id, int32_t track);
ControllerFunction* FindFunctionForTrack(int32_t id, int32_t hostTrack);
ShortKey NormalizeLearnedMessage(int32_t status, int32_t data1, int32_t data2);
constexpr intptr_t kNeedsSecond = -1;
// The entry, null for none, or kNeedsSecond cast to a pointer.
ControllerFunction* FindLearnedMessage(ControllerSetup& s, const ShortKey& first, const ShortKey* second);
bool IsNeedsSecond(const ControllerFunction* f);
bool IsPerTrackFamily(int32_t id);
int32_t SetupSwitchTarget(int32_t matched, int32_t current, const ShortKey* switches);
void HandleSetupSwitchMessage(int32_t setup, int32_t value);
void SwitchSetup(int32_t n);
void ReadLibrarySettings();
void WriteLibrarySettings();

// Profiles and text services.
struct MessageBytes {
    int32_t status = 0, data1 = 0, data2 = 0;
};
MessageBytes ParseHexMessage(const char* text);
int32_t MatchSysExPattern(const uint8_t* received, int32_t length, SysExRecord& pattern);
class ProfileText {
public:
    // Keeps the first 131072 bytes of the file; an unreadable file leaves no text.
    bool LoadProfileText(const std::string& path);
    void FreeProfileText();
    // Copies the value (at most size - 1 characters) and gives its length; the default
    // and 0 when the key is missing.
    int ReadProfileString(const char* section, const char* key, const char* def, char* out, int size);
    std::string ReadProfileString(const char* section, const char* key, const char* def);
    bool HasSectionContaining(const char* part) const;
private:
    std::string text_;
    std::vector<std::pair<size_t, size_t>> lines_;  // start and length of each non-empty line
    size_t lastSection_ = 0;                        // a line index
    bool Scan(size_t from, size_t to, const char* section, const char* key, char* out, int size, int* len);
};
void ReadControllerProfile(const std::string& path, int32_t setup);
// The drive and folder of a path (with its trailing separator), and its file name.
std::string FolderOfPath(const std::string& path);
std::string FileNameOfPath(const std::string& path);
// The library's file dialog: always an open-file dialog without the read-only box,
// whose OK reads "Open" in mode 1, "Save" in mode 2 and "OK" otherwise; it starts in
// folder with the name and the filter index given and leaves the chosen full path
// and filter behind on OK.
class CQorFileDialog {
public:
    CQorFileDialog(int32_t mode, const char* title, const char* filter, std::string folder, std::string name,
                   int32_t filterIndex);
    // True when the user chose a file (the library's lock is let go meanwhile).
    bool DoModal();
    int32_t Mode() const { return mode_; }
    const std::string& Path() const { return path_; }
    int32_t FilterIndex() const { return filterIndex_; }

private:
    int32_t mode_;
    std::string title_, filter_, folder_, path_;
    int32_t filterIndex_;
};
// Runs the library's file dialog, mode 1 open, 2 save: starts in *folder (a trailing
// separator removed) with *fileName and the remembered filter; on OK remembers the
// filter and the full path (lastChosenPath) and gives back the folder and the name.
bool RunFileDialog(int32_t mode, const char* title, std::string* folder, std::string* fileName, const char* filter);
// The numbered button and fader keys of old profiles; sets the legacy flag when any
// pair was taken. Returns 1.
int32_t ReadLegacyMidiKeys(const std::string& path, int32_t setup);
std::string ProfileFolder(bool forReading);
void LoadSetupProfiles();
bool SaveSetupAs(int32_t setup, const std::string& chosenPath, std::string* written);
bool SaveSetup(int32_t editedSetup, const std::string& path);
std::string SaveName(const std::string& chosenName, bool* template_);

// Input dispatch.
void HandleShortMessage(uint32_t device, uint32_t message);
void HandleSysEx(uint32_t device, const plat::midi::MidiHeader* h);
void PostControlValue(int32_t id, int32_t value, int32_t kind, int32_t track, uint32_t extra);
uint32_t BuildControllerMessage(int32_t kind, int32_t id, int32_t value, int32_t track, bool useAlternate,
                                bool* hasAlternate);
int32_t MapThroughScaleCurve(float x, const float* xs, const float* ys, int32_t full);
void ResetControllerState();
void RefreshAssignmentLeds();
std::string ChannelLineText(int32_t band, int32_t* ringMode);
void WriteChannelLine(int32_t band);
int32_t AssignmentModeId(int32_t mode);
void AnswerHostConnection(const uint8_t* q, int32_t n);
void HostConnectionResponse(const uint8_t challenge[4], uint8_t out[4]);

// Output to the controllers.
void SendShortToController(uint32_t word, bool queued);
void SendSysExToController(int32_t setup, const uint8_t* bytes, uint32_t length, bool queued);
bool QueueMidiOut(int32_t setup, uint32_t value, const uint8_t* bytes, uint32_t length);
void ServiceMidiOutQueue();
void WriteLcdText(const std::string& text, int32_t row, int32_t position, int32_t model, int32_t clearMode,
                  bool queued);
void ClearLcd();
void SetMeterModes(int32_t model, int32_t flags);
void SendMeterLevel(int32_t level, int32_t channel);
void ShowParameterValue(int32_t id, int32_t value, float v, int32_t hostTrack);
std::string FaderValueText(float v);
std::string ParameterValueText(float v, int32_t value);
void ShowFaderValue(float v, bool changed, int32_t fader);
void SetLcdCellText(int32_t cell, int32_t half, uint32_t chars);
void RequestLcdRefresh();
void SendControllerQuery();
void ResetFaderDisplays();
void SendFeedbackMessage(uint32_t word);

// Boundary helpers.
void QueueHostMessage(uint32_t type, uint32_t value, uint32_t data, uint32_t extra);
void HandleHostHWMessage(const HWMessageEntry& e);
int32_t ApplyInitStruct(InitControlPanelStruct* r);
// The setup dialog (PanelSetupDialog.cpp).
int32_t RunSetupDialog(InitControlPanelStruct* r);
void DescribeMidiMessage(int32_t status, int32_t data1, int32_t data2);
void OnMonitorSecondMessage(int32_t status, int32_t data1, int32_t data2);
// Each short message of the controllers while the dialog is open.
void MonitorMidiMessage(int32_t status, int32_t data1, int32_t data2);
void FlushMonitor();
void OnLearnSysEx(const uint8_t* bytes, int32_t n);
// What unloading does: the library settings written, the close broadcast.
void UnloadLibrary();
// The hidden main frame with its form, made when the program lends its services; the
// registration of the four messages the frame answers.
void CreateMainFrame();
void RegisterFrameMessages();
intptr_t MainFrameProc(void* window, uint32_t msg, uintptr_t w, intptr_t l);
// Frees the library's state; the last thing its unload does.
void FreeState();

}  // namespace qpanel
