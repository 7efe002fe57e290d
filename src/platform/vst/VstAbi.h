// The binary interface between the host and a VST 2 plug-in library on 64-bit
// Linux: the plug-in descriptor the library's entry returns, the host callback, the
// MIDI event records, the event list and the time-info record, with the opcodes and
// flag bits the host uses. Written from the interface's documented behaviour; value
// fields are pointer-sized on 64-bit, count fields 32-bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst {

struct Effect;

// The host callback and the plug-in's own entry points.
using HostCallback = intptr_t (*)(Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using DispatcherProc = intptr_t (*)(Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
using ProcessProc = void (*)(Effect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(Effect* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterProc = void (*)(Effect* effect, int32_t index, float value);
using GetParameterProc = float (*)(Effect* effect, int32_t index);
// The library's exported entry ("VSTPluginMain", or "main" in older libraries).
using EntryProc = Effect* (*)(HostCallback host);

// The plug-in descriptor.
struct Effect {
    int32_t magic;  // kEffectMagic
    DispatcherProc dispatcher;
    ProcessProc process;  // accumulating process (older plug-ins)
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;  // kFlag*
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;  // latency in samples
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;  // the plug-in's own object
    void* user;    // the host's object
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};
static_assert(offsetof(Effect, dispatcher) == 8 && offsetof(Effect, numPrograms) == 40 &&
                  offsetof(Effect, reserved1) == 64 && offsetof(Effect, initialDelay) == 80 &&
                  offsetof(Effect, object) == 96 && offsetof(Effect, uniqueID) == 112 &&
                  offsetof(Effect, processReplacing) == 120 && sizeof(Effect) == 192,
              "the descriptor layout of 64-bit plug-ins");

constexpr int32_t kEffectMagic = 0x56737450;  // 'VstP'

// Descriptor flags.
constexpr int32_t kFlagHasEditor = 0x1, kFlagCanReplacing = 0x10, kFlagProgramChunks = 0x20, kFlagIsSynth = 0x100;

// Dispatcher opcodes (host to plug-in).
enum : int32_t {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditDraw = 16,
    effEditKey = 18,
    effEditIdle = 19,
    effEditTop = 20,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effGetProgramNameIndexed = 29,
    effGetVendorString = 47,
    effCanDo = 51,
    effIdle = 53,
    effSetEditKnobMode = 61,
};

// The editor rectangle a plug-in reports (effEditGetRect), in pixels.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(sizeof(ERect) == 8, "an editor rectangle is 8 bytes");

// Host callback opcodes (plug-in to host).
enum : int32_t {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterIdle = 3,
    audioMasterGetTime = 7,
    audioMasterWantMidi = 9,
    audioMasterTempoAt = 10,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterUpdateDisplay = 42,
};

// One MIDI event (32 bytes).
struct MidiEvent {
    int32_t type;  // 1 = MIDI
    int32_t byteSize;  // 24
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    uint8_t midiData[4];
    int8_t detune;
    uint8_t noteOffVelocity;
    uint8_t reserved1;
    uint8_t reserved2;
};
static_assert(sizeof(MidiEvent) == 32, "a MIDI event record is 32 bytes");

// The event list handed to effProcessEvents: a count and the event pointers.
template <int N>
struct EventList {
    int32_t numEvents;
    intptr_t reserved;
    MidiEvent* events[N];
};
// The list a plug-in reads (a variable number of pointers follows).
using Events = EventList<2>;
static_assert(offsetof(Events, events) == 16, "the event pointers follow the reserved word");

// The time-info record the host answers audioMasterGetTime with.
struct TimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};
static_assert(sizeof(TimeInfo) == 88, "the time-info record");

// Time-info flags (also the request mask bits).
constexpr int32_t kTimeTransportChanged = 0x1, kTimePlaying = 0x2, kTimeNanosValid = 0x100, kTimePpqValid = 0x200,
                  kTimeTempoValid = 0x400, kTimeBarsValid = 0x800, kTimeSigValid = 0x2000;

}  // namespace vst
