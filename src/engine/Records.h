// The engine's in-memory records: projects, samples (tracks and channels), blocks,
// objects, markers, curves and their points. Every record is a plain structure
// allocated zero-filled from the engine allocator or taken from a pool; records
// that live in lists begin with their two link words.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <type_traits>

#include "engine/Lists.h"
#include "engine/SharedTypes.h"
#include "engine/signal/ChannelGroups.h"

#include "platform/os/files/Mmio.h"

struct ProjektInfo;
struct SampleInfo;
struct PageEntry;

constexpr int kMaxTracks = 999;
constexpr int kTrackCurveSlots = 20;
constexpr int32_t kCachePageSize = 262144;

// ---------------------------------------------------------------------------
// Ranges and display mappings

struct RangeInfo {
    int32_t ri_Left;
    int32_t ri_Right;
    int32_t ri_Top;
    int32_t ri_Bottom;
    int32_t ri_Words[3];
    int32_t ri_StartChannel;  // -1 = none
    int32_t ri_EndChannel;    // -1 = none
};

// One track in one display section: pixels to samples horizontally, to values vertically.
struct TrackDisplay {
    int32_t td_Left;
    int32_t td_Top;
    int32_t td_Width;
    int32_t td_Height;
    float td_TopValue;
    float td_BottomValue;
    int32_t td_VisibleStart;
    int32_t td_VisibleEnd;
    float td_VerticalFactor;
    int32_t td_ViewWords[5];
    int32_t td_Flags;  // bit 1 (value 2): musical scale
    int32_t td_ViewWord16;
    int32_t td_Section;
    int32_t td_ViewWord18;
    ProjektInfo* td_Project;
};

// ---------------------------------------------------------------------------
// Curves

// One point of an automation curve (pooled).
struct RubberListEntry {
    EngineNode node;
    int32_t rle_Position;
    float rle_Value;  // 30000.0 in a new point
    int32_t rle_Shape;
    int32_t rle_Word;  // bit 2: remembered selection state
    union {
        int32_t rle_ParamWords[2];  // effect-parameter automation
        double rle_Absolute;        // track curves: the point's absolute value
    };
};

// One of the 20 automation-curve slots of a track.
struct TrackCurve {
    int32_t tc_Words[2];
    EngineList tc_Points;  // RubberListEntry, ascending position
    int32_t tc_PointCount;
    int32_t tc_Flags;  // bit 0 on, bit 1 active, bit 5 fixed value
    char tc_Name[30];
    RubberListEntry* tc_Cursor;
    RubberListEntry* tc_Cursor2;
    int32_t tc_Controller;
    COLORREF tc_Colour;   // -1 = the slot's default
    int32_t tc_FixedValue;  // -65536 = none
    int32_t tc_ControllerSettings[3];
    uint8_t tc_SlotBytes[2];  // two bytes and a data block of the slot kept by the
    uint8_t tc_SlotData[32];  // controller functions
};

// A curve of an object, keyed by parameter id (memory category 44).
struct RubberBand {
    EngineNode node;
    EngineList rb_Points;
    int32_t rb_PointCount;
    int32_t rb_Flags;  // bit 0 on, bit 1 shown
    char rb_Name[30];
    int32_t rb_ParamId;
    float rb_Lowest;
    float rb_Highest;
    int32_t rb_Words[2];
};

// ---------------------------------------------------------------------------
// Sample data

// One block of a sample's data (pooled); at most one cache page.
struct BlockEntry {
    EngineNode node;
    uint8_t* be_Memory;
    int32_t be_Bytes;
    int32_t be_First;
    int32_t be_End;
    uint32_t be_Flags;  // 1 in memory (RAM block), 4 not yet on disk, 8 a read failed
    PageEntry* be_Page;
    int64_t be_FileStart;
    int64_t be_FileEnd;
};
constexpr uint32_t BE_RAM = 1, BE_NOT_ON_DISK = 4, BE_READ_FAILED = 8;

// One entry of the output path's play-position queue (pooled).
struct PeakPositionListEntry {
    EngineNode node;
    int32_t pp_Words[14];
};

// A chunk record of the multimedia RIFF functions.
using RiffChunk = plat::os::MmChunk;
using MmioHandle = plat::os::MmioFile*;

// One part of a sample whose data continue beyond 2 GB in further files.
struct LargeWaveEntry {
    MmioHandle lw_File;      // entry 0 uses the extension's main handle instead
    char lw_Suffix[8];       // extension of the part's file name
    RiffChunk lw_Chunks[3];  // RIFF, "fmt " and "data"
    int64_t lw_Start;        // byte position in the sample's data of the part's first byte
    int64_t lw_End;          // just past the part's last byte
};
constexpr int kLargeWaveParts = 16;
constexpr int64_t LargeWaveSplitSize = 0x7FFF0000;

// The PCM format block of a "fmt " chunk.
struct PcmFormat {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
};

// The fixed part of a file's Broadcast Wave description.
constexpr int kBextFixedSize = 602;

