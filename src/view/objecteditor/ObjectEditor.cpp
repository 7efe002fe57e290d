// The object editor's window, its life cycle and the comparison and copy of
// object settings against the backup taken when it opened.
#include "view/fades/Crossfade.h"
#include "DSP/filters/EqDesign.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/editing/MixDefaults.h"
#include "view/objecteditor/ObjectEditorSlots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "audio/kernels/DynamicsBlock.h"
#include "audio/play/PlayControl.h"
#include "audio/kernels/EqFilters.h"
#include "edit/commands/ObjectCommands.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "edit/objects/ObjectTempoSync.h"
#include "edit/objects/StretchModes.h"
#include "engine/base/AppServices.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "platform/res/Resources.h"
#include "platform/win/frame/Menu.h"
#include "view/objecteditor/FadeCurveDesc.h"
#include "view/draw/ObjectDraw.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/draw/ProjectDraw.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/WaveDraw.h"

namespace pw = plat::win;

namespace {
// Set by OpenObjectEditor before the window is created and cleared in OnDestroy. At most one
// editor is open at a time, and a null here is the test used throughout for "no editor".
CFadeObject* g_editor = nullptr;
int32_t g_ownVariant = 0;
// Tells the closing window whether the backup outlives it. A caller that wants the editor to open
// again sets the reason before closing, because OnDestroy reads it; OpenObjectEditor puts it back
// to kReopenNormal once the backup question is settled.
int g_reopenReason = kReopenNormal;
// Owned here and not by the window, since it has to survive a switch between variants that
// destroys one window and creates the next. ReleaseBackup is the way to drop it.
PlayListEntry* g_backup = nullptr;
// The filter that swallows the repeats of an Escape held down after Cancel (0 none).
int g_escapeFilter = 0;
constexpr uintptr_t kRedrawTimer = 1;
// Flags outside these masks neither count as a change in ObjectSettingsDiffer nor travel to other
// objects in ApplyObjectChangesToSelected. Both functions must use the same masks, or a change
// would be noticed without being passed on.
constexpr uint32_t kFlagMask = 0x9e3e0084u, kFlag2Mask = 0x1233db2u;

// The program's clipboard of object settings (517 copies into it, 518 pastes it).
PlayListEntry* g_settingsClip = nullptr;

// A range test, so it depends on the order of the reopen reasons in their enum: a new reason
// placed between kReopenEffects and kReopenMaxi keeps the backup too.
bool KeepsBackup(int reason) { return reason >= kReopenEffects && reason <= kReopenMaxi; }


bool IsMidiObject(const PlayListEntry* o) { return o && o->ple_Sample && (o->ple_Sample->si_Flags & SF_MIDI); }

// The entry's contents are cleared before the entry itself is freed, and the pointer is reset so
// that a second call does nothing.
void ReleaseBackup() {
    if (!g_backup) return;
    ClearPlayListEntry(g_backup, 0);
    FreePlayListEntry(g_backup);
    g_backup = nullptr;
}

PlayListEntry* FirstSelectedOfTrack(SampleInfo* t) {
    for (PlayListEntry* o = t ? HeadOf<PlayListEntry>(&t->si_ObjectList) : nullptr; o; o = NextOf(o))
        if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED)) return o;
    return nullptr;
}

int CountSelected(ProjektInfo* pi) {
    int n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED)) ++n;
    return n;
}

// Window class names ignore case, hence strcasecmp. A longer class name is cut to fit the 16 bytes
// and still cannot equal "Edit".
bool IsEditControl(HWND h) {
    char name[16] = {};
    return h && pw::GetClassName(h, name, sizeof name) > 0 && strcasecmp(name, "Edit") == 0;
}

// The object list also holds entries of other kinds, which are stepped over. The result is null at
// either end of the track, and UpdateNavigationButtons uses that to disable the button.
PlayListEntry* Neighbour(PlayListEntry* o, bool next) {
    PlayListEntry* n = next ? NextOf(o) : PrevOf(o);
    while (n && n->ple_Kind != PLE_OBJECT) n = next ? NextOf(n) : PrevOf(n);
    return n;
}

// The equalizer of an object, or the neutral one (every band at 0 dB) without one.
const ObjectEqualizer& EqualizerOrDefault(const PlayListEntry* o) {
    static const ObjectEqualizer kNeutral{};
    return o->ple_Equalizer ? *static_cast<const ObjectEqualizer*>(o->ple_Equalizer) : kNeutral;
}
bool BandsDiffer(const EqBand& a, const EqBand& b) {
    return a.gain != b.gain || a.frequency != b.frequency || a.Q != b.Q || a.type != b.type;
}
bool EqualizerNeutral(const ObjectEqualizer& e) {
    static const ObjectEqualizer kNeutral{};
    for (int i = 0; i < 4; ++i)
        if (BandsDiffer(e.bands[i], kNeutral.bands[i])) return false;
    return true;
}
// An object without a block is compared as if it had the default one, so a missing block and a
// block holding just the default values are equal. Only the values that CopyDynamicsValues copies
// are compared.
bool DynamicsDiffer(const PlayListEntry* a, const PlayListEntry* b) {
    const DynamicsBlock def = DefaultDynamicsBlock();
    const DynamicsBlock& da = a->ple_Dynamics ? *a->ple_Dynamics : def;
    const DynamicsBlock& db = b->ple_Dynamics ? *b->ple_Dynamics : def;
    return da.attack != db.attack || da.release != db.release || da.threshold != db.threshold ||
           da.ratio != db.ratio || da.gateThreshold != db.gateThreshold ||
           da.distortionAmount != db.distortionAmount || da.distortionLevel != db.distortionLevel ||
           da.mode != db.mode;
}
// The user-set values of a dynamics block (not its running state or shaping table).
void CopyDynamicsValues(DynamicsBlock* to, const DynamicsBlock& from) {
    to->attack = from.attack;
    to->release = from.release;
    to->threshold = from.threshold;
    to->ratio = from.ratio;
    to->gateThreshold = from.gateThreshold;
    to->distortionAmount = from.distortionAmount;
    to->distortionLevel = from.distortionLevel;
    to->mode = from.mode;
    // Has to follow the assignments, so that the block is prepared from the new values and not
    // from the old ones.
    PrepareDynamicsBlock(to);
}

// Without the hook the pitch is 0 for every object, so two objects never differ by it and no pitch
// is passed on.
float PitchOf(PlayListEntry* o) {
    float pitch = 0, formant = 0;
    if (auto f = GetStretchModeHooks().getObjectPitchFormant) f(o, &pitch, &formant);
    return pitch;
}
bool NamesDiffer(const PlayListEntry* a, const PlayListEntry* b) {
    if (!a->ple_Name || !b->ple_Name) return true;
    return std::strcmp(a->ple_Name, b->ple_Name) != 0;
}
}  // namespace

ObjectEditorHooks& GetObjectEditorHooks() {
    static ObjectEditorHooks hooks;
    return hooks;
}

// The current fade descriptions are the ones the crossfade editor shares.
FadeCurveDesc& FadeDescription(int side) { return side ? CurrentFadeOutDesc() : CurrentFadeInDesc(); }

// Returns a reference into the configured storage when the hook supplies one, otherwise to
// g_ownVariant. ReopenAs assigns through it, so a variant chosen in the editor is also the one
// used at the next opening.
int32_t& ObjectEditorVariant() {
    if (auto f = GetObjectEditorHooks().configuredVariant)
        if (int32_t* v = f()) return *v;
    return g_ownVariant;
}

// The name is the key under which the window placement is saved and restored. Variants without a
// case of their own share "ObjectEditor", so effects, fades and time/pitch open at the same place.
const char* GetObjectEditorWindowName(int variant) {
    switch (variant) {
        case kOeMini: return "MiniObjectEditor";
        case kOeMaxi: return "MaxiObjectEditor";
        case kOeMidi: return "MidiObjectEditor";
        default: return "ObjectEditor";
    }
}

int& ObjectEditorReopenReason() { return g_reopenReason; }
PlayListEntry* ObjectEditorBackup() { return g_backup; }
CFadeObject* GetOpenObjectEditor() { return g_editor; }
PlayListEntry* GetObjectEditorObject() { return g_editor ? g_editor->object : nullptr; }

