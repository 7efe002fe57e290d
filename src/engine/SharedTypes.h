// Records that other subsystems own but the engine's records embed or point to.
// The engine only carries them; their owners (mixer, surround, dynamics, effects)
// give them their full contents.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/Lists.h"

using COLORREF = uint32_t;

// The wave-shaping table of the distortion stage, shared by the dynamics blocks that
// use the same settings: each block holding it counts once.
struct DistortionTable {
    int16_t out[32768];
    std::atomic<int32_t> refCount;  // holders: blocks, dialogs, and a player for one buffer
};

// The realtime dynamics processor's parameter and state block. The first 26 words
// are parameters and running state; project files store it as 120 bytes.
struct DynamicsBlock {
    float attack;          // ms
    float release;         // ms
    float threshold;       // dB
    float ratio;
    float gateThreshold;   // dB; -100 or below: gate off
    int32_t distortionAmount;
    int32_t distortionLevel;
    int32_t mode;          // 1..7
    float attackSamples;
    float releaseSamples;
    float thresholdLevel;
    float gateLevel;
    float lowGain;
    float kneeOutput;
    float knee;
    float slope;
    float offset;
    float peak;
    float previousPeak;
    float spareState;
    float level;
    float makeup;
    float gain;
    float gainStep;
    int32_t interval;
    int32_t countdown;
    DistortionTable* shapingTable;
    float outputGain;      // dB
    int32_t flags;         // bit 0 dynamics meters, bit 1 distortion meters
};

// A counted list of send or output assignments of a channel or an object.
struct SendEntry {
    int32_t se_Target;  // target track / bus number
    uint32_t se_Flags;  // bit 0 off, bit 1 pre-fader, bit 2 active
    int32_t se_Level;   // gain integer, (v + 32768) / 65535: 0..2.0 (+6 dB)
};
struct SendList {
    int32_t sl_Count;
    SendEntry* sl_Entries;
};

constexpr int kMaxSurroundSpeakers = 32;
constexpr int kSurroundNameBytes = 100;
constexpr int kSurroundPoints = 5;

// The run-time block of a panner: the played position of the five points, the
// last gains the render engine applied, and the peaks the panner window reads.
struct SurroundPanMeters {
    int32_t PosX[kSurroundPoints];
    int32_t PosY[kSurroundPoints];
    float LastGain[kMaxSurroundSpeakers][2];   // -131072 or below: none yet
    float SpareGain[kMaxSurroundSpeakers][2];
    float InputPeak[2];
    float OutputPeak[kMaxSurroundSpeakers];
};

// The surround panner state of one sound source: its position in the panner field
// (1000 x 666 units, listener at 500, 333), the gain law and its parameters, the
// per-speaker corrections, the last computed gains and the panner window's options.
struct SurroundPanInfo {
    int32_t WindowOpen;
    int32_t Zoom;
    int32_t PosX[kSurroundPoints];
    int32_t PosY[kSurroundPoints];
    int32_t AutoPosX[kSurroundPoints];
    int32_t AutoPosY[kSurroundPoints];
    float FadeOffset;
    float FadeCurvePara;
    int32_t FadeLenght;
    int32_t AutoLengthMode;
    float SigmaConstLevel;
    int32_t SigmaKonstFlag;
    float LfeVolume;
    int32_t LfeOn;
    int32_t TrackFlags;  // bit 0: only to the LFE
    int32_t Reserved;
    int32_t PanFlags;    // bit 0 automation writing, bit 1 automation reading
    int32_t ShowFlags;
    int32_t ShowNames;
    int32_t ShowSoundField;
    float MatrixVol[kMaxSurroundSpeakers][2];
    float Delay[kMaxSurroundSpeakers][2];
    float TrackOffset[kMaxSurroundSpeakers];
    float GainDb[kMaxSurroundSpeakers][2];
    float EqBand[4][4];
    float EqStage[4][2][15];
    int32_t SavedPosX[kSurroundPoints];
    int32_t SavedPosY[kSurroundPoints];
    int32_t WindowLeft;
    int32_t WindowTop;
    int32_t PanGroup;
    void* PannerWindow;          // the panner window bound to the record, not owned
    SurroundPanMeters* Meters;   // owned, made on demand
    int32_t SourceMode;
    int32_t PannerMode;          // 0 sound field, 1 panning law, 2 angle, 3 matrix
    float PairOffset[2];
    float CenterLevel;
    int32_t ChannelFlags[kMaxSurroundSpeakers];  // bit 0: speaker muted
    float PanLawLevel;
};