// The file record of a file-based sample (memory category 9).
struct SampleExtension {
    char se_FileName[260];
    MmioHandle se_File;  // the open main file, none when closed
    int32_t se_ReopenWord;
    int64_t se_DataOffset;
    RiffChunk se_RiffChunk;
    RiffChunk se_FmtChunk;
    RiffChunk se_DataChunk;
    PcmFormat se_Format;
    char* se_CodingHistory;
    int32_t se_CodingHistoryBytes;
    int64_t se_LastWriteTime;
    int32_t se_LastWriteSaved;
    uint8_t* se_KeptChunks;
    int32_t se_KeptChunkBytes;
    int32_t LargeWaveCount;  // parts in use; 0 = no part table
    LargeWaveEntry se_LargeWave[kLargeWaveParts];
    AudioReader* se_Reader;
    int32_t se_ReaderKind;
    uint8_t se_Bext[kBextFixedSize];
};

// The parts of a track's extension that few tracks use: its surround panner, the
// channel state bytes and the curve records of its automation slots (memory
// category 8, allocated by GetTrackExtParts on first use).
struct TrackExtParts {
    SurroundPanInfo te_SurroundPan;
    uint8_t te_ChannelState[8][64];
    RubberBand te_Curves[kTrackCurveSlots];
    // The surround channel table of a track with further channels: entry i stands
    // for further channel i + 1; channels of one group (link value) share their echo.
    ChannelGroupLayout te_SurroundChannels;
};

// The run-time extension of a virtual-project track (memory category 8).
struct TrackExtInfo {
    TrackExtParts* te_Parts;  // none until a track needs them (GetTrackExtParts)
    int32_t te_SurroundOn;
    void* te_MixerBuffer;
    int32_t te_MixerBufferBytes;
    uint32_t te_Flags;  // 0x1 hidden
    int32_t te_MeterSlots[10];  // block peak per output ring buffer (play engine)
    void* te_Meters;            // the track's level meters (play engine), te_MeterBytes of category 8
    int32_t te_MeterBytes;
    struct TrackRenderState* te_Render;  // the render engine's per-track state (audio layer)
    int32_t te_RedrawObjects;  // object editing: the track's objects are to be drawn again
    int32_t te_RedrawTrack;    // object editing: the whole track is to be drawn again
    int32_t te_ChangeCount;    // raised by every object edit on the track
    EngineList te_HoldList;    // object editing: objects taken out of the track while they move
    int32_t te_HoldCount;
};

// One sample: a channel of a wave project or a track of a virtual project.
struct SampleInfo {
    EngineNode node;
    EngineList si_BlockList;
    int32_t si_Blocks;
    int64_t si_Size;  // values; two interleaved channels count both
    int32_t si_ElementBytes;
    int32_t si_FileElementBytes;
    int32_t si_Bits;
    int32_t si_MinValue;
    int32_t si_MaxValue;
    uint32_t si_Flags;
    int32_t si_Rate;
    int32_t si_Channels;
    int32_t si_PeakLevel;
    int32_t si_Users;
    EngineList si_PointerList;
    int32_t si_Pointers;
    SampleInfo* si_PeakSample;
    TrackDisplay si_Displays[3];
    SampleExtension* si_Extension;
    EngineList si_ObjectList;
    int32_t si_Objects;
    TrackCurve si_Curves[kTrackCurveSlots];
    TrackExtInfo* si_TrackExt;
    char si_TrackName[128];
    uint32_t si_TrackFlags;
    uint32_t si_TrackFlags2;
    // The side of the stereo-linked partner: kLinkNext (0x800) the next track,
    // kLinkPrevious (0x1000) the previous one; 0 when the pair is not fixed.
    uint32_t si_LinkFlags;
    int32_t si_InputDevice;
    int32_t si_InputWord;  // -1
    int32_t si_InputMode;
    int32_t si_OutputDevice;
    int32_t si_OutputWord;  // -1
    int32_t si_TrackIndex;
    char si_RecordFileName[260];
    int32_t si_MidiSettings[16];
    MixChannel si_MixChannel;
    EngineList si_ChannelList;
    int32_t si_ChannelCount;
    void* si_LatencyBlock;
    int32_t si_PluginLatency;
    int32_t si_DelayCompensation;
    uint32_t si_BusFlags;  // 0x2 bus (0x800 surround master), 0x4 aux return
    EngineList si_CacheList;
    int32_t si_CacheCount;
    int64_t si_CreationTime;
    int32_t si_TrackNumber;
    int32_t si_OutputTarget;
    // The track's output among the surround speakers (run time, not stored with the
    // track): the mixer setup sets it while the surround speakers are on.
    int32_t si_SurroundOutput;
    int32_t si_BusNumber;
    void* si_ColourWaveform;
    // Track words that project files store with the track (kept by the mixer and view).
    int32_t si_TrackWords[5];      // words E, H, I (16 bits), J, K of the track record
    int32_t si_TrackViewWords[5];
    SendList* si_SecondSends;      // the track's second send list
    int32_t si_ChannelFxSlots[2][6][2];  // effect slots of the additional channels
    // The read-ahead play cache (tracks of the cache project): where the render engine
    // reads the track and up to where its data are cached (arrangement frames).
    int32_t si_CachePlayPosition;
    int32_t si_CacheFillPosition;
    PluginSlotList* si_Plugins;  // the VST effects of the track's channel (plug-in hosting)
    // Run-time state bits of the track, not stored: kTrackStateLive.
    uint32_t si_TrackState;
    // The plug-in name of the project instrument the track plays, kept when that
    // instrument leaves the project (not stored in files).
    char si_InstrumentName[64];
};