// Fits the remembered variant to the kind of object without changing what is remembered. With
// kOeFades stored, a MIDI object opens as kOeMidi, and the next audio object opens as kOeFades
// again; with kOeMidi stored, an audio object gets kOeEffects.
int32_t ObjectEditorVariantFor(PlayListEntry* o) {
    const int32_t v = ObjectEditorVariant();
    if (IsMidiObject(o)) return v == kOeMidi || v == kOeMidiBig ? v : kOeMidi;
    switch (v) {
        case kOeEffects: case kOeFades: case kOeTimePitch: case kOeMini: case kOeMaxi: return v;
        default: return kOeEffects;
    }
}

// ---- backup, comparison and copy ----

void TakeObjectSnapshot(ProjektInfo* pi, PlayListEntry* o, PlayListEntry* backup) {
    if (!o || !backup) return;
    // The backup never owns the object's instrument: releasing it must not release that.
    CopyObjectAttributes(pi, backup, o, COA_TAKE_ID | COA_INSTRUMENT, nullptr);
}

// Cancel: the fields and settings blocks the editor changes go back to the backup's,
// under ListAccess so that playback and drawing never see a half-restored object.
// The live object keeps its links, reader, instrument, curves and effect chains (the
// effects' own changes are discarded by the editor), and the position it has now:
// position changes made through the editor are undo steps of their own.
void RestoreObjectFromBackup(PlayListEntry* o, const PlayListEntry* s) {
    if (!o || !s) return;
    ListAccess lock(1);
    if (lock.Failed()) return;
    // The present start is noted before the backup's times overwrite it; the shift at the end of
    // the function needs it.
    const int32_t start = o->ple_StartZeit;
    o->ple_StartZeit = s->ple_StartZeit;
    o->ple_EndZeit = s->ple_EndZeit;
    o->ple_EndZeit2 = s->ple_EndZeit2;
    o->ple_SourceStart = s->ple_SourceStart;
    o->ple_SourceEnd = s->ple_SourceEnd;
    o->ple_FadeIn = s->ple_FadeIn;
    o->ple_FadeOut = s->ple_FadeOut;
    o->ple_FadeIn2 = s->ple_FadeIn2;
    o->ple_FadeOut2 = s->ple_FadeOut2;
    o->ple_FadeInShape = s->ple_FadeInShape;
    o->ple_FadeOutShape = s->ple_FadeOutShape;
    o->ple_FadeInEndSource = s->ple_FadeInEndSource;
    o->ple_FadeOutStartSource = s->ple_FadeOutStartSource;
    o->ple_EdgeStart = s->ple_EdgeStart;
    o->ple_EdgeEnd = s->ple_EdgeEnd;
    o->ple_EdgeSourceStart = s->ple_EdgeSourceStart;
    o->ple_EdgeSourceEnd = s->ple_EdgeSourceEnd;
    o->ple_Halves[0] = s->ple_Halves[0];
    o->ple_Halves[1] = s->ple_Halves[1];
    std::memcpy(o->ple_Words5, s->ple_Words5, sizeof o->ple_Words5);
    o->ple_Word3 = s->ple_Word3;
    o->ple_Gain = s->ple_Gain;
    o->ple_Pan = s->ple_Pan;
    o->ple_StereoWidth = s->ple_StereoWidth;
    o->ple_Stretch = s->ple_Stretch;
    o->ple_ColourWord = s->ple_ColourWord;
    o->ple_Colour = s->ple_Colour;
    // Selection is not a setting of the object: every flag comes from the backup except
    // PLE_SELECTED, which stays as it is now, so Cancel does not alter what the user has selected.
    o->ple_Flags = (s->ple_Flags & ~PLE_SELECTED) | (o->ple_Flags & PLE_SELECTED);
    o->ple_Flags2 = s->ple_Flags2;
    SetObjectName(o, s->ple_Name ? s->ple_Name : "");
    // The block is copied by content into the object's own memory, never by pointer, because the
    // backup frees its own block later. If the backup had no equalizer, the one added during
    // editing is freed with the same size it was allocated with.
    if (s->ple_Equalizer) {
        if (!o->ple_Equalizer) o->ple_Equalizer = MyGlobalAlloc(kObjectEqualizerBytes, 1);
        if (o->ple_Equalizer) std::memcpy(o->ple_Equalizer, s->ple_Equalizer, kObjectEqualizerBytes);
    } else if (o->ple_Equalizer) {
        MyGlobalFree(o->ple_Equalizer, kObjectEqualizerBytes, 1);
        o->ple_Equalizer = nullptr;
    }
    // Three cases meet here. A block missing on the object is created if the backup has one; a
    // block the backup lacks is set to the defaults, which lets the release below remove it;
    // otherwise the values are simply copied back.
    if (s->ple_Dynamics && !o->ple_Dynamics) GetDynamicsBlock(&o->ple_Dynamics, 1, nullptr);
    if (o->ple_Dynamics) {
        CopyDynamicsValues(o->ple_Dynamics, s->ple_Dynamics ? *s->ple_Dynamics : DefaultDynamicsBlock());
        // A block equal to the default goes again.
        ReleaseObjectDynamics(&o->ple_Dynamics, o->ple_Flags2);
    }
    // The object's list is freed before it is replaced, and it receives a copy, so object and
    // backup each own a list and can be released independently.
    FreeSendList(&o->ple_Sends);
    o->ple_Sends = CopySendList(s->ple_Sends);
    if (s->ple_ExtInfo)
        if (ObjectExtInfo* e = GetObjectExtInfo(o, 1)) std::memcpy(e->oe_Words, s->ple_ExtInfo->oe_Words, sizeof e->oe_Words);
    // All times now stand at the backup's position and are shifted to where the object was on
    // entry. With a backup start of 1000 and a present start of 1500, by is 500, and an
    // ple_EndZeit2 of 3000 becomes 3500. That field gets its shift separately from MoveObjectBy.
    const int32_t by = start - s->ple_StartZeit;
    MoveObjectBy(o, by);
    o->ple_EndZeit2 += by;
}

bool ObjectSettingsDiffer(ProjektInfo*, PlayListEntry* a, PlayListEntry* b, bool withEffects) {
    // With either object missing there is nothing to compare, and the answer is "no difference".
    // Callers rely on this to skip the undo copy when no object or backup exists.
    if (!a || !b) return false;
    if (withEffects && ((a->ple_Flags2 ^ b->ple_Flags2) & 0x100u)) return true;
    if (NamesDiffer(a, b)) return true;
    // Lengths are compared, not positions: an object moved from 0-100 to 50-150 counts as
    // unchanged, while 0-100 against 0-120 does not. This fits the restore, which leaves the
    // position alone.
    if (a->ple_EndZeit - a->ple_StartZeit != b->ple_EndZeit - b->ple_StartZeit) return true;
    if (a->ple_FadeIn != b->ple_FadeIn || a->ple_FadeOut != b->ple_FadeOut) return true;
    if (ple_Volume(a) != ple_Volume(b)) return true;
    if (a->ple_Halves[0] != b->ple_Halves[0] || a->ple_Halves[1] != b->ple_Halves[1]) return true;
    if (ple_FadeInOffset(a) != ple_FadeInOffset(b) || ple_FadeOutOffset(a) != ple_FadeOutOffset(b)) return true;
    if (a->ple_ColourWord != b->ple_ColourWord || a->ple_Colour != b->ple_Colour) return true;
    const ObjectEqualizer &ea = EqualizerOrDefault(a), &eb = EqualizerOrDefault(b);
    for (int i = 0; i < 4; ++i)
        if (BandsDiffer(ea.bands[i], eb.bands[i])) return true;
    if (DynamicsDiffer(a, b)) return true;
    if ((a->ple_Flags2 ^ b->ple_Flags2) & kFlag2Mask) return true;
    if ((a->ple_Flags ^ b->ple_Flags) & kFlagMask) return true;
    if (a->ple_Stretch != b->ple_Stretch) return true;
    if (PitchOf(a) != PitchOf(b)) return true;
    if (a->ple_Pan != b->ple_Pan || a->ple_Gain != b->ple_Gain || a->ple_StereoWidth != b->ple_StereoWidth) return true;
    // An effect of the object's chain with changes not yet applied.
    if (EffectSlotArray* slots = GetObjectEffectSlots(a, false))
        for (int32_t i = 0; i < slots->es_Count; ++i)
            if (slots->es_Slots[i] && slots->es_Slots[i]->HasPendingReplacement()) return true;
    return false;
}

