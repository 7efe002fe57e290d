// The object engine of virtual projects: the numbered object operations over one
// track or all tracks, the primitive edits (split, attribute copy, copy into a
// window, paste, delete, delete a window, open a gap), the position shifting that
// follows structural edits, the group numbers that stay unique across open
// projects, and the default fades that the edits leave at their edit points.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// --- object flag bits used by the operations ----------------------------------------
constexpr uint32_t PLE_SELECTED2 = 0x2;   // cleared together with the selection
constexpr uint32_t PLE_FRESH = 0x10;      // made by a split or a duplicate; pasted groups get new numbers
constexpr uint32_t PLE_MUTED = 0x200080;  // both bits together: the object is muted
constexpr uint32_t PLE_TOPFLAG = 0x80000000u;
// ple_Flags3: an input unit records into the object (no end edits meanwhile) / the
// object lost its recording unit.
constexpr uint32_t PLE3_RECORDING = PLE3_NO_END_EDITS, PLE3_RECORD_LOST = 0x80;

// The saved group number lives in the second 16-bit group field.
inline uint16_t& ple_SavedGroup(PlayListEntry* o) { return o->ple_Half2; }

// --- numbered object operations ------------------------------------------------------
// The op codes are the interface between the menu commands, the mouse code, the
// object managers and the engine; they keep their numbers.
enum ObjectOp : int {
    OBJOP_DELETE_SELECTED = 1,        // delete selected (locked ones stay with "Disable Deleting")
    OBJOP_SELECT_WINDOW = 2,          // select objects overlapping [a, b)
    OBJOP_DESELECT_WINDOW = 3,        // deselect objects overlapping [a, b); 1 when one was selected
    OBJOP_TOGGLE_SELECTION = 4,
    OBJOP_LOCK = 5,                   // lock selected
    OBJOP_UNLOCK = 6,                 // unlock selected
    OBJOP_SPLIT = 7,                  // split selected at a (b: default fades switch)
    OBJOP_SET_HOTSPOT = 8,            // hotspot offset := a - start (selected)
    OBJOP_DELETE_UNSELECTED = 9,
    OBJOP_DUPLICATE = 10,             // duplicate selected, shifted by b - a
    OBJOP_GROUP = 11,                 // saved group := group; group := a (selected)
    OBJOP_UNGROUP = 12,               // group := saved group; saved := 0; deselect (selected)
    OBJOP_SELECT_GROUP = 13,          // select objects of group a
    OBJOP_BACK_COLOUR = 14,           // background colour := a (selected)
    OBJOP_NAME = 15,                  // name := the text a points to (selected)
    OBJOP_FORE_COLOUR = 18,           // foreground colour := a (selected)
    OBJOP_MARK_GROUP_UNSELECTED = 22, // mark unselected objects of group a
    OBJOP_CHAIN_SELECTED = 23,        // 22, then mark the followers of selected/marked objects (b: depth)
    OBJOP_SPLIT_LINEAR = 24,          // as 7 with the alternate (linear) fade
    OBJOP_MARK_GROUP = 25,            // mark objects of group a
    OBJOP_CHAIN_MARKED = 26,          // 25, then mark the followers of marked objects (b: depth)
    OBJOP_DELETE_GAP = 27,            // as 1; result: length + 1 of the first run's last object
    OBJOP_HOLD_GROUP = 28,            // marked objects of group a: move by b into the holding list
    OBJOP_MARK_FROM = 29,             // mark objects starting at or after a (and their groups)
    OBJOP_CLEAR_MARKS = 30,
    OBJOP_MOVE_FROM = 31,             // move objects starting at or after a by b
    OBJOP_MOVE_MARKED_FROM = 32,      // move marked objects starting at or after a by b
    OBJOP_MOVE_MARKED = 33,           // move marked objects by b and keep the list sorted
    OBJOP_MARK_AFTER_SELECTED = 34,   // mark everything behind the first selected object
    OBJOP_STORE_MUSICAL = 35,         // MIDI sources: store musical positions (selected)
    OBJOP_APPLY_MUSICAL = 36,         // MIDI sources: apply musical positions (selected)
    OBJOP_DESELECT_GROUP = 37,        // deselect objects of group a
};

