// Instruments played live from the low-latency driver's buffer switch: a project's
// instruments the MIDI routing marks live-played (kPlugLive) render one driver buffer
// per switch with the events of their pending event blocks, and their outputs reach
// the switch's monitoring mix. Every function runs on the driver's thread except the
// installer.
#pragma once

#include <cstdint>

#include "engine/Records.h"

class VSTPlugin;
class VSTInstrument;
struct MidiEventSet;

// The number of instrument slots of the project.
int32_t LiveInstrumentSlots(ProjektInfo* pi);
// The outputs of the live-played instrument of 0-based `slot`; 0 when the slot holds
// none.
int32_t LiveInstrumentOutputs(ProjektInfo* pi, int32_t slot);
// One switch of a live-played instrument: its routing filter from the live settings,
// the due events of its blocks (clock elapsed ms, -1 while the play clock is stopped),
// then `frames` frames into its outputs; a switched-off instrument that still runs gets
// a last block and stops. The MIDI queue is empty again afterwards.
void RenderLiveInstrument(ProjektInfo* pi, int32_t slot, int32_t frames, double samplePosition, uint32_t now,
                          int32_t clockElapsedMs);
// Output `output` of the block the instrument rendered in this switch; null when none.
const float* LiveInstrumentOutput(ProjektInfo* pi, int32_t slot, int32_t output);
// Queues one event for the instrument of 1-based `slot` to be played at once by the
// next switch, or by the playback render while the project plays (the MIDI editor's
// previews); false when the slot holds no instrument.
bool SendLiveInstrumentEvent(ProjektInfo* pi, int32_t slot, uint8_t status, uint8_t data1, uint8_t data2);

// The MIDI routing's marks: with the low-latency driver as the audio system, the
// instrument of a track routed from its MIDI input is played live (flags 0x820, the
// track's input settings); false without an instrument or when it is played live
// already. Clearing unmarks every instrument of the project.
bool RouteLiveInstrument(ProjektInfo* pi, SampleInfo* track);
void ClearLiveInstruments(ProjektInfo* pi);
// Held by whoever renders the project's instruments (the playback thread's blocks, the
// switch's live buffers), so that no plug-in is called from two threads at once.
void LockInstrumentRendering();
void UnlockInstrumentRendering();

// Live MIDI input for an instrument played live, called by the switch for every
// instrument it renders. Flags: 1 (the switch's first call) takes the input layer's
// thru buffer, whatever arrived on the inputs since the last switch; 2 puts the
// entries of `device` into the instrument's MIDI queue through its routing filter,
// placed in the buffer by their arrival time (in order at offsets 0, 1, 2, ... while
// the switch timing is not known yet); while the project plays, the playback thread
// renders the instrument, so they go through its live input ring instead, for
// `TakeLiveInput` to play at the render's next block; 4 (the last call) hands the
// buffer back, its entries first kept for a running MIDI recording. Nothing happens
// while a recording builds its takes. The taken buffer, or null.
MidiEventSet* GetInstrumentMidiInput(ProjektInfo* pi, VSTInstrument* instrument, int32_t device, uint32_t flags);

// The playback thread's render of an instrument, before it renders a block of
// `frames`: queues the live input the switch handed over while the project plays. The
// events keep their spacing from the first one taken; those beyond the block wait for
// the next one.
void TakeLiveInput(VSTInstrument* instrument, int32_t frames);

// The playback thread's render of an instrument, before it renders a block: queues
// the due events of its pending event blocks (the MIDI editor's previews sound at
// once while the project plays), by the driver's play clock, or, while that clock
// stands, the events meant for "now".
void TakeEventBlocks(VSTInstrument* instrument);

// Gives the driver's switch the instruments above.
void InstallLiveInstrumentHooks();