// Track state bit 0x10: the track's effect chain is being processed (the render
// engine sets it with each block of the track; it is cleared when the project's
// output stops). The dynamics and distortion dialogs over the track's channel keep
// their meters running while it is set. Written by the playback thread, read by
// the window thread.
constexpr uint32_t kTrackStateLive = 0x10;
inline void SetTrackState(SampleInfo* t, uint32_t bits, bool on) {
    if (!t) return;
    std::atomic_ref<uint32_t> state(t->si_TrackState);
    if (on) state.fetch_or(bits, std::memory_order_relaxed);
    else state.fetch_and(~bits, std::memory_order_relaxed);
}
inline bool TrackStateSet(SampleInfo* t, uint32_t bits) {
    return t && (std::atomic_ref<uint32_t>(t->si_TrackState).load(std::memory_order_relaxed) & bits) != 0;
}

// A further mixer channel of a multi-output track (memory category 8), index 1 and up.
struct TrackChannel {
    EngineNode node;
    int32_t tch_Index;
    MixChannel tch_Channel;
};
constexpr int kMaxTrackChannels = 6;  // additional channels of one track

// si_LinkFlags: which neighbour a linked track is paired with.
constexpr uint32_t kLinkNext = 0x800, kLinkPrevious = 0x1000;

// si_Flags: the sample kind flags.
constexpr uint32_t SF_RAM = 0x1, SF_FILE = 0x2, SF_EXISTS = 0x4, SF_WAVEPROJECT = 0x6, SF_MIDI = 0x8,
                   SF_RIFF = 0x20, SF_SINGLE_CHANNEL = 0x40, SF_STEREO = 0x80, SF_MONO = 0x200,
                   SF_LEFT = 0x800, SF_RIGHT = 0x1000, SF_MEMBLOCK = 0x8000, SF_MPEG = 0x800000,
                   SF_OGG = 0x2000000, SF_PCM24READER = 0x4000000, SF_AIFF = 0x8000000,
                   SF_KEEPTIME = 0x10000000, SF_READER = 0x20000000, SF_MP3 = 0x80000000;
// si_TrackFlags bits named by the engine.
constexpr uint32_t TF_HIDDEN = 0x1, TF_NEW = 0x3000, TF_VOLUMECURVE = 0x4000, TF_PANCURVE = 0x40000,
                   TF_READONLY = 0x20000, TF_MIDI = 0x10000000;
// si_TrackFlags2. TF2_BEXTCHANGED: the track's Broadcast Wave data (or that it has
// none) is no longer what its file holds; the file's next finish rewrites "bext".
// TF2_BEXTAFTER: the finish wrote the track's "bext" after the audio; a finish that
// finds it no longer there (the audio grew over it or shrank before it) writes it again.
constexpr uint32_t TF2_BWF = 0x1, TF2_BEXTCHANGED = 0x2, TF2_DELETING = 0x10, TF2_BEXTAFTER = 0x40,
                   TF2_ASYMMETRIC = 0x4000000;

// ---------------------------------------------------------------------------
// Objects, undo proxies, markers

constexpr uint8_t PLE_OBJECT = 0, PLE_UNDOPROXY = 1, PLE_MARKER = 3, PLE_RANGE = 4;