void ApplyObjectChangesToSelected(ProjektInfo* pi, PlayListEntry* o, PlayListEntry* s, bool withEffects) {
    // Passes on differences, not the whole state: o is the edited object, s its state before the
    // edit, and a value reaches the other selected objects only where these two disagree. What the
    // user did not touch keeps its individual value on each target.
    if (!pi || !o || !s) return;
    bool any = false;
    const ObjectEqualizer &eo = EqualizerOrDefault(o), &es = EqualizerOrDefault(s);
    const DynamicsBlock def = DefaultDynamicsBlock();
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x)) {
            // The edited object already has the changes. It must also be skipped because eo refers
            // directly to its equalizer block, which the clean-up at the end of the loop could
            // free.
            if (x == o || x->ple_Kind != PLE_OBJECT || !(x->ple_Flags & PLE_SELECTED)) continue;
            bool changed = false;
            // The test compares the edited object with its old state and never looks at the
            // target. If the gain went from 1.0 to 0.5, a target at 0.8 becomes 0.5; if the gain
            // stayed at 1.0, the target keeps 0.8.
            auto take = [&](auto& field, const auto& from, const auto& before) {
                if (from != before) {
                    field = from;
                    changed = true;
                }
            };
            if (PitchOf(o) != PitchOf(s)) {
                if (auto f = GetStretchModeHooks().setObjectPitchFactor) f(x, PitchOf(o), 0);
                SelectObjectStretchMode(x, pi);
                changed = true;
            }
            if (o->ple_Stretch != s->ple_Stretch) {
                SetObjectStretch(pi, x, o->ple_Stretch, 1);
                SelectObjectStretchMode(x, pi);
                changed = true;
            }
            bool geometry = false;
            const bool fadesBefore = changed;
            take(x->ple_FadeIn, o->ple_FadeIn, s->ple_FadeIn);
            take(x->ple_FadeOut, o->ple_FadeOut, s->ple_FadeOut);
            take(ple_Volume(x), ple_Volume(o), ple_Volume(s));
            take(x->ple_Halves[0], o->ple_Halves[0], s->ple_Halves[0]);
            take(x->ple_Halves[1], o->ple_Halves[1], s->ple_Halves[1]);
            take(ple_FadeInOffset(x), ple_FadeInOffset(o), ple_FadeInOffset(s));
            take(ple_FadeOutOffset(x), ple_FadeOutOffset(o), ple_FadeOutOffset(s));
            geometry = changed && !fadesBefore;
            // Reached for pitch and stretch changes as well as for fades and volume, since changed
            // is already set by then. Colour, name and the values that follow do not call for it
            // and are therefore handled after this point.
            if (geometry || changed) UpdateObjectGeometry(x, 0x33, 0x20000);
            take(x->ple_ColourWord, o->ple_ColourWord, s->ple_ColourWord);
            take(x->ple_Colour, o->ple_Colour, s->ple_Colour);
            if (NamesDiffer(o, s)) {
                SetObjectName(x, o->ple_Name ? o->ple_Name : "");
                changed = true;
            }
            // Equalizer bands that differ; a target without one gets one first.
            if (!o->ple_Equalizer && s->ple_Equalizer) {
                // The object lost its equalizer: the target's goes back to the defaults.
                if (x->ple_Equalizer) InitDefaultObjectEqualizer(static_cast<ObjectEqualizer*>(x->ple_Equalizer));
                changed = true;
            } else {
                // Bands are passed on one by one: if only band 2 was edited, a target with its own
                // equalizer keeps its other three bands.
                for (int i = 0; i < 4; ++i) {
                    if (!BandsDiffer(eo.bands[i], es.bands[i])) continue;
                    const bool had = x->ple_Equalizer != nullptr;
                    ObjectEqualizer* xe = GetOrCreateObjectEqualizer(x);
                    // Without a block for the target there is nowhere to write the remaining
                    // bands, so the equalizer is given up for this target and the other settings
                    // go on.
                    if (!xe) break;
                    // When neither the target nor the old state had an equalizer, the new block
                    // starts as a full copy of the edited one, so that it also carries what lies
                    // outside the compared band values.
                    if (!had && !s->ple_Equalizer) *xe = eo;
                    xe->bands[i] = eo.bands[i];
                    changed = true;
                }
            }
            if (DynamicsDiffer(o, s)) {
                if (!x->ple_Dynamics) GetDynamicsBlock(&x->ple_Dynamics, 1, nullptr);
                // If the edited object has lost its block, the target is set to the default
                // values, and the release at the end of the loop can then drop the target's block
                // as well.
                if (x->ple_Dynamics) CopyDynamicsValues(x->ple_Dynamics, o->ple_Dynamics ? *o->ple_Dynamics : def);
                changed = true;
            }
            take(x->ple_Pan, o->ple_Pan, s->ple_Pan);
            take(x->ple_StereoWidth, o->ple_StereoWidth, s->ple_StereoWidth);
            take(x->ple_Gain, o->ple_Gain, s->ple_Gain);
            (void)withEffects;
            // The exclusive-or leaves just the bits that the edit switched. With old flags 0100
            // and new flags 0110, d1 is 0010 (given that the mask lets it through), and a target
            // of 1001 becomes 1011: its other bits stay as they were.
            const uint32_t d1 = (o->ple_Flags ^ s->ple_Flags) & kFlagMask;
            const uint32_t d2 = (o->ple_Flags2 ^ s->ple_Flags2) & kFlag2Mask;
            if (d1) x->ple_Flags = (x->ple_Flags & ~d1) | (o->ple_Flags & d1), changed = true;
            if (d2) x->ple_Flags2 = (x->ple_Flags2 & ~d2) | (o->ple_Flags2 & d2), changed = true;
            // Neutral settings blocks are dropped.
            if (x->ple_Equalizer && EqualizerNeutral(*static_cast<ObjectEqualizer*>(x->ple_Equalizer))) {
                MyGlobalFree(x->ple_Equalizer, kObjectEqualizerBytes, 1);
                x->ple_Equalizer = nullptr;
            }
            DropNeutralObjectEqualizer(x);
            if (x->ple_Dynamics) ReleaseObjectDynamics(&x->ple_Dynamics, x->ple_Flags2);
            any |= changed;
        }
    // Counted once for the whole operation, however many objects were changed, and not at all if
    // no target took a change.
    if (any) pi->pi_ChangeCount++;
    UpdateProjectWindow(pi, 0);
}

// ---- opening and closing ----