// The project's surround speaker setup (default 5.1 ITU: five main speakers and
// one LFE, which is always the speaker with index SpeakerCount).
struct SurroundSetup {
    int32_t SurroundOn;
    int32_t SpeakerCount;
    int32_t LfeCount;
    int32_t LfeCutOffFreq;
    int32_t LfeDamping;
    int32_t SpeakerX[kMaxSurroundSpeakers];
    int32_t SpeakerY[kMaxSurroundSpeakers];
    int32_t PannerTrack;
    char SpeakerName[kMaxSurroundSpeakers][kSurroundNameBytes];
    int32_t LinkAllTracks;
    int32_t SetupFlags;
    int32_t SpeakerOrder[kMaxSurroundSpeakers];   // output stream position of each speaker
    int32_t SpeakerPlace[kMaxSurroundSpeakers];   // place code: Aural, Median, LFE bit
    int32_t SpeakerDevice[kMaxSurroundSpeakers];  // device output channel
    float SpeakerAngle[kMaxSurroundSpeakers];
    int32_t SpeakerDelay[kMaxSurroundSpeakers];
    char SetupName[kSurroundNameBytes];
};

// The play-state block of a mixer channel read by the render engine (levels and peaks).
struct TrackPlayState {
    float tp_Level[2];
    float tp_Peak[2];
    int32_t tp_PeakHold[2];
    int32_t tp_Words[4];
};

// The stored image of one equalizer band of a channel: four words, the first the
// band's gain as a float, the fourth its kind (the audio layer's EqBand).
struct EqBandWords {
    uint32_t eb_Words[4];
};
// The stored image of one parametric band: fifteen words (the audio layer's EqFilter).
struct ParamEqWords {
    uint32_t pb_Words[15];
};
// The delay record of a channel (track delay and surround master channels).
struct DelayRecord {
    float dr_Delay;
    int32_t dr_Word1;
    int32_t dr_Word2;
    int32_t dr_Mode;  // 0 to 4
    int32_t dr_Word4;
    int32_t dr_Word5;
    int32_t dr_Level1;  // -1 = derived from the mode
    int32_t dr_Level2;
    int32_t dr_Option;
    int32_t dr_Reserved;
};

// The mixing fields of one channel. Gains are integers v meaning (v + 32768) / 65535,
// so 32767 is unity.
struct MixChannel {
    uint32_t mc_Flags;       // record, mute, solo and aux flags
    int32_t mc_Volume;
    int32_t mc_Gain;
    int32_t mc_Pan;
    int32_t mc_PanCentreAttenuation;
    // Channel handling of a track: low two bits 0 normal, 1 left to both, 2 right
    // to both, 3 swap; 0x4 invert left, 0x8 invert right. With the pan-law amount,
    // the pan and the stereo width (-1..1, 0 unchanged) it forms the track's
    // channel settings that the pan stage applies.
    int32_t mc_ChannelMode;
    float mc_Width;
    SendList* mc_Sends;
    uint8_t mc_EffectOrder[20];  // EffectKind codes
    void* mc_EffectChain;        // the channel's effect chain (effect framework)
    SurroundPanInfo mc_SurroundPan;
    TrackPlayState mc_PlayState;
    // Channel words that project files store with the channel (kept by the mixer).
    int32_t mc_WordA, mc_WordB, mc_WordC;
    int32_t mc_WordD;  // 32767 for channels of files before version 5600
    int32_t mc_WordF, mc_WordG;
    float mc_Float;
    // Four settings of the channel that older files keep for the surround master
    // channels ("mmsr"); a default channel has 1500.0, 30.0, 20.0 and 0.75.
    float mc_Settings[4];
    EqBandWords mc_Eq[4];
    ParamEqWords mc_ParamEq[4];
    DynamicsBlock mc_Compressor;
    DelayRecord mc_Delay;
    // The equalizer's output gain in dB (the parametric EQ dialog's volume); not stored
    // in project files, whose band chunks hold the four bands only.
    float mc_EqOutGain;
};

