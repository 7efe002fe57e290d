// The 20 automation-curve slots of a track: switches and defaults, point
// insertion and removal, copying, shifting and rescaling, the interpolation the
// render engine calls per block, and automation writing while playback runs.
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct AudioOutUnit;  // an output unit of the audio engine

// Slots.
constexpr int32_t kCurveVolume = 0, kCurvePan = 1, kCurveFirstController = 2, kCurveLastController = 17,
                  kCurveSpare = 18, kCurveSurroundDepth = 19;
// si_TrackFlags switches of the volume, pan and surround-depth curves, and the stereo link.
constexpr uint32_t TF_SURROUNDCURVE = 0x40000000, TF_LINKED = 0x8000;
// tc_Flags.
constexpr int32_t TC_ON = 0x1, TC_ACTIVE = 0x2, TC_FIXED = 0x20;
constexpr int32_t kNoFixedValue = -65536;
// rle_Shape bits of track-curve points.
constexpr int32_t RLE_SELECTED = 0x1, RLE_HANDLE = 0x2, RLE_SELECTED2 = 0x4, RLE_HANDLE2 = 0x8, RLE_GAP = 0x20,
                  RLE_MOVING = 0x400000;
// rle_Word bit: remembered selection state of the view's point selection.
constexpr int32_t RLE_WORD_REMEMBERED = 0x4;
// Status bits of GetCurveValueCached.
constexpr uint32_t CV_GAP = 0x20, CV_OUTSIDE = 0x40;

// A point reported by the value look-ups.
struct CurvePointRef {
    int32_t position;
    float value;
};

// What the curve code asks of other subsystems; any hook may be left empty.
struct TrackCurveHooks {
    // The stereo-linked partner of a track, or none (without the hook: none).
    SampleInfo* (*GetLinkedTrack)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // The colour of controller slot 2..17: the slot's own colour word, or entry
    // slot - 2 of the controller colour table when it is -1. Without the hook the
    // slot's own colour, else the scheme's curve colour.
    COLORREF (*GetControllerColour)(SampleInfo* track, int32_t slot) = nullptr;
    // The current varispeed factor, 1.0 for normal speed (without the hook: 1.0).
    double (*GetPlaybackSpeed)() = nullptr;
    // An output unit's buffer length in samples and its loop start and end; 0 when
    // the unit gives none (without the hook nothing is written).
    int (*GetUnitLoop)(AudioOutUnit* unit, int32_t* bufferLength, int32_t* loopStart, int32_t* loopEnd) = nullptr;
    // Refreshes a track's TrackExtInfo switches from its track flags (without the
    // hook: the extension's hidden flag follows si_TrackFlags 0x1).
    void (*RefreshTrackExtSwitches)(SampleInfo* track) = nullptr;
};
TrackCurveHooks& GetTrackCurveHooks();

// --- slots and switches -------------------------------------------------------
TrackCurve* GetCurveSlot(SampleInfo* track, int32_t slot);
// Volume, pan and surround depth are switched by a track flags word: the one given,
// or, when none is given, the track's own (IsCurveActive then gives 0 for volume and pan).
int IsCurveOn(SampleInfo* track, const uint32_t* trackFlags, int32_t slot);
int IsCurveActive(SampleInfo* track, const uint32_t* trackFlags, int32_t slot);
int32_t GetCurveDefault(SampleInfo* track, int32_t slot);
float GetCurveFirstValue(SampleInfo* track, int32_t slot);
float GetCurveLastValue(SampleInfo* track, int32_t slot);
COLORREF GetCurveColour(SampleInfo* track, int32_t slot);

// --- setting points -----------------------------------------------------------
// Sorted insert; at most two points share a position (a third overwrites the second).
RubberListEntry* InsertCurvePoint(TrackCurve* curve, int32_t position, float value, int32_t flags, double absolute);
// Appends without sorting (loaders and copies); the absolute value starts at 0.
RubberListEntry* AddCurvePoint(TrackCurve* curve, int32_t position, float value, int32_t flags);
RubberListEntry* SetCurvePoint(SampleInfo* track, int32_t position, int32_t value, int32_t flags, int32_t slot,
                               int force);
RubberListEntry* AppendCurvePoint(SampleInfo* track, int32_t position, int32_t value, int32_t flags, int32_t slot,
                                  int force);
void PruneRedundantPoint(SampleInfo* track, RubberListEntry* point, int32_t slot);
void CopyCurvePointsToSlot(SampleInfo* track, int32_t offset, TrackCurve* source, int32_t slot);

// --- removing points ----------------------------------------------------------
// Unlinks a point of the curve, clears a cursor naming it and returns it to the pool.
void RemoveCurvePoint(TrackCurve* curve, RubberListEntry* point);
void DeleteCurvePoint(SampleInfo* track, RubberListEntry* point, int32_t slot, int mirror);
// from < to: removes [from, to). from >= to: removes (to, from]; with keep, one
// point is left at from that keeps the curve's value there.
void DeleteCurvePoints(ProjektInfo* ignored, SampleInfo* track, int32_t from, int32_t to, int32_t slot, int keep);
void DeleteTrackCurveRange(SampleInfo* track, int32_t start, int32_t end, int closeGap);

// --- copying and moving -------------------------------------------------------
int CopyCurve(TrackCurve* target, const TrackCurve* source);
int CopyTrackCurves(ProjektInfo* source, ProjektInfo* target, int32_t from, int32_t to, int32_t firstSourceTrack,
                    int32_t firstTargetTrack, int32_t trackCount, int append, int32_t offset);
int CopyTrackCurvesOffset(SampleInfo* target, SampleInfo* source, int32_t offset);
int AddProjectCurvesOffset(ProjektInfo* source, ProjektInfo* target, int32_t offset);
// Modes: 1 remove the span a..b, 2 insert a span a..b, 3 crop to a..b (project form only).
void ShiftCurvePositions(ProjektInfo* pi, int32_t a, int32_t b, int mode);
void ShiftTrackCurvePositions(SampleInfo* track, int32_t a, int32_t b, int mode);
void HalveCurvePositions(ProjektInfo* pi);
void ScaleCurveValues(SampleInfo* track, int32_t ignored, int32_t level, int32_t slot);

// --- reading values -----------------------------------------------------------
float GetCurveValue(TrackCurve* curve, int32_t position, int32_t end, float startValue, float endValue,
                    CurvePointRef* previous, CurvePointRef* next);
float GetCurveValueCached(TrackCurve* curve, int32_t position, int32_t end, float defaultValue, uint32_t* status,
                          CurvePointRef* previous, CurvePointRef* next);
int32_t GetCurveValueAtEx(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t slot, CurvePointRef* previous,
                          CurvePointRef* next);
int32_t GetCurveValueAt(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t slot);
int32_t GetVolumeCurveValue(ProjektInfo* pi, SampleInfo* track, int32_t position);
int32_t GetPanCurveValue(ProjektInfo* pi, SampleInfo* track, int32_t position);

// --- writing automation -------------------------------------------------------
// Called while playback runs with the value v for position x; q is the position
// of the previous call.
void WriteAutomationPoint(AudioOutUnit* unit, ProjektInfo* pi, SampleInfo* track, int32_t value,
                          int32_t previousPosition, int32_t position, int32_t slot);