// One object of a track (pooled).
struct PlayListEntry {
    EngineNode node;
    uint8_t ple_Kind;
    uint8_t ple_KindPad[3];
    int32_t ple_Id;
    int32_t ple_Word1;
    int32_t ple_RefCount;
    char* ple_Name;
    SampleInfo* ple_Sample;
    ProjektInfo* ple_Source;
    // The span of the source the object plays. Source positions of an object
    // (this span, the derived fade positions, the edge source positions) count
    // frames at the project's rate along the object: the frame of the source
    // file is the position times ple_Stretch. An object inserted from a file of
    // another rate, or stretched, has its span divided by the stretch factor,
    // so SourceEnd - SourceStart is the object's length in the arrangement;
    // unstretched objects (1.0) read the file at their positions directly.
    int32_t ple_SourceStart;
    int32_t ple_SourceEnd;
    int32_t ple_StartZeit;
    int32_t ple_EndZeit;
    int32_t ple_EndZeit2;
    int32_t ple_FadeIn2;
    int32_t ple_FadeOut2;
    int32_t ple_ValueMin;
    int32_t ple_ValueMax;
    int32_t ple_Word2;
    char ple_NameBuffer[30];
    COLORREF ple_ColourWord;
    COLORREF ple_Colour;
    // Object flags: selection, lock, loop 0x40, channel mutes (0x200000 left,
    // 0x80 right), processing after the insert off 0x20000, swap 0x40000, phase
    // inversion (0x80000 left, 0x100000 right), cosine fades, pan modes.
    uint32_t ple_Flags;
    // Second flag word: processing switches (two-gain pan 0x2, resample 0x20,
    // effects off 0x100, equalizer 0x400, distortion 0x800, dynamics 0x1000, not
    // mixed 0x4000000) and the two tempo/pitch options 0x40 and 0x100000.
    uint32_t ple_Flags2;
    // Group number and saved group number (0 none, 1..59999); files store them as
    // 32-bit words, older files as 16-bit words.
    uint16_t ple_Group;
    uint16_t ple_Half2;
    int32_t ple_FadeIn;
    int32_t ple_FadeOut;
    int32_t ple_Word3;  // 0xFFFF
    int32_t ple_Word4;  // 0xFFFF; a stored value above 0 marks format version 5600
    int32_t ple_Words5[3];
    int16_t ple_Halves[2];
    int32_t ple_Word6;  // -1
    int32_t ple_Words7[3];
    int32_t ple_Gain;  // v / 32767 linear
    int32_t ple_Words8[3];
    int32_t ple_FadeInEndSource;
    int32_t ple_FadeOutStartSource;
    float ple_Stretch;  // source file frames per project frame; 1.0 unstretched
    double ple_FadeInShape;
    double ple_FadeOutShape;
    int32_t ple_EdgeStart;
    int32_t ple_EdgeEnd;
    int32_t ple_EdgeSourceStart;
    int32_t ple_EdgeSourceEnd;
    void* ple_DxChain;
    void* ple_Instrument;
    uint8_t ple_EffectOrder[20];
    uint32_t ple_Flags3;
    void* ple_Equalizer;
    DynamicsBlock* ple_Dynamics;
    struct ObjectChannelMap* ple_ChannelMap;
    EngineList ple_CurveList;
    // The four fade curves a default fade preset gives a new object, while they are
    // still as the preset made them (empty, off): made into records of the curve
    // list at the first use of the list (engine/signal/RubbBandObject.h). Shared, never freed.
    const struct PendingFadeCurves* ple_PendingFades;
    PluginSlotList* ple_Plugins;
    AudioReader* ple_Reader;
    SendList* ple_Sends;
    SurroundPanInfo* ple_SurroundPan;
    int32_t ple_Curves;  // counter of ple_CurveList
    int32_t ple_LoadIndex;
    struct ObjectExtInfo* ple_ExtInfo;
    void* ple_EffectChain;  // the object's effect chain (effect framework)
    // Pan fields of the object editor and the render engine.
    int32_t ple_Pan;           // -1..1 as p x 32767, positive towards the right
    float ple_StereoWidth;     // -1..1, the right pan of the two-channel pan modes
    int32_t ple_CacheFillStamp;  // the play cache: where its cached data end, 0 when not walked
};

// The object-editing names of the geometry fields, mapped onto the record. One
// table so that the editing code, the renderer and the project files agree on
// which word holds what:
//   editing name           record field              scale / meaning
//   ple_SrcStart/SrcEnd    ple_SourceStart/End       source span, arrangement samples
//   ple_EffEnd             ple_EndZeit2              end after automatic crossfades
//   ple_EffFadeIn/Out      ple_FadeIn2/FadeOut2      fades after automatic crossfades
//   ple_FadeInOffset/Out   ple_FadeInShape/OutShape  fade offset ratio 0..1 outside the border
//   ple_FadeInAnchor/Out   ple_FadeInEndSource/      nominal start / end border, source scale
//                          ple_FadeOutStartSource
//   ple_LoopStart/End      ple_Words5[0]/[1]         loop points, source scale; the loop flag
//                                                    is 0x40 of ple_Flags (the renderer's bit;
//                                                    0x40 of ple_Flags2 is the beat-marker option)
//   ple_Volume             ple_Word3                 integer gain, 65535 = unity
//   ple_WaveStart/End      ObjectExtInfo words 80/81 source span in source-file samples
//   ple_Hotspot            ObjectExtInfo word 82     snap point offset from the start
//   ple_OriginalTime       ObjectExtInfo words 83/84 64-bit original time (none: negative)
//   drag snapshot          ObjectExtInfo words 85..89 start, eff. end, track, volume, stretch
// (ple_Words7 holds the source tempo of a new object and is not geometry.)
constexpr int kOeWaveStart = 80, kOeWaveEnd = 81, kOeHotspot = 82, kOeOriginalLow = 83, kOeOriginalHigh = 84,
              kOeSavedStart = 85, kOeSavedEffEnd = 86, kOeSavedTrack = 87, kOeSavedVolume = 88,
              kOeSavedStretch = 89, kOeWaveValid = 90;