struct PluginSlotList;
// An output bus of a project; the master bus is embedded in the project record.
struct BusRecord {
    EngineNode node;
    int32_t bus_Number;
    int32_t bus_Output;  // output position, -2 = none
    MixChannel bus_Channel;
    float bus_GainTable[1024];  // the master's filter curve
    // Master-bus words 2 to 6 and the master blocks of the project file.
    int32_t bus_Word2, bus_Word3;
    float bus_Float4, bus_Float5, bus_Float6;
    DynamicsBlock bus_Limiter;
    DynamicsBlock bus_Multiband[4];
    int32_t bus_MultibandWords[16];
    int32_t bus_DehissWords[10];
    int32_t bus_StereoWords[21];
    PluginSlotList* bus_Plugins;  // the bus's VST effects (plug-in hosting)
};

// One of the 32 stored mixer states of a project (and the two undo images): a
// zlib-compressed mixer image (memory category 18).
struct MixerSnapshot {
    uint32_t ms_Flags;  // bit 0 stored
    char ms_Name[30];
    int32_t ms_ExpandedSize;
    int32_t ms_CompressedSize;
    uint8_t* ms_Image;
};
constexpr int kMixerSnapshots = 32;

// Window placement of a project window, stored in project files (Windows layout).
struct WindowPlacement {
    uint32_t length;
    uint32_t flags;
    uint32_t showCmd;
    int32_t minX, minY;
    int32_t maxX, maxY;
    int32_t normalLeft, normalTop, normalRight, normalBottom;
};
static_assert(sizeof(WindowPlacement) == 44);

// An object that the engine owns through a base pointer and destroys with its project.
struct EngineOwnedObject {
    virtual ~EngineOwnedObject() = default;
};

struct SpectrumCache;   // the project's cache of analysed spectra (DSP engine)
struct PluginSlotList;  // plug-in slots of a project or a track (plug-in hosting)
namespace plat::os {
class MmioFile;
}

// Where a reader's values lie in its file when they lie there frame by frame at a
// fixed width (packed PCM): an offline render reads such bytes ahead itself, on any
// thread, and has the reader convert them.
struct RawReaderLayout {
    plat::os::MmioFile* file = nullptr;
    int64_t dataOffset = 0;     // file position of the first frame
    int64_t frames = 0;         // frames present
    int32_t fileFrameBytes = 0;  // bytes of a frame in the file
    int32_t frameBytes = 0;      // bytes of a frame as ReadFrames delivers it
};


// The reader (or writer) object of a compressed or converted source. The media
// subsystem provides the concrete readers; the engine reads and writes through this.
struct AudioReader {
    virtual ~AudioReader() = default;
    // Reads `bytes` bytes starting at frame `frame`; bytes read, -1 on error.
    virtual int64_t ReadFrames(int64_t frame, void* buffer, int64_t bytes) = 0;
    // Writes `frames` frames at frame `frame`; bytes written, -1 when it cannot write.
    virtual int64_t WriteFrames(int64_t frame, const void* buffer, int64_t frames) {
        (void)frame, (void)buffer, (void)frames;
        return -1;
    }
    virtual bool IsReadOnly() const { return true; }
    // Whether data or the length were written since the open (a writer that does
    // not keep count answers as if it had been).
    virtual bool Written() const { return !IsReadOnly(); }
    virtual bool SetLengthFrames(int64_t frames) { return (void)frames, false; }
    // Makes written data durable; 0 on success.
    virtual int32_t Flush() { return 0; }
    virtual void Finish() {}
    // The file layout of the values, when the bytes ReadFrames delivers are the file's
    // frames converted one by one (ConvertRaw); false when reads go through ReadFrames.
    virtual bool RawLayout(RawReaderLayout* out) const { return (void)out, false; }
    // Converts `frames` frames of file bytes (as RawLayout lays them) into what
    // ReadFrames delivers for them.
    virtual void ConvertRaw(const uint8_t* raw, void* out, int64_t frames) const { (void)raw, (void)out, (void)frames; }
};