// Runs operation `op` on every object of one track; `a` carries a position, a
// group number, a colour or (op 15) a pointer to the name text. Returns, for op 3,
// 1 when an overlapping object was selected before; for op 27 the gap value; else 0.
// Ends with the track's automatic crossfades brought up to date.
int DoTrackObjectOperation(ProjektInfo* pi, SampleInfo* track, intptr_t a, int32_t b, int op);
// The same over every track of a virtual project (0 and nothing for other kinds).
// The last track's result; for op 27 the smallest positive result of all tracks.
int DoObjectOperation(ProjektInfo* pi, intptr_t a, int32_t b, int op);
// DoObjectOperation (pi, a, 0, op); nothing for no project.
int RunObjectOperation(ProjektInfo* pi, intptr_t a, int op);
// Every selected object of a virtual project gets its saved group number back and
// loses its selection (OBJOP_UNGROUP); then the project event 14 is sent.
void RestoreSavedObjectGroups(ProjektInfo* pi);

// A copy of `object` moved by d, inserted in order (d = 0: directly behind it);
// 1, or 0 when no entry could be made.
int DuplicateObjectShifted(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object, int32_t d);
// Moves an object whose start left its place in the list back into order; 1 when moved.
int ResortObject(SampleInfo* track, PlayListEntry* object);

// The holding list of a track (filled by op 28), and putting its objects back
// into the track's object list in order. 0 / none when the track has no room for one.
EngineList* TrackHoldingList(SampleInfo* track, int32_t** counter);
int RestoreHeldObjects(SampleInfo* track);

// --- split, copy, paste, delete ----------------------------------------------------
constexpr int SPLIT_KEEP_LEFT = 1;    // only cut: no right part is made
constexpr int SPLIT_RIGHT_ONLY = 2;   // the object itself becomes the right part
constexpr int SPLIT_LINEAR_FADE = 4;  // alternate (linear) fades at the cut

// Splits `object` at `position`: the right part (a new object, or the object
// itself when it became the right part), or none (only cut, or no memory).
// `fades` switches the default fades at the cut (with the project's auto-crossfade mode).
PlayListEntry* SplitObject(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object, int32_t position, int fades,
                           int options);

// CopyObjectAttributes option bits.
constexpr uint32_t COA_INSTRUMENT = 0x1, COA_CUT_FADES = 0x100, COA_NO_BUILT_FADES = 0x200,
                   COA_REBUILD_FADES = 0x400, COA_KEEP_FLAG21 = 0x800, COA_TAKE_ID = 0x1000,
                   COA_TAKE_ID2 = 0x2000, COA_KEEP_LINKS = 0x4000, COA_SETTINGS_ONLY = 0x8000,
                   COA_KEEP_SELECT2 = 0x10000, COA_KEEP_SOURCE = 0x8000000;
// Copies everything of `source` onto `target` (attachments duplicated); 1, 0 on bad input.
int CopyObjectAttributes(ProjektInfo* pi, PlayListEntry* target, PlayListEntry* source, uint32_t options,
                         ProjektInfo* sourceProject);
// A copy of `object` placed into `targetTrack` behind `predecessor`, positioned
// relative to a and cut to the window [a, b). The copy, or none.
PlayListEntry* CopyObjectIntoWindow(ProjektInfo* pi, SampleInfo* sourceTrack, SampleInfo* targetTrack,
                                    PlayListEntry* object, PlayListEntry* predecessor, int32_t a, int32_t b,
                                    uint32_t options, ProjektInfo* sourceProject);
// Cuts an object placed relative to its window start to [0, windowLength): a cut
// edge loses its fade with option COA_CUT_FADES, other fades are limited to the length.
void FitObjectToWindow(PlayListEntry* copy, int32_t windowLength, uint32_t options);
// (CopyTrackObjectsInRange (pi, from, to, a, b, options) is in engine/projects/ObjectCopy.h.)

// A copy of `object` moved from `from` to `to` (ratio r != 0, 1: positions scaled
// by 1/r and the copy stretched), inserted behind predecessor. The copy, or none.
PlayListEntry* PasteObjectAt(ProjektInfo* pi, SampleInfo* sourceTrack, SampleInfo* targetTrack, PlayListEntry* object,
                             PlayListEntry* predecessor, int32_t to, int32_t from, double ratio);
// Pastes the source track's objects starting at or after `from` to `to` (with
// onlyWithin: only those ending by from + limit - to); select / name applied to the
// copies. 1, or 0 when an entry could not be made.
int PasteTrackObjects(ProjektInfo* pi, SampleInfo* sourceTrack, SampleInfo* targetTrack, int32_t from, int32_t to,
                      int32_t limit, int select, const char* name, double ratio, int onlyWithin);
// Every object of the source track, moved by offset. 1, or 0 on an allocation failure.
int PasteAllTrackObjects(ProjektInfo* pi, SampleInfo* sourceTrack, SampleInfo* targetTrack, int32_t offset);
PlayListEntry* PasteObjectOffset(ProjektInfo* pi, SampleInfo* sourceTrack, SampleInfo* targetTrack,
                                 PlayListEntry* object, int32_t offset);

