// The popup menus of the project windows: the popup context that a builder stores
// before a menu is tracked, the menus loaded by name, the lists built from code
// (output devices, busses, record inputs, MIDI devices and instruments, markers,
// MIDI channels) and the handler of the dynamic command block 34600..35399.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/frame/Menu.h"

// Popup context: one set for the whole program, written by the builders just before
// a menu is tracked and read by the command handlers.
extern int32_t PopupKind;
extern int32_t PopupParam;
extern ProjektInfo* PopupProject;
extern int32_t PopupBusIndex;          // -1: the current track's output; 0 or more: that bus
extern int32_t DeviceListForAnalysis;  // 1: the output list was built for the analysis source
extern int32_t PopupDisplay;           // the section in which the locator popup opened
int32_t GetPopupBusIndex();
// Sets the context before a menu of these kinds is tracked.
void SetPopupContext(ProjektInfo* pi, int32_t kind, int32_t param);
// A project that goes stops being the popup context's project (a project releaser).
void ForgetPopupProject(ProjektInfo* pi);
int32_t GetPopupOutputMode();

// Command blocks.
constexpr uint32_t kOutputDeviceFirst = 34000, kOutputDeviceCount = 128;
constexpr uint32_t kRecordInputFirst = 34130, kRecordInputCount = 128;
constexpr uint32_t kMarkerFirst = 34300, kMarkerCount = 100;
constexpr uint32_t kDynamicFirst = 34600, kDynamicCount = 800;
constexpr uint32_t kBusFirst = 35400, kBusCount = 128;
constexpr uint32_t kMidiOutFirst = 35600, kMidiOutCount = 128;
// The MIDI output devices that the track output popup lists and its handler decodes:
// both use this bound, so that an entry always means the same device or instrument.
constexpr int32_t kMaxListedMidiOutputs = 64;
int32_t CountListedMidiOutputs();
// A device list appended to a menu starts a new column at every item whose place in
// the menu (counting from 0) is a non-zero multiple of this.
constexpr int kMenuColumnItems = 40;

// MIDI fields of a track (si_MidiSettings).
constexpr int kMidiInSetting = 0, kMidiOutSetting = 1, kMidiTrackSetting = 2, kMidiChannelSetting = 3,
              kInstrumentSetting = 4;
bool IsMidiTrack(const SampleInfo* track);
// The current track of the project, or null.
SampleInfo* CurrentTrack(ProjektInfo* pi);

// Loads the named menu, removes the hidden items and tracks its first pop-up at the
// client point of the window (screen point when window is null; the cursor when x is
// negative). The chosen command goes to the main frame. Returns after the menu closed:
// 1 when it was shown, 0 without such a menu.
int ShowPopupMenu(const char* name, int32_t x, int32_t y, uint32_t trackFlags, plat::win::HWND window);
// Tracks a built pop-up the same way (the caller keeps the menu).
int TrackBuiltPopup(plat::win::HMENU popup, int32_t x, int32_t y, uint32_t trackFlags, plat::win::HWND window);
// True once for command `id` when the last tracked pop-up posted it (the menu bar and the
// keys post nothing here): a command that acts by the pop-up it came from takes it.
bool TakePopupCommand(uint32_t id);
// The pop-up being tracked by these builders (null when none): tests read it.
plat::win::HMENU CurrentTrackedPopup();

// Appends a menu's items (pop-ups copied) to another.
void AppendMenuItems(plat::win::HMENU target, plat::win::HMENU source);
plat::win::HMENU FindMenuWithCommand(plat::win::HMENU menu, uint32_t id);
// Output options: 0x10 mark the stereo master, 0x20 mono halves (L/R), 8 for the analysis source.
void AppendOutputDeviceItems(plat::win::HMENU menu, uint32_t options);
void AppendBusItems(plat::win::HMENU menu, ProjektInfo* pi, int32_t fromTrack, uint32_t options, int32_t checked);
// The nth submix bus track after `fromTrack` (its index), or -1.
int32_t GetNthBusTrack(ProjektInfo* pi, int32_t fromTrack, int32_t n, uint32_t options);
// Appends items with a column break at every multiple of kMenuColumnItems.
void AppendListItem(plat::win::HMENU menu, uint32_t flags, uint32_t id, const char* text);