void OpenObjectEditor(ProjektInfo* pi, int32_t track, PlayListEntry* o) {
    // Works as a toggle: a call while the editor is open closes it and opens nothing, whichever
    // object was passed. To show another object, use SetObjectEditorObject, which closes first and
    // reopens by message.
    if (g_editor) {
        CloseObjectEditor(nullptr, 0);
        return;
    }
    if (!pi) return;
    // Without a given object the first selected one of the given track is taken, then the first
    // selected one in track order over the whole project. The message appears only if nothing is
    // selected anywhere.
    if (!o) o = FirstSelectedOfTrack(GetTrackByIndex(pi, track));
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !o; t = NextOf(t)) o = FirstSelectedOfTrack(t);
    if (!o) {
        ShowMessageRes(21250, 0);
        return;
    }
    // The object may come from another track than the one passed in, so the index is looked up
    // again before the dialog stores it and shows it in the caption.
    FindObjectTrack(pi, o, &track);
    FadeDescription(0).shape = o->ple_Halves[0];
    FadeDescription(1).shape = o->ple_Halves[1];
    const int variant = ObjectEditorVariantFor(o);
    HWND parent = GetObjectEditorHooks().mainFrame ? GetObjectEditorHooks().mainFrame() : nullptr;
    auto* dlg = new CFadeObject(variant, parent);
    // Set before Create, because code that runs while the window is being built can already reach
    // the editor through this pointer. A failed Create has to take it back.
    g_editor = dlg;
    // The parametric EQ dialog on the object tells the editor when it changed the bands.
    SetObjectEqNotifier(NotifyObjectEditorEq);
    dlg->project = pi;
    dlg->object = o;
    dlg->trackIndex = track;
    const bool midi = IsMidiObject(o);
    // Objects store the offset as a fraction, the dialog shows percent: 0.25 becomes 25. OnToAll
    // converts back with the factor 0.01.
    dlg->fadeInOffsetPercent = midi ? 0.0f : static_cast<float>(ple_FadeInOffset(o) * 100.0);
    dlg->fadeOutOffsetPercent = midi ? 0.0f : static_cast<float>(ple_FadeOutOffset(o) * 100.0);
    // An earlier backup is reused only if the reopen reason keeps it and it belongs to this very
    // object by ple_Id; the snapshot copies the id for this purpose. In any other case a new one
    // is taken before the user can change anything.
    if (!KeepsBackup(g_reopenReason) || !g_backup || g_backup->ple_Id != o->ple_Id) {
        ReleaseBackup();
        g_backup = CreatePlayListEntry(__FILE__, __LINE__, PLE_OBJECT);
        TakeObjectSnapshot(pi, o, g_backup);
    }
    ObjectEditorObject() = o;
    UpdateProjectWindow(pi, 3);
    g_reopenReason = kReopenNormal;
    if (!dlg->Create()) {
        g_editor = nullptr;
        ObjectEditorObject() = nullptr;
        delete dlg;
        return;
    }
    pw::ShowWindow(dlg->Handle(), pw::SW_SHOW);
}

void CloseObjectEditor(ProjektInfo* pi, int keepNoUndo) {
    // A null project closes the editor whatever it shows; a given project closes it only if the
    // editor belongs to that project.
    CFadeObject* e = g_editor;
    if (!e || (pi && pi != e->project)) return;
    // The placement can be read only while the window exists, so this comes before DestroyWindow.
    if (auto f = GetObjectEditorHooks().saveWindowPlacement) f(e->Handle(), GetObjectEditorWindowName(e->TemplateId()));
    // The comparison needs the backup, which OnDestroy may release, so it has to be done before
    // the window goes. Callers that made their own undo copy, or want none, pass keepNoUndo.
    if (!keepNoUndo && e->project && ObjectSettingsDiffer(e->project, e->object, g_backup, true))
        CreateUndoProjekt(e->project, 581, 0, 0);
    // Leads through OnDestroy to PostNcDestroy, which deletes the dialog. Neither e nor, in a
    // calling member function, this may be used afterwards.
    e->DestroyWindow();
}

void SetObjectEditorObject(ProjektInfo* pi, PlayListEntry* o, int keepNoUndo) {
    CFadeObject* e = g_editor;
    if (!e || (pi && e->project && pi != e->project)) return;
    // With no object the window stays open and empty, while a different object means closing and
    // reopening, because the fitting template can depend on the kind of object.
    if (!o) {
        e->object = nullptr;
        ObjectEditorObject() = nullptr;
        e->ShowObject();
        pw::InvalidateRect(e->Handle(), nullptr, true);
        return;
    }
    if (o == e->object) {
        e->ShowObject();
        pw::InvalidateRect(e->Handle(), nullptr, false);
        return;
    }
    ProjektInfo* project = e->project;
    // Has to be determined before closing, since destroying the window can move the focus. It
    // selects choice 2 in the message, which makes ReopenObjectEditor activate the project view
    // afterwards, so that the keyboard stays with the arrangement.
    const bool viewFocus = project && project->pi_View && pw::GetFocus() &&
                           pw::GetFocus() == static_cast<CQor4View*>(project->pi_View)->Handle();
    CloseObjectEditor(project, keepNoUndo);
    PostMainFrameMessage(kMsgReopenObjectEditor, viewFocus ? 2 : 1, reinterpret_cast<intptr_t>(o));
}

void ReopenObjectEditor(ProjektInfo* pi, int choice, PlayListEntry* o) {
    int32_t track = 0;
    // The object pointer travelled in a posted message and may be stale by now. FindObjectTrack
    // looks it up in the project, and only an object that is found there is opened.
    if (!pi || !choice || !o || !FindObjectTrack(pi, o, &track)) {
        // The object went away meanwhile: a kept backup is of no use any more.
        g_reopenReason = kReopenNormal;
        // An open editor still needs the backup for Cancel and for its comparisons; it is released
        // only when no window uses it.
        if (!g_editor) ReleaseBackup();
        return;
    }
    OpenObjectEditor(pi, track, o);
    if (choice == 2)
        if (auto f = GetObjectEditorHooks().activateProjectView) f(pi);
}

void RefreshObjectEditorSends() {
    if (g_editor) g_editor->ShowAuxSends();
}
void RefreshObjectEditorPlugins() {
    if (g_editor) g_editor->ShowObject();
}
void RefreshObjectEditorEffects(PlayListEntry* o) {
    if (g_editor && g_editor->object == o) g_editor->ShowFlags();
}
// Registered with SetObjectEqNotifier when the editor opens. A change to some other object's
// equalizer is ignored.
void NotifyObjectEditorEq(PlayListEntry* o) {
    // The EQ knobs and texts show the object's bands as the dialog left them.
    if (g_editor && g_editor->object == o) g_editor->ShowEqualizer(3);
}
void RefreshObjectEditorNavigation() {
    if (g_editor) g_editor->UpdateNavigationButtons();
}
// The editor goes first, because closing it still uses the backup. The backup is then released
// without regard to the reopen reason, since no further window will take it over.
void ReleaseObjectEditorState() {
    if (g_editor) CloseObjectEditor(nullptr, 1);
    ReleaseBackup();
    if (g_escapeFilter) pw::RemovePreTranslateHook(g_escapeFilter);
    g_escapeFilter = 0;
    if (g_settingsClip) {
        ClearPlayListEntry(g_settingsClip, 0);
        FreePlayListEntry(g_settingsClip);
        g_settingsClip = nullptr;
    }
}

void TickObjectEditor() {
    if (g_editor) g_editor->Tick();
}

// ---- the dialog ----

CFadeObject::CFadeObject(int templateId, HWND parent)
    : CBeautyDialog(templateId, parent, kBeautyStyle), templateId_(templateId) {
    smallMidi = templateId == kOeMidi;
}

CFadeObject::~CFadeObject() = default;

// The templates of the variants hold different sets of controls. A missing control is therefore
// normal, and the code tests for it instead of asking which variant is shown.
bool CFadeObject::Exists(int id) const { return Item(id) != nullptr; }

void CFadeObject::SetText(int id, const char* text) {
    if (HWND h = Item(id)) pw::SetWindowText(h, text);
}

std::string CFadeObject::GetText(int id, size_t maxChars) const {
    HWND h = Item(id);
    if (!h) return {};
    // One byte more than maxChars leaves room for the terminating zero. For maxChars 10 the buffer
    // has 11 bytes and at most 10 characters are returned; a failed call gives an empty string.
    std::string t(maxChars + 1, '\0');
    const int n = pw::GetWindowText(h, t.data(), static_cast<int>(maxChars + 1));
    t.resize(static_cast<size_t>(std::clamp(n, 0, static_cast<int>(maxChars))));
    return t;
}

void CFadeObject::DoDataExchange(pw::DataExchange& dx) {
    if (Exists(580)) {
        dx.Text(580, fadeInOffsetPercent);
        dx.MinMax(580, fadeInOffsetPercent, 0.0, 100.0);
    }
    if (Exists(581)) {
        dx.Text(581, fadeOutOffsetPercent);
        dx.MinMax(581, fadeOutOffsetPercent, 0.0, 100.0);
    }
}

