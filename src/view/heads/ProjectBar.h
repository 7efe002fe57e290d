// Clicks on the project bar (snapshot buttons, output switches, marker lock,
// locator, grid, the global mute and solo switches, busses), the section buttons,
// and the right-button zones of the track heads with the menus they open.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"

// 1 when a project-bar button took the click (key flag 1: left button, 4: Shift).
int ProjectBarClick(ProjektInfo* pi, int32_t x, int32_t y, int32_t keys);
// The global mute or solo switch: when a track has the state, every track's states
// are kept in mix snapshot slot 5 (mute) or 6 (solo) and cleared (mute with shift:
// every track muted and inactive); when none has it, the kept states come back.
void SwitchAllMuteSolo(ProjektInfo* pi, bool solo, bool shift);
int SectionButtonClick(ProjektInfo* pi, int32_t x, int32_t y);
// The buttons outside the bar: the channel buttons of wave projects, the bus button.
int OtherBarButtonClick(ProjektInfo* pi, int32_t x, int32_t y);

// Right-button zones (track index or -1): zone 1 mute, 2 solo, 4 output.
int32_t TrackHeadMenuZone(ProjektInfo* pi, int32_t x, int32_t y, int32_t* section, int32_t* zone);
int32_t TrackHeadInputZone(ProjektInfo* pi, int32_t x, int32_t y, int32_t* section);
int32_t TrackHeadRightClick(ProjektInfo* pi, int32_t x, int32_t y, bool open);
int32_t TrackHeadPanZone(ProjektInfo* pi, int32_t x, int32_t y);
int32_t TrackNameRightClick(ProjektInfo* pi, int32_t x, int32_t y);
int32_t TrackHeadRightButtonUp(ProjektInfo* pi, int32_t x, int32_t y);
bool InstrumentButtonUp(ProjektInfo* pi, int32_t x, int32_t y);
// 1 when a section's time field lies under the point.
int TimeFieldFromPoint(ProjektInfo* pi, int32_t x, int32_t y, int32_t* group, int32_t* field);
// The effect slot (1-based) of the track under the point, its rectangle, flag 8
// when the slot's menu button was hit; 0 for none.
int32_t FxSlotFromPoint(ProjektInfo* pi, SampleInfo* track, int32_t x, int32_t y, plat::gfx::RECT* rect,
                        int32_t* flags, int32_t section);
// 0..2 vertical bars, 3..5 horizontal bars, -1 none.
int32_t ScrollBarZoneFromPoint(ProjektInfo* pi, int32_t x, int32_t y);

// Busses hidden from the arrangement (the bus button's bit 0).
bool AreBusesHidden(ProjektInfo* pi);
int32_t LastNonBusTrack(ProjektInfo* pi);
void SetBusesHidden(ProjektInfo* pi, bool on);
// The project's marker lock (markers cannot be dragged).
bool AreMarkersLocked(const ProjektInfo* pi);
void ForgetMarkerLock(const ProjektInfo* pi);
