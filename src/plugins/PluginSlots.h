// Plug-in slot lists (the project's instruments, the effects of tracks, buses and
// objects), the release of plug-ins, and the processing of an effect list over one
// block with its scratch buffers, latency silencing and list-wide resume, suspend
// and latency sum.
#pragma once

#include <cstdint>

#include "engine/SharedTypes.h"
#include "plugins/VSTPlugin.h"

struct PluginAutomationRecord;  // audio/render/ChannelEffects.h

// A list of plug-in slots (1-based slot numbers outside, 0-based indexes inside).
struct PluginSlotList {
    int32_t psl_Count = 0;
    VSTPlugin** psl_Slots = nullptr;
};

// Returns the 1-based slot used, 0 on failure. index: a free slot to use, -1 the
// first free slot, -2 the pre-fader group. A missing list is created.
int32_t InsertPluginSlot(PluginSlotList** list, VSTPlugin* plugin, int32_t index);
// Flags: 1 close the gap, 2 release, 4 all slots, 8 free the list, 0x40 free it when
// empty, 0x40000 passed to ReleasePlugin. Returns the plug-in taken out unreleased.
VSTPlugin* RemovePluginSlots(PluginSlotList** list, int32_t index, uint32_t flags);
int32_t CopyPluginSlotList(PluginSlotList** target, PluginSlotList* source, uint32_t mode);
int32_t CountPluginSlots(const PluginSlotList* list, uint32_t mode);
VSTPlugin* GetPluginSlot(const PluginSlotList* list, int32_t index);
int32_t FindPluginSlotById(const PluginSlotList* list, uint32_t runningNumber);
int32_t GetUsedPluginSlot(const PluginSlotList* list, int32_t n);
VSTPlugin* FindPluginByEffect(const PluginSlotList* list, const vst::Effect* effect, int32_t* index);
// Drops one reference; the last one suspends, destroys and frees the plug-in.
void ReleasePlugin(VSTPlugin* plugin, uint32_t mode);

// The idle service of the user-interface thread: every plug-in of a list that asked
// for idle calls gets one (the first that throws ends the round; false then).
bool IdlePluginSlots(PluginSlotList* list);
// At most every 100 ms (the clock's milliseconds): the instruments of the mixer
// project, the master bus's effects, every track's and every object's effects, then
// the ReWire idle.
void IdleAllPlugins(uint32_t now);

// Processing modes.
constexpr uint32_t kSlotsPreFader = 0x10000, kSlots16Bit = 0x20, kSlotsMonoFloat = 0x100, kSlotsNoMidi = 0x80,
                   kSlotsLatencyOnly = 0x80000;

// Runs the effects of one group of a list in place over a block. automation: the
// owning track's controller lanes that set the plug-ins' parameters, or none.
void ProcessPluginSlots(PluginSlotList* list, void* buffer, int32_t frames, uint32_t mode,
                        const PluginAutomationRecord* automation);
// Sets the parameters of the plug-in in slot `slot` (0-based) from the active lanes of
// the record's track that target it, at the record's position + offset; returns the
// number of active lanes of the track (*mine: those targeting this plug-in).
int32_t ApplyPluginAutomation(const PluginAutomationRecord* automation, VSTPlugin* plugin, int32_t slot,
                              int32_t offset, int32_t* mine);
// count buffers (1..255) of at least frames floats of one set, the calling thread's own;
// threadKind -1 the caller's kind (1 the low-latency thread). 1, or 0 on a bad count or
// no memory.
int32_t GetScratchBuffers(float** out, int32_t frames, int32_t clear, int32_t set, int32_t count, int32_t threadKind);
// The calling thread's buffers; each thread frees its own when it ends.
void ClearScratchBuffers();
// Marks the calling thread as the low-latency driver's thread (scratch kind 1).
void SetPluginThreadKind(int32_t kind);

int32_t ResumePluginSlots(PluginSlotList* list, int32_t blockSize, int32_t rate);
int32_t SuspendPluginSlots(PluginSlotList* list, int32_t onlyIfResumed, int32_t flushNotes);
int32_t GetPluginSlotLatency(PluginSlotList* list, uint32_t mode, int32_t rate);