bool CFadeObject::OnInitDialog() {
    initialising = true;
    // The first data exchange fills the fade offset fields: that is no entry of the user.
    fieldUpdate = true;
    CBeautyDialog::OnInitDialog();
    fieldUpdate = false;
    HWND dlg = Handle();
    // The system menu gets the page, size and navigation entries.
    if (pw::HMENU sys = pw::GetSystemMenu(dlg, false)) {
        // The entries are copied by id and text into the system menu, so the loaded resource menu
        // can be destroyed right after. An id of 0 is a separator and -1 a submenu, and both
        // become separators here.
        if (pw::HMENU res = plat::res::LoadMenuResource(kPopupObjectEditorMenu)) {
            if (pw::HMENU first = pw::GetSubMenu(res, 0)) {
                pw::AppendMenu(sys, pw::MF_SEPARATOR, 0, nullptr);
                for (int i = 0, n = pw::GetMenuItemCount(first); i < n; ++i) {
                    const pw::UINT id = pw::GetMenuItemID(first, i);
                    if (id == 0 || id == static_cast<pw::UINT>(-1)) pw::AppendMenu(sys, pw::MF_SEPARATOR, 0, nullptr);
                    else pw::AppendMenu(sys, pw::MF_STRING, id, pw::GetMenuString(first, i, pw::MF_BYPOSITION).c_str());
                }
            }
            pw::DestroyMenu(res);
        }
    }
    if (HWND name = Item(155)) pw::SendMessage(name, pw::EM_LIMITTEXT, 127, 0);
    BindControls();
    // A fade-in runs from 0 up to the full integer range, a fade-out the other way round. The
    // descriptions are shared with the crossfade editor, so these values are set anew at each
    // opening.
    FadeDescription(0).startValue = 0;
    FadeDescription(0).endValue = INT32_MAX;
    FadeDescription(1).startValue = INT32_MAX;
    FadeDescription(1).endValue = 0;
    if (object) {
        // Copies one bit of the object's flags, bit 25 for the fade-in and bit 26 for the
        // fade-out, into bit 0 of the description and leaves its other bits alone. If ple_Flags is
        // 0x02000000, the fade-in gets 1 and the fade-out 0.
        FadeDescription(0).flags = (FadeDescription(0).flags & ~1u) | ((object->ple_Flags >> 25) & 1u);
        FadeDescription(1).flags = (FadeDescription(1).flags & ~1u) | ((object->ple_Flags >> 26) & 1u);
    }
    initialising = false;
    PressVariantButton();
    if (HWND paste = Item(518)) pw::EnableWindow(paste, g_settingsClip && object);
    if (auto f = GetObjectEditorHooks().restoreWindowPlacement) f(dlg, GetObjectEditorWindowName(templateId_));
    ShowObject();
    UpdateNavigationButtons();
    UpdateCaption();
    return true;
}

void CFadeObject::PressVariantButton() {
    const int pressed = templateId_ == kOeEffects ? 962 : templateId_ == kOeFades ? 963 : templateId_ == kOeTimePitch ? 964
                        : templateId_ == kOeMini ? 1173 : templateId_ == kOeMaxi ? 1174 : templateId_ == kOeMidiBig ? 4368 : 0;
    // Every button is set, not only the pressed one, so that a button the user has just clicked
    // goes back to the state that matches the template. The small MIDI variant has none pressed.
    for (int id : {962, 963, 964, 1173, 1174, 4368})
        if (HWND h = Item(id)) pw::SendMessage(h, pw::BM_SETCHECK, id == pressed ? 1 : 0, 0);
    // Effects, fades and time/pitch have no meaning for MIDI objects.
    if (templateId_ == kOeMidi || templateId_ == kOeMidiBig)
        for (int id : {962, 963, 964, 1173})
            if (HWND h = Item(id)) pw::EnableWindow(h, false);
}

void CFadeObject::MarkObjectChanged() {
    if (!object || !project) return;
    // The object can have moved to another track since the editor opened, so its track is looked
    // up again; if it is no longer in the project, nothing is marked for redraw.
    int32_t t = trackIndex;
    if (FindObjectTrack(project, object, &t)) SetTrackRedraw(GetTrackByIndex(project, t), true, false);
    UpdateCaption();
}

void CFadeObject::RestartRedrawTimer() {
    HWND dlg = Handle();
    if (!dlg) return;
    // Each change starts the 200 ms again, so a fader being dragged does not redraw the project at
    // every step. With changes at 0 and 100 ms the view is drawn once, at about 300 ms.
    if (redrawTimer) pw::KillTimer(dlg, redrawTimer);
    redrawTimer = pw::SetTimer(dlg, kRedrawTimer, 200, nullptr);
    UpdateCaption();
}

void CFadeObject::UpdateCaption() {
    if (!Handle()) return;
    std::string text = LoadResString(876, "Object Editor");
    bool differs = false;
    if (object && project && g_backup) {
        char buf[200];
        std::snprintf(buf, sizeof buf, " \"%s\"  (%s %d)", object->ple_Name ? object->ple_Name : "",
                      LoadResString(1088, "Track"), static_cast<int>(trackIndex + 1));
        text += buf;
        differs = ObjectSettingsDiffer(project, object, g_backup, false);
        if (differs || sendsChanged || otherChanged) {
            text += " *";
            // An untouched project is marked as changed with a special count. OnCancel recognises
            // exactly this value and sets it back to 0; if another edit has altered the count
            // meanwhile, Cancel leaves the project marked as changed.
            if (project->pi_ChangeCount == 0) {
                project->pi_ChangeCount = kObjectEditorChangeMark;
                UpdateProjectCaption(project);
            }
        }
        if (object->ple_Source && object->ple_Source->pi_Name[0]) {
            const char* name = object->ple_Source->pi_Name;
            // Paths may use either separator, and the later one counts: "C:\audio/take.wav" shows
            // as "take.wav". A name without a separator is shown whole.
            const char* slash = std::strrchr(name, '\\');
            const char* fwd = std::strrchr(name, '/');
            if (fwd && (!slash || fwd > slash)) slash = fwd;
            text += "   ";
            text += slash ? slash + 1 : name;
        }
        const int32_t latency = GetObjectEditorHooks().objectPluginLatency ? GetObjectEditorHooks().objectPluginLatency(object) : 0;
        if (latency > 0) {
            std::snprintf(buf, sizeof buf, " - Plugin Latency: %d smpl", static_cast<int>(latency));
            text += buf;
        }
        // Remembered so that Tick rewrites the caption only when the latency has changed.
        shownLatency = latency;
    }
    // "To all" follows the comparison with the backup alone; changed sends by themselves put the
    // star in the caption but do not enable the button.
    if (HWND all = Item(5)) pw::EnableWindow(all, differs);
    pw::SetWindowText(Handle(), text.c_str());
}

void CFadeObject::UpdateNavigationButtons() {
    // Navigation replaces the selection by a single object, so it is offered only while exactly
    // one is selected; with several, the step would discard the user's selection.
    const bool one = project && object && CountSelected(project) == 1;
    if (HWND h = Item(716)) pw::EnableWindow(h, one && Neighbour(object, false));
    if (HWND h = Item(715)) pw::EnableWindow(h, one && Neighbour(object, true));
}

// Called repeatedly, so each part compares with the state last shown and touches the window only
// on a change, which avoids flicker and needless work.
void CFadeObject::Tick() {
    const bool on = IsObjectAudibleNow(object, project, trackIndex);
    if (on != ledOn) {
        ledOn = on;
        if (HWND h = Item(4052)) pw::InvalidateRect(h, nullptr, true);
    }
    const uint8_t playing = PlaybackActive ? 1 : 0;
    if (playing != playStateSeen) {
        playStateSeen = playing;
        ShowTimePitch();
    }
    const int32_t latency = GetObjectEditorHooks().objectPluginLatency && object
                                ? GetObjectEditorHooks().objectPluginLatency(object) : 0;
    if (latency != shownLatency) UpdateCaption();
}

// ---- variants, navigation, OK and Cancel ----