// The take an object plays: ObjectExtInfo word 100 the calendar time of its recording
// (0 unknown), word 101 its take track (-1 none); bit OE_ORIGINAL_SET of word 90 marks
// words 83/84 as holding an original time.
constexpr int kOeRecordTime = 100, kOeTakeTrack = 101;
constexpr int32_t OE_ORIGINAL_SET = 0x2;
constexpr uint32_t PLE_SELECTED = 0x1, PLE_LOCKED = 0x4, PLE_LOOP = 0x40, PLE_AUTOXFADE = 0x100, PLE_MARKED = 0x400000;
constexpr uint32_t PLE2_WIDE_STRETCH = 0x20;
constexpr uint32_t PLE3_FIRST = 0x1, PLE3_FOLLOWING = 0x2, PLE3_NO_END_EDITS = 0x40;
inline int32_t& ple_SrcStart(PlayListEntry* o) { return o->ple_SourceStart; }
inline int32_t& ple_SrcEnd(PlayListEntry* o) { return o->ple_SourceEnd; }
inline int32_t& ple_EffEnd(PlayListEntry* o) { return o->ple_EndZeit2; }
inline int32_t& ple_EffFadeIn(PlayListEntry* o) { return o->ple_FadeIn2; }
inline int32_t& ple_EffFadeOut(PlayListEntry* o) { return o->ple_FadeOut2; }
inline double& ple_FadeInOffset(PlayListEntry* o) { return o->ple_FadeInShape; }
inline double& ple_FadeOutOffset(PlayListEntry* o) { return o->ple_FadeOutShape; }
inline int32_t& ple_FadeInAnchor(PlayListEntry* o) { return o->ple_FadeInEndSource; }
inline int32_t& ple_FadeOutAnchor(PlayListEntry* o) { return o->ple_FadeOutStartSource; }
inline int32_t& ple_LoopStart(PlayListEntry* o) { return o->ple_Words5[0]; }
inline int32_t& ple_LoopEnd(PlayListEntry* o) { return o->ple_Words5[1]; }
inline int32_t& ple_Volume(PlayListEntry* o) { return o->ple_Word3; }
inline bool ple_Looped(const PlayListEntry* o) { return (o->ple_Flags & PLE_LOOP) != 0; }

// Stands for an object inside an undo copy (pooled).
struct UndoPlayListEntry {
    EngineNode node;
    uint8_t ple_Kind;
    uint8_t ple_KindPad[3];
    int32_t upl_Word;
    PlayListEntry* upl_Entry;
};

// The beat tag of a marker named "Beat": later copies know it even after a rename.
constexpr uint32_t kMarkerBeatTag = 0x40000;

// A marker (kind 3) or range (kind 4) (pooled).
struct MarkerListEntry {
    EngineNode node;
    uint8_t ple_Kind;
    uint8_t ple_KindPad[3];
    int32_t mle_Start;
    int32_t mle_End;
    int32_t mle_Top;
    int32_t mle_Bottom;
    uint32_t mle_Flags;  // 0x100 tempo, 0x200 CD track, 0x400 CD index, 0x800 CD pause, 0x40000 beat tag
    uint32_t mle_Flags2;
    uint32_t mle_Flags3;  // 0x100 from a WAVE cue point, 0x40000 used by the tempo map
    char* mle_Name;
    char mle_NameBuffer[30];
    uint8_t mle_CdData[20];
    int16_t mle_CdHalf;
    int32_t mle_CdWord;
    uint8_t* mle_CdText;  // 1288 bytes, category 1
    int32_t mle_CueId;
    uint8_t mle_Reserved[16];
    int64_t mle_Time;
    int32_t mle_Words[2];
    char* mle_Comment;  // 260 characters, category 1
    // Tempo markers (the tempo map): meter, state, tempo, ramp slope and the
    // marker's position in measures and in quarter notes.
    int32_t mle_Value1;  // meter numerator
    int32_t mle_Value2;  // meter denominator
    uint32_t mle_State;  // MLE_STATE_*
    double mle_Tempo;    // quarter notes per minute at the marker
    double mle_Slope;    // BPM per second of the linear ramp that starts here
    double mle_Measure;  // position in measures, counted from 0
    double mle_Quarters; // position in quarter notes from the project start
};
constexpr uint32_t MLE_TEMPO = 0x100, MLE_CDTRACK = 0x200, MLE_CDINDEX = 0x400, MLE_CDPAUSE = 0x800;
constexpr uint32_t MLE_TEMPO_MARKER = MLE_TEMPO;
// mle_State bits of a tempo marker.
constexpr uint32_t MLE_STATE_BAR_POSITION = 0x10, MLE_STATE_RAMP = 0x20, MLE_STATE_METER = 0x40,
                   MLE_STATE_INVALID = 0x80;