// Builders.
// options: 1 no MIDI part, 2 the point is already on the screen, 4 no device list, 0x40 the
// named menu's items appended after the devices (else they lead).
int ShowTrackOutputMenu(uint32_t trackFlags, int32_t x, int32_t y, plat::win::HWND window, int32_t trackIndex,
                        int32_t busIndex, uint32_t options, const char* menuName);
int ShowTrackRecordMenu(ProjektInfo* pi, SampleInfo* track, uint32_t trackFlags, int32_t x, int32_t y,
                        plat::win::HWND window);
int ShowLocatorMenu(ProjektInfo* pi, plat::win::HWND window, int32_t x, int32_t y, int32_t section);
// The arrangement's marker menu for marker, at x, y in the owner's client coordinates
// (the MIDI editor's ruler opens it).
int ShowLocatorPopup(ProjektInfo* pi, plat::win::HWND owner, int32_t x, int32_t y, int32_t marker);
// A named popup menu of the arrangement at x, y in the owner's client coordinates; kind
// holds the menu's tracking flags (2: the right button chooses).
int ShowViewPopup(ProjektInfo* pi, plat::win::HWND owner, int32_t x, int32_t y, const char* name, uint32_t kind);
int ShowMidiChannelMenu(ProjektInfo* pi, uint32_t trackFlags, int32_t x, int32_t y, plat::win::HWND window);
int ShowMidiProgramMenu(ProjektInfo* pi, uint32_t trackFlags, int32_t x, int32_t y, plat::win::HWND window);
int ShowObjectMenu(ProjektInfo* pi, plat::win::HWND window, int32_t x, int32_t y, PlayListEntry* object);
int ShowProjectMenu(ProjektInfo* pi, plat::win::HWND window, int32_t x, int32_t y);
int ShowTrackMenu(ProjektInfo* pi, plat::win::HWND window, int32_t x, int32_t y);
int ShowViewMenu(ProjektInfo* pi, plat::win::HWND window, int32_t x, int32_t y, const char* name);
// Makes the section active and opens its horizontal or vertical zoom menu.
int ShowSectionZoomMenu(ProjektInfo* pi, plat::win::HWND window, int32_t x, int32_t y, int32_t section, bool horizontal);
// The transport's time format popup with the transport skins (kind 10) at the cursor;
// the project's format ticked.
int ShowTimeFormatMenu(ProjektInfo* pi, plat::win::HWND window, int32_t format);
uint32_t TimeFormatCommand(int32_t format);
void AppendInstrumentOutputsMenu(ProjektInfo* pi, plat::win::HMENU menu, bool allOutputs);
// Fills the 34300 block of a locator menu with up to 100 markers (tests build it alone).
void AppendLocatorMarkers(ProjektInfo* pi, plat::win::HMENU menu, uint32_t kindMask);

// Choice handlers of the MIDI popups.
void ApplyMidiChannelChoice(ProjektInfo* pi, int32_t n, SampleInfo* track);
void ApplyMidiProgramChoice(ProjektInfo* pi, int32_t n, SampleInfo* track);
// n 0 no map (asks whether to render the old one first), 1 General MIDI, 2.. the
// project's other maps in list order, beyond them the drum map editor.
void ApplyDrumMapChoice(ProjektInfo* pi, int32_t n, SampleInfo* track);
int ShowDrumMapMenu(ProjektInfo* pi, uint32_t trackFlags, int32_t x, int32_t y, plat::win::HWND window);
// "POPUP_VOLUMEFADER" with the current track's fader assignment ticked.
int ShowVolumeFaderMenu(ProjektInfo* pi, int32_t x, int32_t y, plat::win::HWND window);

// The dynamic block 34600..35399 and the snapshot and marker commands 39710..39740:
// runs (CN_COMMAND) or updates the item. True when the id is one of them.
bool DynamicMenuCommand(ProjektInfo* pi, uint32_t id, int code, plat::win::CmdUI* ui);
// The tempo presets of kind 34 (beats per minute).
int32_t TempoPreset(int32_t n);