// A variant switch closes the editor and has the main frame open it again on the same
// object (message 1141). Page and size changes keep the backup (Cancel still restores
// the state from before the first opening) and make no undo copy.
void CFadeObject::ReopenAs(int reason, int variant) {
    if (!object || !project) return;
    // Copied to locals because CloseObjectEditor ends with the deletion of this dialog, and the
    // message posted afterwards still needs them.
    PlayListEntry* o = object;
    ProjektInfo* pi = project;
    // Must be set before closing: OnDestroy reads it to decide whether the backup stays for the
    // next window.
    g_reopenReason = reason;
    UpdateData(true);
    // Saves the placement under this variant's name and destroys the window.
    CloseObjectEditor(pi, 1);
    ObjectEditorVariant() = variant;
    PostMainFrameMessage(kMsgReopenObjectEditor, 1, reinterpret_cast<intptr_t>(o));
}

// Steps to the neighbour on the track: it becomes the only selected object; the
// changes to the old object stay (with an undo copy) but go to no other object.
void CFadeObject::Navigate(bool next) {
    if (!object || !project) return;
    PlayListEntry* n = Neighbour(object, next);
    if (!n) return;
    ProjektInfo* pi = project;
    // The range has to reach past every object, even one beyond the project's end. For a pi_Length
    // of 1,000,000 the upper limit is INT_MAX / 2, that is 1,073,741,823; a longer project uses
    // its own length.
    DeselectObjectsInRange(pi, 0, std::max(pi->pi_Length, INT_MAX / 2), 0);
    n->ple_Flags |= PLE_SELECTED;
    RedrawChangedObjectSelection(pi);
    // Made here, while object and backup are both at hand; the close that follows is told to make
    // no undo copy, so there is one and not two.
    if (g_backup && ObjectSettingsDiffer(pi, object, g_backup, true)) CreateUndoProjekt(pi, 581, 0, 0);
    g_reopenReason = next ? kReopenNext : kReopenPrevious;
    UpdateData(true);
    CloseObjectEditor(pi, 1);
    PostMainFrameMessage(kMsgReopenObjectEditor, 1, reinterpret_cast<intptr_t>(n));
}

// True takes over the replacements waiting in the effect slots, false discards them. An object
// without an effect chain has nothing to do, and none is created for it.
void CFadeObject::ApplyEffectUpdates(bool apply) {
    if (EffectSlotArray* s = object ? GetObjectEffectSlots(object, false) : nullptr)
        ApplyPendingEffectUpdates(s->es_Slots, s->es_Count, apply, 0, false);
}

void CFadeObject::OnOK() {
    // If a field fails its check, for example an offset above 100 percent, the dialog stays open
    // and nothing is applied.
    if (!UpdateData(true)) return;
    ProjektInfo* pi = project;
    PlayListEntry* o = object;
    TakeMidiTrackFilter();
    // Determined before the effect updates are applied: pending replacements count as a
    // difference, and once applied they would no longer show up here.
    const bool differs = pi && o && g_backup && ObjectSettingsDiffer(pi, o, g_backup, true);
    // With Alt held only the edited object keeps the changes.
    if (differs && pw::GetKeyState(pw::VK_MENU) >= 0) ApplyObjectChangesToSelected(pi, o, g_backup, true);
    ApplyEffectUpdates(true);
    if (differs) CreateUndoProjekt(pi, 581, 0, 0);
    CloseObjectEditor(pi, 1);
}

namespace {
// Auto-repeats of an Escape held down after Cancel reach no other window: the editor
// closes once, and the next window does not take the same key press for its own.
void SwallowHeldEscape() {
    // Installed only if Escape is physically down at this moment (a negative state). Cancel by
    // mouse needs no filter, and a filter already installed is not added a second time.
    if (g_escapeFilter || pw::GetAsyncKeyState(pw::VK_ESCAPE) >= 0) return;
    g_escapeFilter = pw::AddPreTranslateHook([](pw::MSG* m) {
        const bool key = m->message == pw::WM_KEYDOWN || m->message == pw::WM_SYSKEYDOWN;
        const bool up = m->message == pw::WM_KEYUP || m->message == pw::WM_SYSKEYUP;
        if ((!key && !up) || m->wParam != pw::VK_ESCAPE) return pw::PreTranslate::Continue;
        // A fresh press (the key was up before) is the user's next Escape.
        const bool repeat = (m->lParam & (1 << 30)) != 0;
        if (key && repeat) return pw::PreTranslate::Consumed;
        // Reached on the release of the key or on a fresh press; either ends the filter. The
        // release still belongs to the old key press and is swallowed, while the fresh press goes
        // on to its window.
        pw::RemovePreTranslateHook(g_escapeFilter);
        g_escapeFilter = 0;
        return up ? pw::PreTranslate::Consumed : pw::PreTranslate::Continue;
    });
}
}  // namespace

bool ObjectEditorSwallowsEscape() { return g_escapeFilter != 0; }

void CFadeObject::OnCancel() {
    SwallowHeldEscape();
    ProjektInfo* pi = project;
    PlayListEntry* o = object;
    if (pi && o && g_backup) {
        RestoreObjectFromBackup(o, g_backup);
        UpdateObjectGeometry(o, 48, 0x20000);
        int32_t t = trackIndex;
        if (FindObjectTrack(pi, o, &t)) SetTrackRedraw(GetTrackByIndex(pi, t), true, false);
        UpdateProjectWindow(pi, 0);
        // The count still holds the editor's own mark, so nothing else has changed the project and
        // it can count as unmodified again.
        if (pi->pi_ChangeCount == kObjectEditorChangeMark) {
            pi->pi_ChangeCount = 0;
            UpdateProjectCaption(pi);
        }
        if (auto f = GetObjectEditorEndHooks().notifyElasticEditorObject) f(o);
        // Has to come before the close, because OnDestroy applies whatever is still pending.
        // Without this step, cancelled effect changes would be taken over after all.
        ApplyEffectUpdates(false);
    }
    CloseObjectEditor(pi, 1);
}

// "to all": the changes go to the other selected objects now, and the current state
// becomes the new reference while the editor stays open.
void CFadeObject::OnToAll() {
    ProjektInfo* pi = project;
    PlayListEntry* o = object;
    if (!pi || !o || !g_backup || !ObjectSettingsDiffer(pi, o, g_backup, true)) return;
    // The fade shapes are kept in the shared descriptions while editing and are written to the
    // object first, so that the comparison and the copy to the other objects include them.
    o->ple_Halves[0] = FadeDescription(0).shape;
    o->ple_Halves[1] = FadeDescription(1).shape;
    // The fields show float percents: an offset they show unchanged keeps its exact value,
    // so that it does not count as a change for the other objects.
    if (static_cast<float>(ple_FadeInOffset(o) * 100.0) != fadeInOffsetPercent)
        ple_FadeInOffset(o) = fadeInOffsetPercent * 0.01;
    if (static_cast<float>(ple_FadeOutOffset(o) * 100.0) != fadeOutOffsetPercent)
        ple_FadeOutOffset(o) = fadeOutOffsetPercent * 0.01;
    UpdateObjectGeometry(o, 48, 0x20000);
    SelectObjectStretchMode(o, pi);
    // Compared again, since the fade shapes and offsets just written can add or remove a
    // difference, and before ApplyEffectUpdates, which clears the pending ones.
    const bool differs = ObjectSettingsDiffer(pi, o, g_backup, true);
    ApplyObjectChangesToSelected(pi, o, g_backup, true);
    ApplyEffectUpdates(true);
    if (differs) CreateUndoProjekt(pi, 581, 0, 0);
    // The new snapshot makes Cancel return to this point and no longer to the state at opening. It
    // also keeps a later "to all" or OK from passing the same changes on again.
    ReleaseBackup();
    g_backup = CreatePlayListEntry(__FILE__, __LINE__, PLE_OBJECT);
    TakeObjectSnapshot(pi, o, g_backup);
    sendsChanged = otherChanged = false;
    UpdateCaption();
}