constexpr int kCdTextBytes = 1288;
constexpr int kProjectCdTextBytes = 1544;  // the project's disc-level CD-TEXT block (pi_CdInfo)
constexpr int kCommentBytes = 260;
constexpr int kLongNameBytes = 128;

// Per-object extension owned by object editing (memory category 1).
struct ObjectExtInfo {
    int32_t oe_Words[112];   // word 101 starts at -1
    RubberBand* oe_Curves;   // word 102 of the record: a block of 20 curves (category 12), or none
    // The object's start and end in quarter notes, kept across tempo changes.
    double oe_StartQuarters;
    double oe_EndQuarters;
};
constexpr int kObjectExtCurves = 20;

// Per-object channel map (memory category 1).
struct ObjectChannelMap {
    uint8_t ocm_OutputFlags[16];
    uint8_t ocm_Map[16];      // source channel i -> output i
    uint8_t ocm_Map2[16];     // 255 = unassigned
    uint8_t ocm_Map3[32];     // 255 = unassigned
    int16_t ocm_Halves[2];    // -1, -1
    uint8_t ocm_Bytes[3];
    uint8_t ocm_Flag;
};

// ---------------------------------------------------------------------------
// Virtual sample pointers

struct ProgressRecord;

// A cursor on one sample that walks its blocks and holds the page of the block it
// stands on (memory category 10; a node of the sample's si_PointerList).
struct VPointer {
    EngineNode node;
    SampleInfo* vp_Sample;
    BlockEntry* vp_Block;
    int32_t vp_Width;  // 1 signed 8-bit, 2 signed 16-bit, 4 float
    uint8_t* vp_Current;
    uint8_t* vp_PageStart;
    uint8_t* vp_PageEnd;
    uint32_t vp_Flags;  // 1 read, 2 write, 4 build peaks and colour data
    int32_t vp_ProgressFrom;
    int32_t vp_ProgressTo;
    int32_t vp_ProgressOn;
    ProgressRecord* vp_Progress;
    int32_t vp_Overruns;
    int32_t vp_Quiet;
    float* vp_Noise;
};
constexpr uint32_t VP_READ = 1, VP_WRITE = 2, VP_PEAKS = 4;

// One page of the sample page cache (memory category 5; page memory category 6).
struct PageEntry {
    EngineNode node;
    uint8_t* pe_Memory;
    int32_t pe_Size;
    SampleInfo* pe_Sample;
    uint32_t pe_Flags;  // 2 dirty
    int32_t pe_Users;
    int32_t pe_FirstIndex;
    int32_t pe_EndIndex;
    int32_t pe_ReleaseStamp;
    BlockEntry* pe_Block;
    int64_t pe_PhysStart;
    int64_t pe_PhysEnd;
};
constexpr uint32_t PE_DIRTY = 2;

// ---------------------------------------------------------------------------
// Projects

// The caller-filled parameters of a new sample; the leading part of ProjektRequest.
struct SampleRequest {
    int64_t sr_Length;
    int32_t sr_Bits;
    uint8_t sr_OpenFlags;  // bit 0 read only, bit 1 do not set the file's size
    uint8_t sr_OpenPad[3];
    uint32_t sr_Flags;
    char sr_SourceName[260];
    AudioReader* sr_Reader;
    int32_t sr_ReaderKind;  // 0 PCM, 1 MP3, 2 MPEG audio, 5 AIFF, 7 Ogg Vorbis
    int32_t sr_Tracks;
    const char* sr_Name;
    const char* sr_Folder;
    int32_t sr_Kind;  // 1 wave project, 2 virtual project
};

// The caller-filled parameters of a new project (also the application's NewProjectRequest).
struct ProjektRequest {
    SampleRequest pr_Sample;
    uint32_t pr_Options;  // 2 one-wave view, 4 read-only compressed, 0x10 not listed, 0x20 no template,
                          // 0x100 no window, 0x200 the tracks of a new project from its layout
    int32_t pr_RequestWord;
    int32_t pr_SampleRate;
    int32_t pr_VisibleTracks;
    int32_t pr_Template;
    double pr_Tempo;       // 0 = 120
    int32_t pr_Resolution; // 0 = 384
    int32_t pr_Extra[3];
};
using NewProjectRequest = ProjektRequest;

// One system-exclusive message of a MIDI project: a singly linked block whose
// record and bytes come from the C library heap.
struct SysExBlock {
    SysExBlock* sx_Next;
    uint32_t sx_Flags;
    int32_t sx_Id;  // the 24-bit id that F0/F7 events refer to, -1 when absent
    int32_t sx_Bytes;
    uint8_t* sx_Data;
};
// The SysEx list of a MIDI project: head, counter and the list's flag word.
struct SysExList {
    SysExBlock* sxl_Head;
    int32_t sxl_Count;
    uint32_t sxl_Flags;
};
// Frees every block of a SysEx list and empties it.
void FreeSysExList(SysExList* list);

