// The output and input units of the audio engine: one AudioOutUnit per ordered
// output position (128), one AudioInUnit per input (128), the WaveInstance
// companion of each output buffer, and the record fill state of the inputs.
#pragma once

#include <cstdint>

#include "engine/Lists.h"
#include "engine/Records.h"
#include "platform/audio/WaveDevice.h"
#include "audio/kernels/SampleKernels.h"

class CPOWrDither;
struct AudioOutUnit;

using plat::audio::WaveHeader;

constexpr int kMaxUnits = 128;
constexpr int kMaxUnitBuffers = 10;
constexpr int kMaxUnitTracks = 64;

// Unit states.
constexpr int32_t AOU_CLOSED = 0, AOU_OPENED = 256, AOU_PRELOADED = 512, AOU_STARTED = 768, AOU_STOPPED = 1024,
                  AOU_RESET = 1280;
// Output unit flags.
constexpr uint32_t AOU_SHARED_WRITE = 0x08, AOU_SHARED_MEMBER = 0x10, AOU_SHARED_MASTER = 0x20,
                   AOU_SHARED_OPEN = 0x40, AOU_PRELOAD_1000 = 0x100;
// Input unit flags.
constexpr uint32_t AIU_STOPPED = 0x10, AIU_RESET = 0x20, AIU_SHARED_WRITE = 0x200, AIU_SHARED_MASTER = 0x800,
                   AIU_SHARED_OPEN = 0x1000;

// The companion of one output buffer (its header's dwUser points to it).
struct WaveInstance {
    int32_t wi_Size;  // 64
    WaveHeader* wi_Header;
    int32_t wi_Cleared;
    int32_t wi_EndPosition;
    int32_t wi_LastBuffer;
    uint32_t wi_DeviceHandle;
    uint8_t* wi_Data;
    AudioOutUnit* wi_Unit;
    int16_t wi_Slot;
    int32_t wi_State;  // 0 not yet sent, 1 sent, 2 returned
};

// One segment of an output unit's ring (engine format, stereo frames).
struct UnitRingSegment {
    uint8_t* rs_Data;     // into the unit's ring memory (pu_WorkBuffer)
    int32_t rs_Count;     // frames the segment covers
    int32_t rs_Fill;      // frames written
    int32_t rs_Position;  // project position of its first frame
    uint32_t rs_Flags;    // 0x1 valid, 0x2 in use, 0x4 count ignored, 0x8 last before the unit renders itself
};