// The system menu's page, size and navigation commands; a command for the variant
// already shown does nothing.
bool CFadeObject::OnSystemCommand(int id) {
    const bool midi = templateId_ == kOeMidi || templateId_ == kOeMidiBig;
    auto to = [&](int reason, int variant) {
        // Returns true even if nothing happens, so that the command counts as handled. For MIDI
        // variants the page and size commands have no effect.
        if (!midi && templateId_ != variant) ReopenAs(reason, variant);
        return true;
    };
    switch (id) {
        case kOeSysNextObject: Navigate(true); return true;
        case kOeSysPreviousObject: Navigate(false); return true;
        case kOeSysMiniMode: return to(kReopenMini, kOeMini);
        case kOeSysNormalMode:
            // Leads to the effects page only from the mini or maxi size; the three normal pages
            // already have that size and stay as they are.
            if (templateId_ == kOeMini || templateId_ == kOeMaxi) ReopenAs(kReopenEffects, kOeEffects);
            return true;
        case kOeSysMaxiMode: return to(kReopenMaxi, kOeMaxi);
        case kOeSysEffects: return to(kReopenEffects, kOeEffects);
        case kOeSysFades: return to(kReopenFades, kOeFades);
        case kOeSysTimePitch: return to(kReopenTimePitch, kOeTimePitch);
        default: return false;
    }
}

bool CFadeObject::PreTranslateMessage(pw::MSG* m) {
    HWND dlg = Handle();
    // Messages for windows outside this dialog take the ordinary way, so the shortcuts below work
    // only while the dialog or one of its controls is addressed.
    if (!dlg || !m || (m->hwnd != dlg && !pw::IsChild(dlg, m->hwnd))) return CBeautyDialog::PreTranslateMessage(m);
    if (m->message == pw::WM_KEYDOWN) {
        const uint32_t vk = static_cast<uint32_t>(m->wParam);
        HWND focus = pw::GetFocus();
        // In the name field a space is text. Everywhere else it drives playback, or with Ctrl held
        // triggers button 116, and does not reach a focused button, which would otherwise take it
        // as a click.
        if (vk == pw::VK_SPACE && !(focus && focus == Item(155))) {
            if (pw::GetKeyState(pw::VK_CONTROL) < 0) {
                pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(116, pw::BN_CLICKED), reinterpret_cast<LPARAM>(Item(116)));
            } else {
                if (project) MySpace(project, 0);
                // Repeats the g_editor test after MySpace has returned, so the caption is updated
                // only if this dialog is still the open editor.
                if (!PlaybackActive && g_editor == this) UpdateCaption();
            }
            return true;
        }
        const bool letter = (vk >= 'A' && vk <= 'Z') || (vk >= 'a' && vk <= 'z');
        // Letters typed into an edit field stay there. Other letters are offered to the main frame
        // first and go the dialog's normal way if it does not want them.
        if (letter && !IsEditControl(focus))
            if (auto f = GetObjectEditorEndHooks().offerKeyToMainFrame)
                if (f(m)) return true;
    }
    if (m->message == pw::WM_CHAR && (m->wParam == '<' || m->wParam == '>')) {
        // Posted and not sent, because navigating destroys this window; the command runs after the
        // handling of the present key message is finished.
        pw::PostMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(m->wParam == '<' ? 716 : 715, pw::BN_CLICKED), 0);
        return true;
    }
    return CBeautyDialog::PreTranslateMessage(m);
}

ObjectEditorEndHooks& GetObjectEditorEndHooks() {
    static ObjectEditorEndHooks hooks;
    return hooks;
}

void CFadeObject::OnDestroy() {
    // The single place where a closing window decides about the backup. It must not run later than
    // the reset of the reason in OpenObjectEditor, which is why reopening goes through a posted
    // message.
    if (!KeepsBackup(g_reopenReason)) ReleaseBackup();
    // Whatever is still pending is taken over, so the close box keeps effect changes too. This
    // needs object to be still set.
    ApplyEffectUpdates(true);
    if (redrawTimer) pw::KillTimer(Handle(), redrawTimer);
    redrawTimer = 0;
    g_editor = nullptr;
    ObjectEditorObject() = nullptr;
    if (project) UpdateProjectWindow(project, 3);
}

// The dialog owns itself from the successful Create onward. This is the last call for the window,
// and no member may be touched after it.
void CFadeObject::PostNcDestroy() { delete this; }

intptr_t CFadeObject::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    // The slots and the fields get each message before the dialog's own cases. Anything they claim
    // never reaches the switch below.
    if (OnSlotMessage(msg, w, l)) {
        *handled = true;
        return 0;
    }
    if (intptr_t r = 0; RouteFieldMessage(msg, w, l, &r)) return *handled = true, r;
    switch (msg) {
        case pw::WM_TIMER:
            if (w == kRedrawTimer) {
                // A window timer repeats until it is killed, so it is stopped here to give one
                // redraw for each pause in the changes.
                pw::KillTimer(Handle(), kRedrawTimer);
                redrawTimer = 0;
                if (project) DrawProjectView(project, nullptr, 0);
                *handled = true;
                return 0;
            }
            break;
        case pw::WM_HSCROLL:
        case pw::WM_VSCROLL: {
            const int id = l ? pw::GetDlgCtrlID(reinterpret_cast<HWND>(l)) : 0;
            const int code = pw::LOWORD(static_cast<uint32_t>(w));
            *handled = true;
            switch (id) {
                case 425: OnGainFader(gainFader.GetPos()); return 0;
                case 424: OnVolumeFader(volumeFader.GetPos()); return 0;
                case 1080: OnSendFader(0, sendFaders[0].GetPos()); return 0;
                case 1083: OnSendFader(1, sendFaders[1].GetPos()); return 0;
                case 4610: OnSendFader(2, sendFaders[2].GetPos()); return 0;
                case 1837: OnFadeShapeFader(0, fadeShapeFaders[0].GetPos()); return 0;
                case 1838: OnFadeShapeFader(1, fadeShapeFaders[1].GetPos()); return 0;
                case 4200: case 4201: case 4202: case 4203: case 4237: case 4238: case 4239:
                    // Only single steps count; other scroll codes of these controls are swallowed
                    // without effect. A step down gives 1 and a step up gives -1.
                    if (code == pw::SB_LINEUP || code == pw::SB_LINEDOWN) OnNudgeSpin(id, code == pw::SB_LINEDOWN ? 1 : -1);
                    return 0;
                default: break;
            }
            *handled = false;
            break;
        }
        case pw::WM_DRAWITEM: {
            auto* di = reinterpret_cast<pw::DRAWITEMSTRUCT*>(l);
            if (di && di->CtlID == 606) {
                PaintFadeGraphics(di->hDC, di->rcItem);
                *handled = true;
                return 1;
            }
            break;
        }
        case pw::WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(l) == Item(4052)) {
                // Created once and kept for the whole run, since the system still uses the
                // returned brush after this function has ended.
                static plat::gfx::HBRUSH on = plat::gfx::CreateSolidBrush(plat::gfx::RGB(40, 220, 60));
                static plat::gfx::HBRUSH off = plat::gfx::CreateSolidBrush(plat::gfx::RGB(40, 70, 40));
                *handled = true;
                return reinterpret_cast<intptr_t>(ledOn ? on : off);
            }
            break;
        case pw::WM_CLOSE:
            // The close box keeps the changes and makes no undo copy.
            CloseObjectEditor(project, 1);
            *handled = true;
            return 0;
        case pw::WM_SYSCOMMAND:
            if (OnSystemCommand(static_cast<int>(w))) {
                *handled = true;
                return 0;
            }
            break;
        default: break;
    }
    return CBeautyDialog::OnMessage(msg, w, l, handled);
}