// One open project (wave, virtual or MIDI) or an undo copy (memory category 7).
struct ProjektInfo {
    EngineNode node;
    char pi_Name[260];
    char pi_Extension[8];
    EngineList pi_TrackList;
    EngineList pi_RangeList;
    int32_t pi_RangeCount;
    EngineList pi_MarkerLists[2];
    int32_t pi_MarkerCounts[2];
    MarkerListEntry* pi_CurrentRange;
    MarkerListEntry* pi_CurrentMarker;
    EngineList pi_UndoList;
    int32_t pi_UndoCount;
    int32_t pi_UndoPosition;
    EngineList pi_WaveUndoList;
    int32_t pi_WaveUndoCount;
    int32_t pi_WaveUndoPosition;
    int32_t pi_WaveUndoState;  // 0 none yet, 4 entry made, 1 last step undo, 2 last step redo
    int32_t pi_VisibleStartChannels[3];
    int32_t pi_VisibleEndChannels[3];
    int32_t pi_Displays;
    int32_t pi_CurrentDisplay;
    int32_t pi_DrawMode;
    int32_t pi_ViewWord;
    int32_t pi_RangeFullHeight;
    int32_t pi_Length;
    int32_t pi_BytesPerSample;
    int32_t pi_Kind;  // 1 wave project, 2 virtual project
    uint32_t pi_SampleFlags;
    int32_t pi_MeterNumerator;
    int32_t pi_MeterDenominator;
    double pi_Tempo;
    // The playback-speed factor the project was last adapted to its tempo with
    // (the play parameters' speed); 0 none.
    double pi_SpeedFactor;
    float pi_TuningFrequency;
    int32_t pi_Resolution;
    double pi_SamplesPerQuarter;
    int32_t pi_ViewWords[6];
    int32_t pi_TimeFormat;
    uint32_t pi_ViewOptions;
    char pi_Folder[260];
    void* pi_LastFolder;
    RangeInfo pi_RangeInfo;
    RangeInfo pi_StoredRanges[5];
    TrackDisplay pi_TrackDisplays[6];
    DynamicsBlock pi_Dynamics;
    int32_t pi_Changed;
    int32_t pi_ChangeCount;
    uint32_t pi_Flags;
    void* pi_View;
    void* pi_Window;
    char pi_LinkFile[520];
    uint32_t pi_LinkFlags;
    int32_t pi_LinkOffset;
    double pi_LinkRatio;
    WindowPlacement pi_WindowPlacement;
    int32_t pi_VisibleTracks;
    void* pi_TrackTemplate;
    int32_t pi_TemplateIndex;
    int32_t pi_ProjectId;
    int64_t pi_CreationTime;
    int64_t pi_SaveTime;
    void* pi_MixerWindowState;
    // The eight aux channels of the mixer: allocated by GetAuxChannels when first
    // asked for (a wave project, one per source file, never is), freed with the project.
    MixChannel* pi_AuxChannels;
    EngineOwnedObject* pi_EditorWindow;
    uint8_t* pi_MidiEvents;
    int32_t pi_MidiEventBytes;
    uint8_t* pi_MidiEvents2;
    int32_t pi_MidiEventBytes2;
    EngineList pi_SubProjects;
    int32_t pi_SubProjectCount;
    int32_t pi_SubProjectId;
    EngineList pi_MidiEditors;
    int32_t pi_MidiEditorCount;
    void* pi_BwfInfo;
    int32_t pi_ChunkWords[20];
    EngineList pi_Buses;
    int32_t pi_BusCount;
    // The master bus, out of line: a virtual project has it from creation (first in
    // pi_Buses); a wave project (one per source file) and an undo copy get it on first
    // use through ProjektMasterBus. Read it through MasterBusOf.
    BusRecord* pi_MasterBus;
    int32_t pi_PluginLatency;
    char pi_UndoName[260];
    int32_t pi_UndoKeep;
    // An undo copy's objects kept packed (see ObjectCopy.h) until they are first
    // needed as records; none when its tracks hold them as records.
    struct PackedUndoObjects* pi_PackedObjects;
    int32_t pi_CdWord;
    char pi_CdTexts[2][16];
    void* pi_CdInfo;
    uint32_t pi_State;
    int32_t pi_Mode;  // number of tracks, counter of pi_TrackList
    int32_t pi_SampleRate;
    int32_t pi_Headroom;
    PluginSlotList* pi_Instruments;
    // The surround speaker setup, out of line like the master bus (ProjektSurround,
    // SurroundOf).
    SurroundSetup* pi_Surround;
    EngineOwnedObject* pi_DisplayObjects[3][3];
    int32_t (*pi_HostCallback)(int32_t code, void* instrument);
    SpectrumCache* pi_SpectrumCache;
    int32_t pi_Hidden;
    char pi_StoredFolder[260];
    int32_t pi_Extra[3];
    void* pi_Scratch;
    int32_t pi_ScratchBytes;
    void* pi_SamplerBlock;
    void* pi_InfoTexts;
    void* pi_VrekRecord;
    int32_t pi_DisplayTimeOffset;   // ms added to the SMPTE-style position texts
    uint32_t pi_Flags2;             // bit 0: the tempo markers are ignored
    MarkerListEntry pi_TempoStart;  // the built-in start tempo marker (in no list)
    int32_t pi_OutputMode;          // virtual projects: 1 = all output through the default device
    uint32_t pi_OutputChannelMask;  // 0x800 silences the second output channel, 0x1000 the first
    uint32_t pi_PlayModeWord;       // bit 0x10: playing backwards (kept by the play engine)
    // A preview source's copy of the playing project's value (GlobalInfo's
    // gi_PlayingProjectValue), taken at each of its device buffers.
    int32_t pi_PlayingProjectValue;
    // Project values that project files store (owned by the view, mixer and CD Parts).
    int32_t pi_DisplayStateWords[2];
    int32_t pi_ViewWordArrays[2][4];
    uint32_t pi_OutputFlagWords[2];
    int32_t pi_CrossfadeOption;
    char pi_CdTitle[128];
    int32_t pi_FileVersion;          // format version of the file the project came from
    int32_t pi_ViewStates[3][4][2][5];  // stored view states: section, slot, record
    uint32_t pi_ViewTableFlags[2][4];   // bit 1: the slot of the table is stored
    int32_t pi_SelectedSnapshot;
    int32_t pi_SnapshotOption;
    MixerSnapshot pi_Snapshots[kMixerSnapshots];
    MixerSnapshot pi_UndoSnapshots[2];
    int32_t pi_SnapshotUndoCounter;
    // The mixer's snapshot buttons: the snapshot on the first one (a multiple of the
    // buttons shown) and the last recalled snapshot (index + 1; 0 none).
    int32_t pi_SnapshotBank;
    int32_t pi_LastRecalledSnapshot;
    SysExList pi_SysEx;  // MIDI projects
    // MIDI projects: the file they came from (track count, tracks used, note-ons with
    // velocity), and the MIDI project this one was copied from (none for an original).
    int32_t pi_MidiFileTracks;
    int32_t pi_MidiTracksUsed;
    int32_t pi_MidiNoteCount;
    ProjektInfo* pi_MidiOrigin;
    ProjektInfo* pi_ShownWave;  // a one-track view (pi_Flags 0x4000000): the wave project it shows
    int32_t pi_TakeCounter;     // the take number of the next recording (0 not yet set)
    int32_t pi_CdStartOffset;   // the sample that starts the CD programme (set by Make CD)
    // 1 when the tracks' record file names already follow the project's file name (a
    // project named at its creation, the template, the halves of a channel split).
    int32_t pi_Named;
    // The folder the project's MIDI link settings take their files from: the project's
    // own folder, set with it when a new project is made from a template.
    char pi_MidiLinkFolder[260];
    // The frames added beyond an object's end when an edit of it lengthens the
    // project (0: the project ends where the object does). Held in memory only.
    int32_t pi_EndMargin;
};
constexpr uint32_t PI_FLAGS2_TEMPO_MAP_OFF = 0x1;