struct AudioOutUnit {
    uint32_t pu_DeviceHandle;  // 0 none; 1 a unit of the low-latency driver
    int32_t pu_DeviceNumber;   // driver device number, -1 none
    void* pu_Window;
    int32_t pu_State;
    uint32_t pu_Flags;
    int32_t pu_SyncSource;
    int32_t pu_PlayPosition;
    int32_t pu_Primary;
    WaveInstance* pu_Instances[kMaxUnitBuffers];
    WaveHeader* pu_Headers[kMaxUnitBuffers];
    uint8_t* pu_Data[kMaxUnitBuffers];
    int32_t pu_BufferBytes;  // bytes per buffer
    int32_t pu_BufferCount;
    int32_t pu_Frames;         // N, frames per buffer
    int32_t pu_CurrentFrames;  // N' of the block being rendered
    int32_t pu_Bits;
    int32_t pu_BytesPerSample;
    int32_t pu_Channels;
    int32_t pu_Rate;
    int32_t pu_Format;  // 0 16-bit, 4 packed 24-bit, 5 32-bit, 16 float
    int32_t pu_BuffersInFlight;
    int32_t pu_WrittenShared;  // buffers written through the shared-card interleaver
    int32_t pu_LostBuffers;
    int32_t pu_AsioConsumed[kMaxUnitBuffers];
    int32_t pu_AsioQueue[kMaxUnitBuffers];
    CPOWrDither* pu_Dither[2];
    // Project playback.
    ProjektInfo* pu_Project;
    int32_t pu_SourceKind;  // 1 project
    int32_t pu_FirstTrack;
    int32_t pu_EndTrack;
    uint8_t* pu_TrackBuffers[kMaxUnitTracks];
    uint8_t* pu_VarispeedBuffer;
    VarispeedState pu_Varispeed16;
    VarispeedState pu_VarispeedOther;
    int32_t pu_ReadPosition;
    int32_t pu_RenderPosition;
    int32_t pu_FramesSinceResync;
    int32_t pu_RangeStart;
    int32_t pu_RangeEnd;
    int32_t pu_WriteOffset;
    int32_t pu_CurrentBuffer;
    int32_t pu_NextSlot;
    uint32_t pu_ResyncFlags;  // 0x10 jump or direction change, 0x02 direction change pending
    int32_t pu_EndState;
    uint32_t pu_PlayFlags;
    int32_t pu_StampFlag;
    int32_t pu_BlockTime[2];
    int32_t pu_OutputPosition;
    int32_t pu_StartPosition;
    int64_t pu_FramesRendered;
    int32_t pu_AudibleFrames;  // frames of the last block that came from the project (before end padding)
    int32_t pu_Direct;         // the last block was rendered without varispeed
    int32_t pu_TrackBufferBytes;
    int32_t pu_VarispeedBufferBytes;
    int32_t pu_DataBytes;      // size of each device data buffer
    // Play control: the unit's opener, source and the figures of the buffer-done road.
    int32_t pu_PositionCopy;      // last position handed to the views
    int32_t pu_CursorPosition;    // last position drawn by UpdatePlayCursor
    uint32_t pu_FadeFlags;        // 0x04 faded out (next block fades in), 0x08 and 0x10 fade-out requests
    int32_t pu_LastFill, pu_MaxFill, pu_Underruns;
    uint32_t pu_TimeStamp;        // tick of the last buffer-done (load meter)
    uint32_t pu_LastMeasure;
    int32_t pu_BufferMs;          // duration of one buffer
    int32_t pu_MeasuredCount;
    int32_t pu_MeasuredTotal;     // ms spent refilling since the last load figure
    float pu_Load;
    int32_t pu_ProjectTracks;
    uint32_t pu_ProjectOptions;
    uint32_t pu_ProjectFlags;     // the project's flag word at open
    ProjektInfo* pu_RecordTarget; // wave project recording the unit's output
    void* pu_StreamFile;          // the open file of an audio file stream (source kind 100)
    int64_t pu_StreamBytesLeft;
    int32_t pu_StreamBytesPerSample;
    int32_t pu_StreamBits;
    uint8_t* pu_FloatBuffer;      // wave projects: 4 x bytes per buffer + 1000
    int32_t pu_FloatBufferBytes;
    uint8_t* pu_FloatMix[2];      // render work buffers of virtual projects
    int32_t pu_FloatMixBytes;
    uint8_t* pu_WorkBuffer;       // several outputs or plug-in latency
    int32_t pu_WorkBufferBytes;
    int32_t pu_TrackStates[kMaxUnitTracks][5];
    int32_t pu_Latency, pu_MinLatency;
    void* pu_VarispeedEffect;     // the render engine's resampler effect (released at close)
    // The render engine's ring: 64 segments in pu_WorkBuffer that carry one unit's
    // render pass to the other units and delayed track tails into the next block.
    UnitRingSegment pu_Ring[kMaxUnitTracks];
    int32_t pu_RingWrite;
    int32_t pu_RingLatency;  // -1 none
    int32_t pu_RingRead;
    uint8_t* pu_RingMemory;  // the work buffer the ring was set up in
    // The render engine of virtual projects (made by PrepareVirtualUnitBuffers, freed at close).
    int32_t pu_PendingSkip;       // frames to render and throw away (the plug-in latency at start)
    uint8_t* pu_RenderMix[2];     // track and object scratch of one block (engine format, stereo)
    int32_t pu_RenderMixBytes;
    uint8_t* pu_LookAhead;        // surround playback: the block rendered ahead
    int32_t pu_LookAheadBytes;
    int32_t pu_LookAheadFull;     // the look-ahead buffer holds a rendered block
    int32_t pu_LastRenderedSlot;
    int32_t pu_Silent;            // the last master block was silent
};