bool CFadeObject::OnCommand(int id, int code, HWND control) {
    if (OnSlotCommand(id, code, control)) return true;
    if (RouteFieldCommand(id, code, control)) return true;
    switch (id) {
        // The page and size buttons; the button of the variant shown stays pressed.
        case 962: case 963: case 964: case 1173: case 1174: {
            // The two size buttons toggle: 1173 pressed in the mini size leads back to the effects
            // page, in any other to the mini size, and 1174 does the same for maxi.
            const int target = id == 962 ? kOeEffects : id == 963 ? kOeFades : id == 964 ? kOeTimePitch
                               : id == 1173 ? (templateId_ == kOeMini ? kOeEffects : kOeMini)
                                            : (templateId_ == kOeMaxi ? kOeEffects : kOeMaxi);
            const int reason = target == kOeFades ? kReopenFades : target == kOeTimePitch ? kReopenTimePitch
                               : target == kOeMini ? kReopenMini : target == kOeMaxi ? kReopenMaxi : kReopenEffects;
            // The click may have altered the button's check mark although no switch takes place,
            // so the marks are set again from the template.
            if (target == templateId_ || templateId_ == kOeMidi || templateId_ == kOeMidiBig) PressVariantButton();
            else ReopenAs(reason, target);
            return true;
        }
        case 4368:
            if (templateId_ == kOeMidi) ReopenAs(kReopenMidiBig, kOeMidiBig);
            else if (templateId_ == kOeMidiBig) ReopenAs(kReopenEffects, kOeMidi);
            return true;
        case 716: Navigate(false); return true;
        case 715: Navigate(true); return true;
        case 5: OnToAll(); return true;
        case kOeBarDefinitions:
            if (auto f = GetObjectEditorEndHooks().runBarDefinitions)
                if (project && object) {
                    const double tempo = project->pi_Tempo;
                    // A new tempo: the editor opens again on the object, its positions shown with it.
                    if (f(project) && project->pi_Tempo != tempo) ReopenAs(kReopenEffects, templateId_);
                }
            return true;
        default: break;
    }
    if (id >= 39777 && id <= 39788 && !control) return OnFadeMenuCommand(id);
    // Writing text into a field from code also sends EN_CHANGE. While fieldUpdate is set, such
    // notifications must not be taken for entries of the user, or showing a value would write it
    // back to the object. The cases below also rely on object being set.
    if (fieldUpdate || !object) return CBeautyDialog::OnCommand(id, code, control);
    if (code == pw::EN_CHANGE) {
        switch (id) {
            case 1011: OnGainEdit(); return true;
            case 1081: OnSendEdit(0); return true;
            case 1084: OnSendEdit(1); return true;
            case 1087: OnSendEdit(2); return true;
            case 485: OnPanEdit(0); return true;
            case 486: OnPanEdit(1); return true;
            case 155: OnNameEdit(); return true;
            case 143: OnFadeShapeEdit(0); return true;
            case 149: OnFadeShapeEdit(1); return true;
            case 580: OnFadeOffsetEdit(0); return true;
            case 218: OnPitchSemitones(); return true;
            case 219: OnPitchFactor(); return true;
            case 581: OnFadeOffsetEdit(1); return true;
            default: break;
        }
    }
    if (id == 4073 && code == pw::CBN_SELCHANGE) {
        OnAlgorithmChoice();
        return true;
    }
    // Gain and send texts are applied while typing and only rewritten in their normal form on
    // leaving the field. Stretch factor and length take effect just here, so that half-typed
    // numbers do not stretch the object.
    if (code == pw::EN_KILLFOCUS) {
        if (id == 1011) ShowGain();
        if (id == 1081 || id == 1084 || id == 1087) ShowAuxSends();
        if (id == 217) OnStretchFactor();
        if (id == 216) OnStretchLength();
        return true;
    }
    if (code == pw::BN_CLICKED) {
        switch (id) {
            case 301: case 483: case 484: case 302: case 331: case 303: case 573: case 109:
            case 160: case 161: case 162: case 163:
                OnFlagButton(id);
                return true;
            case 141: OnFadeShapeButton(0, 100, false); return true;
            case 142: OnFadeShapeButton(0, 0, false); return true;
            case 145: OnFadeShapeButton(0, -100, false); return true;
            case 158: OnFadeShapeButton(0, 100, true); return true;
            case 157: OnFadeShapeButton(0, -100, true); return true;
            case 147: OnFadeShapeButton(1, 100, false); return true;
            case 148: OnFadeShapeButton(1, 0, false); return true;
            case 151: OnFadeShapeButton(1, -100, false); return true;
            case 159: OnFadeShapeButton(1, 100, true); return true;
            case 153: OnFadeShapeButton(1, -100, true); return true;
            case 584: OnFadeOffsetButton(0.0f); return true;
            case 583: OnFadeOffsetButton(50.0f); return true;
            case 582: OnFadeOffsetButton(100.0f); return true;
            case 270: OnGetGlobalCrossfade(); return true;
            case 202: OnTimePitchReset(); return true;
            case 4250: OnEditTempoPitch(); return true;
            case 4105: case 4109: case 4332: OnTempoPitchOption(id); return true;
            case 271: OnSetGlobalCrossfade(); return true;
            case 199: ShowFadeMenu(0); return true;
            case 197: ShowFadeMenu(1); return true;
            case 588: OnLoadFadeCurve(0); return true;
            case 591: OnLoadFadeCurve(1); return true;
            case 517:
                // Created at the first copy and reused by later ones. It outlives the dialog, so
                // settings can be pasted into another object, until ReleaseObjectEditorState frees
                // it.
                if (!g_settingsClip) g_settingsClip = CreatePlayListEntry(__FILE__, __LINE__, PLE_OBJECT);
                if (g_settingsClip) CopyObjectAttributes(project, g_settingsClip, object, 0, nullptr);
                if (HWND paste = Item(518)) pw::EnableWindow(paste, g_settingsClip != nullptr);
                return true;
            case 518:
                if (g_settingsClip) {
                    CopyObjectAttributes(project, object, g_settingsClip, COA_SETTINGS_ONLY, nullptr);
                    // The values the settings copy leaves out: gain, volume, pan and width.
                    object->ple_Gain = g_settingsClip->ple_Gain;
                    ple_Volume(object) = ple_Volume(g_settingsClip);
                    object->ple_Pan = g_settingsClip->ple_Pan;
                    object->ple_StereoWidth = g_settingsClip->ple_StereoWidth;
                    ShowObject();
                    MarkObjectChanged();
                    RestartRedrawTimer();
                }
                return true;
            case 1295:
                if (auto f = GetObjectEditorHooks().resetObjectSends) f(object);
                ShowAuxSends();
                return true;
            case 212:
                if (auto f = GetObjectEditorHooks().runAuxRouting) f(project, object);
                ShowAuxSends();
                return true;
            case 855:
                // The routing dialog can change several groups of settings at once, so pan, flags,
                // sends and the exchanged fields are all shown afresh from the object.
                if (auto f = GetObjectEditorHooks().runEffectRouting) f(project, object, trackIndex);
                ShowPanSettings();
                ShowFlags();
                ShowAuxSends();
                UpdateData(false);
                return true;
            default: break;
        }
    }
    return CBeautyDialog::OnCommand(id, code, control);
}

// ---- the algorithm list ----

bool MarkAllowedStretchModes(HWND combo, bool pitchAutomation, int startIndex) {
    if (!combo) return false;
    // The selection on entry is kept, because the return value tells whether this function moved
    // it.
    const int before = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0));
    // Items hold modes 1..7 in order; mode 7 keeps its mark.
    for (int mode = 1; mode <= 6; ++mode) SetComboItemMark(combo, mode - 1, !(pitchAutomation && mode == 5));
    const int count = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0));
    if (startIndex >= 0 && before >= 0) {
        // With a negative startIndex the marks are updated but the selection stays, even on a mode
        // that is no longer allowed. Otherwise a selection that lost its mark moves on: with pitch
        // automation, mode 5 at index 4 does so.
        const uintptr_t data = static_cast<uintptr_t>(pw::SendMessage(combo, pw::CB_GETITEMDATA, before, 0));
        if (!(data & kComboSelectable)) {
            // A start beyond the list begins at 0. The search runs to the end without wrapping
            // round: with 7 items and a start of 5, only indexes 5 and 6 are tried, and if none is
            // selectable the old selection stays.
            int from = startIndex >= count ? 0 : startIndex;
            for (int i = from; i < count; ++i)
                if (static_cast<uintptr_t>(pw::SendMessage(combo, pw::CB_GETITEMDATA, i, 0)) & kComboSelectable) {
                    pw::SendMessage(combo, pw::CB_SETCURSEL, i, 0);
                    break;
                }
        }
    }
    return static_cast<int>(pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0)) != before;
}
