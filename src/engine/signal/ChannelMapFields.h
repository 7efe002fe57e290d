// The MIDI meaning of an object's channel map, mapped onto the stored record, so
// that the object editor, the project files and MIDI playback agree on which
// bytes hold what:
//   transpose        ocm_OutputFlags[16]  signed half-steps per source channel (0)
//   output channel   ocm_Map[16]          per source channel (identity)
//   program          ocm_Map2[16]         0..127, 255 = no change
//   bank             ocm_Map3[32]         per channel: low byte, high byte; 255 = none
//   channel mask     ocm_Halves[0]        bit n = channel n + 1 plays (0xFFFF)
//   source track     ocm_Halves[1]        track of the MIDI source, 0xFFFF = all
//   quantize         ocm_Bytes[0]         list index x 4 (stored)
//   dirty outputs    ocm_Bytes[1..2]      output channels to refresh (not stored)
//   flags            ocm_Flag             1 relative quantize, 2 bypass effects,
//                                         4 mute controllers, 8 mute SysEx,
//                                         0x20 chase just asked for, 0x40 no
//                                         program chase, 0x80 chase pending
//                                         (channel parameters changed)
#pragma once

#include <cstdint>

#include "engine/Records.h"

constexpr uint8_t CM_RELATIVE = 0x1, CM_BYPASS = 0x2, CM_MUTE_CONTROLLERS = 0x4, CM_MUTE_SYSEX = 0x8,
                  CM_CHASE_ASKED = 0x20, CM_NO_PROGRAM_CHASE = 0x40, CM_CHANGED = 0x80;
constexpr uint8_t CM_CHASE_PENDING = CM_CHANGED;

inline int8_t& cm_Transpose(ObjectChannelMap* m, int ch) { return reinterpret_cast<int8_t&>(m->ocm_OutputFlags[ch]); }
inline uint8_t& cm_OutChannel(ObjectChannelMap* m, int ch) { return m->ocm_Map[ch]; }
inline uint8_t& cm_Program(ObjectChannelMap* m, int ch) { return m->ocm_Map2[ch]; }
inline uint8_t& cm_BankLow(ObjectChannelMap* m, int ch) { return m->ocm_Map3[2 * ch]; }
inline uint8_t& cm_BankHigh(ObjectChannelMap* m, int ch) { return m->ocm_Map3[2 * ch + 1]; }
inline uint16_t cm_ChannelMask(const ObjectChannelMap* m) { return static_cast<uint16_t>(m->ocm_Halves[0]); }
inline void cm_SetChannelMask(ObjectChannelMap* m, uint16_t v) { m->ocm_Halves[0] = static_cast<int16_t>(v); }
inline uint16_t cm_Track(const ObjectChannelMap* m) { return static_cast<uint16_t>(m->ocm_Halves[1]); }
inline void cm_SetTrack(ObjectChannelMap* m, uint16_t v) { m->ocm_Halves[1] = static_cast<int16_t>(v); }
inline uint8_t& cm_Quantize(ObjectChannelMap* m) { return m->ocm_Bytes[0]; }
inline uint16_t cm_Dirty(const ObjectChannelMap* m) {
    return static_cast<uint16_t>(m->ocm_Bytes[1] | (m->ocm_Bytes[2] << 8));
}
inline void cm_SetDirty(ObjectChannelMap* m, uint16_t v) {
    m->ocm_Bytes[1] = static_cast<uint8_t>(v & 0xFF);
    m->ocm_Bytes[2] = static_cast<uint8_t>(v >> 8);
}
inline void cm_MarkDirty(ObjectChannelMap* m, int outputChannel) {
    cm_SetDirty(m, static_cast<uint16_t>(cm_Dirty(m) | (1u << (outputChannel & 15))));
}
inline uint8_t& cm_Flags(ObjectChannelMap* m) { return m->ocm_Flag; }