// The play modes that play their range once (anything else loops it).
constexpr uint32_t kOneShotPlayModes = 0x215F788u;
// The unit plays its range over and over.
inline bool UnitLoops(const AudioOutUnit* u) {
    return u && u->pu_RangeEnd > u->pu_RangeStart && !(u->pu_PlayFlags & kOneShotPlayModes);
}

// Record fill buffers of the inputs.
struct OverflowBuffer {
    EngineNode node;
    int32_t ob_Filled;
    int32_t ob_Sequence;
    // one record buffer's length of data follows
};
inline uint8_t* OverflowData(OverflowBuffer* ob) { return reinterpret_cast<uint8_t*>(ob + 1); }

struct AudioInUnit;

// The companion of one record fill buffer (its header's dwUser points to it).
struct RecordBufferInfo {
    int32_t rb_Sequence;
    int32_t rb_Words[3];
    int32_t rb_Size;            // sizeof(RecordBufferInfo) when made by the record units
    AudioInUnit* rb_Unit;
    WaveHeader* rb_Header;
    int32_t rb_Index;           // fill buffer index
    int32_t rb_Mode;            // 1 handed out for monitoring, 2 for recording
};

constexpr int kDeviceInBuffers = 6;

// Punch block of one channel: forced punch-in 0x8000 and keep-live-points 0x4000
// flags, the punch points (arrangement samples, -1 none), the pending live points
// and the state (1 idle, 2 punched in, 4 punched out).
struct RecordPunch {
    uint32_t rp_Flags;
    int32_t rp_In, rp_Out;
    int32_t rp_PendingIn, rp_PendingOut;
    int32_t rp_State;
};
// Take block of one channel: begin and end in the wave project, two display values,
// the take name, a flag word (the first word -1 marks a channel without take yet).
struct RecordTake {
    int32_t rt_Begin, rt_End;
    int32_t rt_Top, rt_Bottom;
    char rt_Name[64];
    uint32_t rt_Flags;
};