// Unlinks and frees one object (editors emptied, source sample released).
void DeleteObject(ProjektInfo* pi, SampleInfo* track, PlayListEntry* object);

// DeleteTrackRange / OpenTrackGap options.
constexpr int RANGE_SPLIT = 1, RANGE_MARK_ONLY = 2, RANGE_MOVE_MARKED = 4;
// Deletes the objects starting in [a, b); with close the objects behind b move left
// by b - a (option 2: only marked; option 4: keep the inside, move marked ones).
int DeleteTrackRange(ProjektInfo* pi, SampleInfo* track, int32_t a, int32_t b, int close, int options);
// Moves the objects at or after position right by end - position.
int OpenTrackGap(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t end, int options);
// Splits every object of the track that contains position.
int SplitTrackObjectsAt(ProjektInfo* pi, SampleInfo* track, int32_t position);
// Splits every selected object containing position; 0 as soon as one split fails.
int SplitSelectedObjectsAt(ProjektInfo* pi, int32_t position);

// Clip and extract helpers.
int CopySelectedObjectsIntoWindow(ProjektInfo* pi, SampleInfo* track, SampleInfo* target, int32_t a, int32_t b);
int MoveSelectedObjectsToTrack(SampleInfo* track, SampleInfo* target, int32_t a);
int MoveWindowObjectsToTrack(ProjektInfo* pi, SampleInfo* track, SampleInfo* target, int32_t a, int32_t b,
                             int options);
int CropTrackToWindow(ProjektInfo* pi, SampleInfo* track, int32_t a, int32_t b);
int TrimSelectedObjectsToWindow(SampleInfo* track, int32_t a, int32_t b);

// The checks every paste from the clipboard makes before it changes anything: the
// target is not MIDI-only (19143), the clipboard of the target's kind exists
// (21268), is not the target itself (21246) and is not empty (21269). The
// clipboard, or none after the message was shown.
ProjektInfo* CheckClipForPaste(ProjektInfo* target);

// 0 only when two objects are equal in everything an undo copy keeps.
int ObjectsDiffer(PlayListEntry* a, PlayListEntry* b);

// --- position shifting ----------------------------------------------------------------
constexpr int SHIFT_DELETE = 1, SHIFT_INSERT = 2, SHIFT_EXTRACT = 3, SHIFT_HALVE = 4, SHIFT_DOUBLE = 5,
              SHIFT_SCALE = 6;
// Brings the display windows, ranges, markers (markersToo) and track curves
// (curvesToo) in line after the window [a, b) was deleted, inserted or extracted,
// or after the timeline was scaled. `length` is the length before the edit (for
// kind 1 its sign picks the window rule); the new length is already set.
void ShiftPositions(ProjektInfo* pi, int32_t length, int32_t a, int32_t b, int kind, double factor, int curvesToo,
                    int markersToo);
// The marker rules of a deleted / inserted window alone.
void DeleteMarkersInWindow(ProjektInfo* pi, int32_t a, int32_t b);
void InsertMarkerSpace(ProjektInfo* pi, int32_t a, int32_t b);

// --- group numbers (1 .. 59999, unique across the open projects) ------------------------
constexpr int32_t kMaxGroupId = 59999;
int32_t FindFreeGroupId();
int32_t NextFreeGroupId();
// The counter NextFreeGroupId continues from.
int32_t& GroupIdCounter();
int GroupIdInUse(ProjektInfo* exceptProject, int32_t number);
int GroupIdUsedInProject(ProjektInfo* pi, int32_t number);
int32_t HighestGroupId(ProjektInfo* pi);
void ReplaceGroupId(ProjektInfo* pi, int32_t oldId, int32_t newId);
void ReplaceFreshGroupId(ProjektInfo* pi, int32_t oldId, int32_t newId);
void ClearFreshFlags(ProjektInfo* pi);
void MakeGroupIdsUnique(ProjektInfo* pi);
void RenumberPastedGroups(ProjektInfo* pi);
// "Group Objects" / "Ungroup Objects": the number given, with redraw, undo step and events.
int32_t GroupSelectedObjects(ProjektInfo* pi);
void UngroupSelectedObjects(ProjektInfo* pi);
void UngroupSelectedObjectsCommand(ProjektInfo* pi);

