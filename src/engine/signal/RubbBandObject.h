// The curves of an object, keyed by parameter id (fades, pitch, effect-parameter
// automation): creating, finding, copying and emptying them, appending points,
// and the table of the built-in parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"

constexpr int kRubberBandMemType = 44;
// rb_Flags.
constexpr int32_t RB_ON = 0x1, RB_SHOWN = 0x2;
// Parameter ids: the built-in table covers ids below 4096; 4096..8191 are never looked up.
constexpr int32_t kCurveFadeIn = 0, kCurveFadeOut = 1, kCurveFadeInShape = 2, kCurveFadeOutShape = 3,
                  kCurvePitch = 4, kCurvePitch2 = 5, kFirstUnlistedCurveId = 4096, kLastUnlistedCurveId = 8191;

// One row of the object-curve parameter table (row 0 is the group header "Audio").
struct ObjectCurveParam {
    int32_t id;
    int32_t nameId;
    const char* name;  // the string's text when the string table lacks it
    COLORREF colour;
    int32_t zero;
    int32_t flag;
    float lowest;
    float highest;
    int32_t last;
    int32_t parentId;  // the group row's id; -1 for the group row itself
};
// The table with its header row; *rows receives the number of rows.
const ObjectCurveParam* GetObjectCurveParams(int32_t* rows);
// The number of rows, and a row's parameter id (row 0..count - 1).
int GetObjectCurveParamCount();
int GetObjectCurveParamId(int row);
// The row whose name (from the string table) equals `name` ignoring case; row 0
// when none does.
int ObjectCurveRowOfName(const char* name);
// The display names of the listed rows of a group, in table order (the effect-curve
// view's list).
std::vector<std::string> ListedObjectCurveNames(int32_t groupId);

// What object editing does when an object's curve changed; either may be left empty.
struct ObjectCurveHooks {
    void (*MarkTrackForRedraw)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    void (*RedrawMarkedTracks)(ProjektInfo* pi) = nullptr;
};
ObjectCurveHooks& GetObjectCurveHooks();

// The fade curves a fade preset without drawn curves gives a new object: for each
// side a shape curve (fade-in shape, fade-out shape) with the preset's name and its
// curve-named flag, and after it the built fade curve, empty; every curve off. An
// object whose curve list is empty may carry them as a pending record instead of
// four curve records (ple_PendingFades); they become records, in the order fade-in
// shape, fade-in, fade-out shape, fade-out, at the first use of the object's curves.
struct PendingFadeCurves {
    char pf_InName[30];
    char pf_OutName[30];
    int32_t pf_InWord;   // rb_Words[0] of the fade-in shape curve
    int32_t pf_OutWord;  // rb_Words[0] of the fade-out shape curve
};
// The shared record equal to `fades` (made once per distinct content, never freed);
// none when too many distinct ones are in use (the curves are then made at once).
const PendingFadeCurves* SharedPendingFadeCurves(const PendingFadeCurves& fades);
// Makes an object's pending fade curves into records of its curve list; nothing
// when it has none pending. Takes the list lock.
void MakePendingFadeCurves(PlayListEntry* ple);
// True for the four fade curve ids (fade-in, fade-out and their shapes).
inline bool IsFadeCurveId(int32_t id) { return id >= kCurveFadeIn && id <= kCurveFadeOutShape; }

// The object's curve of that id. A lookup of a fade curve, and every lookup that
// may create, first makes the object's pending fade curves (MakePendingFadeCurves).
RubberBand* FindObjectCurve(PlayListEntry* ple, int32_t paramId, int create);
// The object's curve of that id when it is on; never makes pending curves (they
// are off). For paints and other readers that only ask for live curves.
RubberBand* FindActiveObjectCurve(PlayListEntry* ple, int32_t paramId);
// The object's curve of that id emptied (points freed, flags 0), or a new one.
RubberBand* CreateRubberBand(PlayListEntry* ple, int32_t paramId);
int GetObjectCurveRange(int32_t paramId, float* lowest, float* highest);
RubberListEntry* AddRubberBandPoint(RubberBand* curve, int32_t position, float value, int32_t flags);
int CopyRubberBand(RubberBand* target, const RubberBand* source);
int CopyObjectCurves(PlayListEntry* target, PlayListEntry* source, int shownOnly);
// Frees one curve record that is in no list (its points too, should any be left).
void FreeRubberBand(RubberBand* curve);
int IsObjectCurveOn(PlayListEntry* ple, int32_t paramId, const RubberBand* curve);
int IsObjectCurveShown(PlayListEntry* ple, int32_t paramId);
void ShowObjectCurve(PlayListEntry* ple, int32_t paramId);
void HideObjectCurve(PlayListEntry* ple, int32_t paramId);
void ObjectCurveChanged(PlayListEntry* ple, ProjektInfo* pi);
