// The bits of a track's state word (si_TrackFlags) that the heads, the track
// commands and the popup menus switch and read.
#pragma once

#include <cstdint>

constexpr uint32_t TS_MUTE = 0x1, TS_SOLO = 0x4, TS_SILENCED = 0x10, TS_LOCK = 0x40, TS_RECORD = 0x100,
                   TS_HWMONITOR = 0x800, TS_VOLCURVE = 0x4000, TS_LINKED = 0x8000, TS_SURROUND_SWITCH = 0x10000,
                   TS_PANCURVE = 0x40000, TS_ENGINEMUTE = 0x80000, TS_STRIP_HIDDEN = 0x100000,
                   TS_FADER_CC7 = 0x400000, TS_FADER_AUDIO = 0x800000, TS_FADER_VELOCITY = 0x2000000,
                   TS_MIDIRECORD = 0x10000000, TS_SURROUNDPATH = 0x40000000, TS_INACTIVE = 0x80000000u;