struct AudioInUnit {
    uint32_t ru_DeviceHandle;  // 1 marks a unit of the low-latency driver
    int32_t ru_DeviceNumber;
    int32_t ru_State;  // 512 prepared, 768 running
    uint32_t ru_Flags;
    void* ru_Window;   // receives MM_WIM_DATA
    int32_t ru_Bits;
    int32_t ru_BytesPerSample;
    int32_t ru_Channels;
    int32_t ru_Primary;
    int32_t ru_RecordPosition;
    int32_t ru_ErrorCount;
    int32_t ru_ErrorMarkerCounter;
    ProjektInfo* ru_Project;
    ProjektInfo* ru_VirtualProject;
    int32_t ru_VirtualOffset;
    WaveHeader* ru_Headers[kMaxUnitBuffers];
    uint8_t* ru_Data[kMaxUnitBuffers];
    RecordBufferInfo* ru_BufferInfo[kMaxUnitBuffers];
    int32_t ru_BufferBytes;
    int32_t ru_BufferCount;
    int32_t ru_FillIndex;  // -1 none, 0..9 a record buffer, 10 an overflow buffer
    OverflowBuffer* ru_CurrentOverflow;
    int32_t ru_FillCount[kMaxUnitBuffers];
    EngineList ru_OverflowList;
    int32_t ru_OverflowCount;
    int32_t ru_Sequence;
    uint8_t* ru_DeviceBlock;  // six headers, the length word and six data buffers
    int32_t ru_DeviceBufferBytes;
    int32_t ru_Peak[2];  // the record meters' last block peaks
    // Record units: format, data mode and the main thread's bookkeeping.
    int32_t ru_Rate;
    int32_t ru_ChannelMode;   // 1 one target, 2 a pair split into two targets
    int32_t ru_ChannelCount;
    uint32_t ru_Format;       // target bits (0x1 memory, 0x2 file, 0x80 interleaved pair, encoder kinds)
    int32_t ru_DataMode;      // 0 16-bit, 4 packed 24-bit, 5 32-bit device data
    int32_t ru_Outstanding;   // fill buffers handed to the transfer layer and not yet posted back
    int32_t ru_Expected;      // sequence number of the next buffer to write
    int32_t ru_Level[2];      // last input level of each channel (16-bit magnitude)
    int32_t ru_LevelMax, ru_LevelMin;
    int32_t ru_Frames;        // frames received while recording
    int32_t ru_Silence;
    int32_t ru_Record[2];     // channel recorded
    uint32_t ru_Samples[2];   // samples per channel in each record file (kept by the record writer)
    int32_t ru_BuffersOwned;  // headers, companions and data were allocated by OpenAIU
    int32_t ru_LeakedBuffers; // fill buffers a driver kept at close (left allocated on purpose)
    // Record targets and write positions (record writer), per channel.
    ProjektInfo* ru_Wave[2];     // the wave project each channel records into
    SampleInfo* ru_SI[2];        // its first sample
    SampleInfo* ru_PeakSI[2];    // that sample's peak sub-sample
    int64_t ru_FilePos[2];       // byte position of the next write in the channel's sample
    int64_t ru_Values[2];        // values of the sample including what was written
    int64_t ru_StartSize[2];     // si_Size when the run began
    int32_t ru_StartSamples[2];  // project length when the run began
    int32_t ru_Position;         // arrangement position of the block being written
    int32_t ru_StartOffset;
    int32_t ru_TakesEnd;
    uint8_t* ru_Work[2];         // conversion buffers (split 16-bit values or floats) of ru_WorkBytes
    int64_t ru_WorkBytes;
    // Record-time rate conversion: the source frames not yet consumed followed by the
    // block, the converted block (both of ru_RateBytes), and the interpolation state.
    uint8_t* ru_RateInput;
    uint8_t* ru_RateOutput;
    int64_t ru_RateBytes;
    int32_t ru_RateCarry;         // frames at the start of ru_RateInput
    VarispeedState ru_RateState;
    // Recording into a virtual project: tracks, file names, punch and take state.
    ProjektInfo* ru_Projekt;      // the virtual project that receives the takes as objects
    int32_t ru_Track[2];          // the track each channel records for
    char ru_FileName[2][260];     // the record file name of each channel's track
    int32_t ru_LiveId[2];         // id of the channel's live object (0 none)
    RecordPunch ru_Punch[2];
    int32_t ru_PunchStart[2];     // the current punch take's begin and end in the record file
    int32_t ru_PunchEnd[2];
    int32_t ru_LoopStart, ru_LoopEnd;
    int32_t ru_PunchCount;
    int32_t ru_BlocksSeen;
    RecordTake ru_Take[2];
    int32_t ru_NextTake;
    int32_t ru_TakeOffset;
    uint32_t ru_TakeColour;
    int32_t ru_PeakPos[2];
    // Live input: copies of the last recorded blocks (the write slot ru_PreRollIndex
    // is the recording side's, the monitor read slot and the block it gave the
    // render's; both indices are read across the two threads through atomic_ref).
    uint8_t* ru_PreRoll[kMaxUnitBuffers];
    int32_t ru_PreRollBytes;         // bytes of each copy
    int32_t ru_PreRollCount;         // copies made (the unit's fill buffer count)
    int32_t ru_PreRollIndex;
    int32_t ru_MonitorRead;
    const uint8_t* ru_MonitorBlock;  // this play block's live block, none when the ring had nothing new
    int32_t ru_MonitorUsed;          // frames of it the tracks have taken
    int32_t ru_RecordTime;           // calendar time (C time) of the run's takes; 0 not yet taken
};

AudioOutUnit* GetAudioOutUnits();  // the 128 output units
AudioInUnit* GetAudioInUnits();    // the 128 input units
// True while the input units are in their state after InitAudioUnits and nobody has
// asked for them since: none of them is open.
bool AudioInUnitsUntouched();
// Sets the start values of every unit record and tells the registry where the
// output units lie.
void InitAudioUnits();
int IsAudioInUnit(const void* address);
