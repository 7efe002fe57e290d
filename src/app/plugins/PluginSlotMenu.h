// The effect-insert slots of track heads, mixer strips, the master section and the
// object editor: the slots numbered along the owner's effect order (the instrument
// of an instrument track, the DirectX chains kept from project files, the VST
// effects before and after the fader), their names, the four slot operations, and
// the effect-insert popup menu that lists what can go into a slot.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Window.h"

// Slot numbering flags.
constexpr uint32_t kSlotFirstDxOnly = 0x10000, kSlotFirstDxPost = 0x20000, kSlotInstrument = 0x40000,
                   kSlotInsertChildren = 0x80000, kSlotDistDyn = 0x100000, kSlotShortNames = 0x200000;
// Slot operations.
constexpr int32_t kSlotQueryBypass = 1, kSlotToggleBypass = 2, kSlotOpenEditor = 4, kSlotRemove = 8;

// The display name of a slot (0-based); 1 when the slot holds something, else 0 with
// "No Effect" (empty with kSlotShortNames). A null text only tests the slot.
int32_t GetTrackPluginSlotName(ProjektInfo* pi, SampleInfo* track, int32_t slot, char* text, int32_t size,
                               uint32_t flags);
int32_t GetObjectPluginSlotName(ProjektInfo* pi, PlayListEntry* o, int32_t slot, char* text, int32_t size,
                                uint32_t flags);
int32_t GetMasterPluginSlotName(ProjektInfo* pi, int32_t slot, char* text, int32_t size, uint32_t flags);
// Runs an operation on a slot: query 1 when bypassed; toggle and remove 1 when done;
// open 0 for VST plug-ins and instruments, 1 for DirectX plug-ins; 0 for an empty slot.
int32_t TrackPluginSlotCommand(ProjektInfo* pi, SampleInfo* track, int32_t slot, int32_t op, uint32_t flags);
int32_t ObjectPluginSlotCommand(ProjektInfo* pi, PlayListEntry* o, int32_t slot, int32_t op, uint32_t flags);
int32_t MasterPluginSlotCommand(ProjektInfo* pi, int32_t slot, int32_t op);
// Whether a slot's plug-in is bypassed (false for an empty slot).
bool TrackPluginSlotBypassed(ProjektInfo* pi, SampleInfo* track, int32_t slot, uint32_t flags);

// Command ids of the insert menu: "No Effect", then DirectX plug-in i, VST effect j,
// instrument k and synthesizer setup m in one run from kInsertFirst.
constexpr int32_t kInsertNoEffect = 34601, kInsertFirst = 34602, kInsertLast = 35399;
// The effect-insert menu (menu kind: low byte 1 track, 2 master, 5 object; 0x4000 slot
// menu, 0x20000 surround track) at a screen point; commands go to `owner`'s frame.
// Context and slot come from the popup context (PopupKind, PopupParam). Returns the
// number of entries the command range had no room for.
int32_t ShowTrackFxInsertMenu(ProjektInfo* pi, plat::win::HWND owner, int32_t x, int32_t y, uint32_t menuKind);
// The menu that ShowTrackFxInsertMenu would track, built without tracking it (tests,
// the gallery); the caller destroys it. *leftOut: entries without room in the range.
plat::win::HMENU BuildTrackFxInsertMenu(ProjektInfo* pi, uint32_t menuKind, int32_t* leftOut);
// The number of DirectX plug-ins the insert menus list (none on this system).
int32_t CountInsertMenuDxPlugins();