// --- default fades at edit points ---------------------------------------------------------
// One default fade preset (five, 0..4; -1 stands for 4).
struct FadePreset {
    int32_t fp_InMs = 35;
    int32_t fp_OutMs = 35;
    int16_t fp_InShape = 0;
    int16_t fp_OutShape = 0;
    uint8_t fp_InFlags = 0;   // bit 0 curve named flag, bit 1 drawn fade-in curve
    uint8_t fp_OutFlags = 0;  // bit 0 curve named flag, bit 1 drawn fade-out curve
    uint8_t fp_ObjectFlags = 0;  // bit 0: the object's top flag bit with a fade-in
    float fp_InParameter = 0.0f;
    float fp_OutParameter = 0.0f;
    RubberBand* fp_InCurve = nullptr;   // drawn curves (owned by the editors), or none
    char fp_InName[30] = {};
    RubberBand* fp_OutCurve = nullptr;
    char fp_OutName[30] = {};
};
constexpr int kFadePresets = 5;
// The preset table (index -1 and 4 are the same); none for an index above 4.
FadePreset* GetFadePreset(int index);
// The default fades of a new object: preset 0's fade-in and fade-out, as
// ApplyFadeInPreset and ApplyFadeOutPreset give them. Where pending fade curves are
// allowed and the preset draws no curve, the object carries its four fade curves as
// pending (engine/signal/RubbBandObject.h) until they are first used.
void ApplyDefaultFadePresets(PlayListEntry* o);
// Allows pending fade curves: for a fade builder that makes an empty, off fade curve
// from a shape curve that is off, as the program's does (off by default).
void AllowPendingFadeCurves(bool allow);
void ApplyDefaultFadesAtPosition(ProjektInfo* pi, int ignored, int32_t position, int preset);
void ApplyDefaultFadesAtTrackPosition(ProjektInfo* pi, SampleInfo* track, int32_t position, int preset);
void AddFadeInAtCut(ProjektInfo* pi, PlayListEntry* object, int32_t length, int preset);
void AddFadeOutAtCut(ProjektInfo* pi, PlayListEntry* object, int32_t length, int preset);
void ApplyFadeInPreset(PlayListEntry* object, int preset, int noShape);
void ApplyFadeOutPreset(PlayListEntry* object, int preset, int noShape);

// --- services of other subsystems ----------------------------------------------------------
// Each may be left empty; the comment says what happens then.
struct ObjectOpsHooks {
    // Spectrum cache references of an object. Empty: nothing.
    void (*addSpectrumCacheRefs)(ProjektInfo* pi, PlayListEntry* o) = nullptr;
    void (*releaseSpectrumCacheRefs)(ProjektInfo* pi, PlayListEntry* o) = nullptr;
    // Musical positions of MIDI objects. Empty: nothing.
    void (*storeMusicalPositions)(ProjektInfo* pi, PlayListEntry* o, int a, int b) = nullptr;
    void (*applyMusicalPositions)(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, uint32_t flags) = nullptr;
    // A MIDI source of another project gets the target's own copy. Empty: shared.
    void (*relinkMidiObject)(ProjektInfo* pi, PlayListEntry* o, ProjektInfo* sourceProject) = nullptr;
    // Duplicates the plug-in slot list / DirectX chain / instrument data onto a copy.
    // Empty: the copy has none.
    void (*clonePlugins)(PlayListEntry* target, PlayListEntry* source, uint32_t options) = nullptr;
    // Stretches an object (factor, flags). Empty: the factor is set and the source
    // span rescaled so that the same source material plays.
    void (*setObjectStretch)(ProjektInfo* pi, PlayListEntry* o, double factor, int flags) = nullptr;
    // Pitch of an object. Empty: nothing.
    void (*setObjectPitchFactor)(PlayListEntry* o, double semitones, int flags) = nullptr;
    // Rebuilds an object's fade-in (0) or fade-out (1) curve from its shape. Empty: nothing.
    void (*buildFadeCurve)(PlayListEntry* o, int which) = nullptr;
    // The input unit recording into an object moves to another one / forgets it. Empty: nothing.
    void (*moveRecordingUnit)(PlayListEntry* from, PlayListEntry* to) = nullptr;
    void (*forgetRecordingUnit)(PlayListEntry* o) = nullptr;
    // Tempo map after a structural edit (UpdateTempoMap). Empty: nothing.
    void (*updateTempoMap)(ProjektInfo* pi) = nullptr;
    // Redraw of the arrangement after grouping. Empty: nothing.
    void (*drawProjectView)(ProjektInfo* pi) = nullptr;
    // Fills default fade preset `index` (0..4) from the program's settings before it
    // is used. Empty: the built-in presets.
    void (*readFadePreset)(int index, FadePreset* preset) = nullptr;
};
ObjectOpsHooks& GetObjectOpsHooks();