// The project's master bus and surround setup, made with a new project's values on
// first use (a project whose master bus is made here has it first in pi_Buses).
// Null only when out of memory.
BusRecord* ProjektMasterBus(ProjektInfo* pi);
SurroundSetup* ProjektSurround(ProjektInfo* pi);
// The same for reading: a project without its own yet reads a new project's values.
const BusRecord& MasterBusOf(const ProjektInfo* pi);
const SurroundSetup& SurroundOf(const ProjektInfo* pi);

// pi_Flags
// pr_Options: a new virtual project's tracks take the kinds and pans of its layout.
constexpr uint32_t PR_LAYOUT_TRACKS = 0x200;

constexpr uint32_t PF_READONLY = 0x10, PF_READER = 0x20, PF_CDINFO = 0x4000, PF_NOUNDO = 0x20000,
                   PF_SUBPROJECT = 0x40000, PF_SUBSTITUTE = 0x1000000, PF_ONEWAVEVIEW = 0x4000000,
                   PF_SIDEFILE = 0x20000000, PF_VIRTUAL = 0x40000000;
// pi_State
constexpr uint32_t PS_UNDOCOPY = 2, PS_NOWINDOW = 0x400, PS_DELETING = 0x2000, PS_WRITECHUNKS = 0x4000,
                   PS_TEMPORARY = 0x200000, PS_PEAKSPENDING = 0x10000000, PS_KEEPOPEN = 0x20000000;

// Describes one chunk of a pool.
struct PoolInfo {
    EngineNode node;
    uint8_t* pool_Memory;
    uint8_t* pool_End;
};

static_assert(std::is_trivially_copyable_v<ProjektInfo>);
static_assert(std::is_trivially_copyable_v<SampleInfo>);
static_assert(std::is_trivially_copyable_v<PlayListEntry>);
static_assert(std::is_standard_layout_v<ProjektInfo> && std::is_standard_layout_v<SampleInfo>);
