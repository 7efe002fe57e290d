// Crossfades between the objects of a virtual project's track: which objects form
// the crossfade being edited and how they are marked, writing the current crossfade
// settings into them, the "Crossfade" popup commands, and the editing run of the
// crossfade editor with its snapshot for Cancel.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/Records.h"
#include "platform/win/windows/Window.h"
#include "view/objecteditor/FadeCurveDesc.h"

// Crossfade marks of an object (ple_Flags3): the fade-out side and the fade-in side
// of the crossfade being edited, and "was selected before the editor opened".
constexpr uint32_t XF_MARK_OUT = 0x1, XF_MARK_IN = 0x2, XF_MARK_WAS_SELECTED = 0x4;
// Object flags of crossfades and fades (ple_Flags).
constexpr uint32_t XF_ACTIVE = 0x100, XF_IN_COSINE = 0x2000000, XF_OUT_COSINE = 0x4000000, XF_ASYMMETRIC = 0x80000000u;
// The track flag (si_TrackFlags2) that the editing run clears on every track.
constexpr uint32_t XF_TRACK_FLAG = 0x800;
// The strict comparison of SameFadeIn / SameFadeOut.
constexpr int kSameFadeStrict = 65;

// The program's current fade-in and fade-out descriptions, shared with the object
// editor: shape, cosine flag, curve values.
FadeCurveDesc& CurrentFadeInDesc();
FadeCurveDesc& CurrentFadeOutDesc();

// The stored default crossfade (the first crossfade settings record of the ini
// section "CrossFade").
struct GlobalCrossfade {
    int32_t timeMs = 35, outTimeMs = 35;  // "CrossFadeTime", "CrossFadeOutTime"
    int16_t inShape = 0, outShape = 0;    // "CrossFadeLinLogIn", "CrossFadeLinLogOut"
    uint32_t inFlags = 0, outFlags = 0;   // "CrossFadeInFlags", "CrossFadeOutFlags" (bit 0 cosine)
    uint32_t flags = 0;                   // "CrossFadeFlags" (bit 0 asymmetric)
    float inRatio = 0, outRatio = 0;      // "InRatio", "OutRatio" (0..1)
};
GlobalCrossfade ReadGlobalCrossfade();
void WriteGlobalCrossfade(const GlobalCrossfade& g);
// "Set Global Crossfade" of the fade editors: the current descriptions' shapes and
// flags, both times from a fade length (rounded milliseconds), the offsets from percents.
void SetGlobalCrossfadeFromFade(int32_t fadeLength, int32_t sampleRate, float inPercent, float outPercent);

// What the application and later subsystems provide; each may be left empty.
struct CrossfadeHooks {
    // The stored default crossfade. Empty: a record of the view with the defaults.
    void (*readGlobalCrossfade)(GlobalCrossfade* out) = nullptr;
    void (*writeGlobalCrossfade)(const GlobalCrossfade& in) = nullptr;
    // The dialog's window placement under the key prefix "CrossFade". Empty: the
    // dialog opens where its template puts it.
    void (*restoreWindowPlacement)(plat::win::HWND hwnd, const char* prefix) = nullptr;
    void (*saveWindowPlacement)(plat::win::HWND hwnd, const char* prefix) = nullptr;
    // The system's alert sound for a typed value that was corrected. Empty: silent
    // (the value is corrected and written back all the same).
    void (*beep)() = nullptr;
};
CrossfadeHooks& GetCrossfadeHooks();
// Announces a corrected value; the count of announcements (tests read it).
void AnnounceCorrectedValue();
int32_t& CorrectedValueCount();

// Same fades of two objects (strict: kSameFadeStrict also compares the crossfade points).
bool SameFadeIn(PlayListEntry* a, PlayListEntry* b, int strict);
bool SameFadeOut(PlayListEntry* a, PlayListEntry* b, int strict);

// side 0 clears, 1 fade-out side, 2 fade-in side; 0 when the object already carries
// the opposite side.
int MarkCrossfadeSide(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, PlayListEntry* compare, int side,
                      int32_t* count);
int MarkCrossfadeSideGrouped(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, int side, int32_t* count);
// Marks the two sides of the crossfade to edit; the number of objects the
// neighbour completion added. Either output may be none.
int32_t FindCrossfadeObjects(ProjektInfo* pi, PlayListEntry** fadeIn, PlayListEntry** fadeOut, int32_t hint);
void ClearCrossfadeMarks(ProjektInfo* pi);
void RefreshCrossfadeMarks(ProjektInfo* pi);

void AdoptEffectiveFadeIn(PlayListEntry* o);
void AdoptEffectiveFadeOut(PlayListEntry* o);
void MakeCrossfadeAsymmetric(PlayListEntry* o, int mirrorOffset);
void FitPreviousToFadeIn(PlayListEntry* o);

// Writes the current descriptions and offsets (below 0: unchanged) into the marked
// objects and changes the crossfade length by newLength - oldLength; the change made.
// restartTimer (optional) is called for a preview (not final).
int32_t ApplyCrossfadeSettingsTo(ProjektInfo* pi, int32_t newLength, int32_t oldLength, int final,
                                 double fadeInOffset, double fadeOutOffset, void (*restartTimer)(void*) = nullptr,
                                 void* timerOwner = nullptr);

// The "Crossfade" popup commands (on the last selected object and every selected
// object with the same start).
void ToggleCrossfadeActive(ProjektInfo* pi, PlayListEntry* o);
void ToggleAsymmetricCrossfade(ProjektInfo* pi, PlayListEntry* o);
void SetCrossfadeShape(ProjektInfo* pi, PlayListEntry* o, int16_t shape);
void UndoCut(ProjektInfo* pi);

// The state kept for Cancel over one editing run: the run's own snapshot of the
// project, which never sits in the project's undo list, so later undo copies of the
// run cannot push it out and the user's undo copies are never touched.
struct CrossfadeEditRun {
    ProjektInfo* snapshot = nullptr;
};
int BeginCrossfadeEdit(ProjektInfo* pi, CrossfadeEditRun* run);
// undo: the project goes back to the snapshot. Either way the snapshot is freed.
void EndCrossfadeEdit(ProjektInfo* pi, CrossfadeEditRun* run, int undo);

// The "Cross&fade Editor" command: marks the crossfade, runs the editor modally,
// keeps (one undo copy "Use Crossfade Editor") or restores, moves on with "<<"/">>".
void RunCrossfadeEditor(ProjektInfo* pi);

// Undo-copy and message texts.
constexpr int32_t XF_TEXT_USE_EDITOR = 580, XF_TEXT_UNDO_CUT = 613, XF_TEXT_NOT_POSSIBLE = 620,
                  XF_TEXT_NO_MATERIAL = 630, XF_TEXT_SOURCES_DIFFER = 1572;
