// The tempo wizard's actions and the end of its run (see WizardActions.h).
#include "fxdialogs/tempowizard/WizardActions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "edit/bounce/Freeze.h"
#include "edit/markers/MarkerLists.h"
#include "edit/commands/ObjectCommands.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectOps.h"
#include "edit/objects/StretchModes.h"
#include "AudioEffects/chains/EffectChains.h"
#include "edit/markers/TempoMapUpdate.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TempoMap.h"
#include "mixer/MixerHooks.h"
#include "fxdialogs/tempowizard/WizardState.h"
#include "storage/wave/WaveMarkers.h"
#include "ui/time/TimeFormat.h"

namespace {

// These three bits go into mle_Flags of the markers this code writes, so that a later run finds
// its own markers again even when they have been renamed.
constexpr uint32_t kWaBarFlag = 0x10000, kWaQuarterFlag = 0x20000, kWaTempoFlag = 0x100;
// Unlike the marker bits above, this one is tested against a project's pi_Flags. CreateGridMarkers
// writes into the arrangement as well when it is set.
constexpr uint32_t kWaOneWaveFlag = 1u << 26;

// An object counts as audio when it has both a source project and a sample. The selection searches
// below rest on this test, so their callers can use ple_Source without testing it again.
bool WaIsAudio(const PlayListEntry* o) {
    return o && o->ple_Kind == PLE_OBJECT && o->ple_Source && o->ple_Sample;
}

// The track is found by comparing pointers through the track lists, so the object itself is not
// read and may belong to another project. CreateRemixObjects accepts a null result: it then leaves
// out the change of selection after a split and the crossfades.
SampleInfo* WaTrackOf(ProjektInfo* pi, PlayListEntry* o) {
    if (!pi) return nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e))
            if (e == o) return t;
    return nullptr;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. The clamp comes before the cast
// because converting a double outside the int32 range is undefined.
int32_t WaRoundHalfAway(double v) {
    return static_cast<int32_t>(std::clamp(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5), -2147483648.0, 2147483647.0));
}


// A fade of a piece: only in the project's crossfade mode; the length is limited
// by the object (the other fade shortened to fit), the curve is a fade preset
// (-1 the default curve) whose shape the fade takes.
void WaSetFade(ProjektInfo* pi, PlayListEntry* o, int32_t length, int curve, bool in) {
    if (!pi || !o || !pi->pi_CrossfadeOption) return;
    const int32_t len = std::max(0, o->ple_EndZeit - o->ple_StartZeit);
    // Both fades together may not exceed the object's length. With a length of 1000, a fade-in of
    // 300 and an existing fade-out of 800, the fade-out is cut to 700; the fade being set wins
    // over the other one.
    const int32_t L = std::clamp(length, 0, len);
    if (in) {
        o->ple_FadeIn = L;
        o->ple_FadeOut = std::min(o->ple_FadeOut, len - L);
    } else {
        o->ple_FadeOut = L;
        o->ple_FadeIn = std::min(o->ple_FadeIn, len - L);
    }
    if (const FadePreset* p = GetFadePreset(curve)) {
        if (in) ple_FadeInOffset(o) = p->fp_InParameter;
        else ple_FadeOutOffset(o) = p->fp_OutParameter;
    }
    UpdateObjectGeometry(o, in ? 0x11 : 0x22, 0x20000);
    // The second pair of lengths is copied after the geometry update, so it takes the values that
    // are in force once that call has run.
    o->ple_FadeIn2 = o->ple_FadeIn;
    o->ple_FadeOut2 = o->ple_FadeOut;
    if (in) ApplyFadeInPreset(o, curve, 0);
    else ApplyFadeOutPreset(o, curve, 0);
}

// The loop covers the piece's whole source span as it stands at this moment. Whoever changes
// ple_SourceStart or ple_SourceEnd afterwards has to call this again, as the quantizing and
// crossfade steps of CreateRemixObjects do.
void WaSetLoopSpan(PlayListEntry* o) {
    if (TestWizardOption(WO_LoopPieces)) {
        o->ple_Flags |= PLE_LOOP;
        o->ple_Words5[0] = o->ple_SourceStart;
        o->ple_Words5[1] = o->ple_SourceEnd;
        UpdateLoopGeometry(o);
    } else {
        o->ple_Flags &= ~PLE_LOOP;
    }
}

// Interpolates each of the three low colour bytes separately: from 64 to 192 with i = 1 and m = 4
// gives 64 + 128 * 1 / 4 = 96. Testing m first avoids a division by zero, and the clamp keeps a
// channel from running into its neighbour when i is larger than m.
uint32_t WaGradient(uint32_t dark, uint32_t bright, int32_t i, int32_t m, uint32_t c1) {
    if (m < 1) return c1;
    uint32_t out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        const int32_t d = static_cast<int32_t>((dark >> sh) & 0xFF), b = static_cast<int32_t>((bright >> sh) & 0xFF);
        const int32_t v = d + (b - d) * i / m;
        out |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << sh;
    }
    return out;
}

// Each byte is clamped for itself, so darkening cannot borrow from the next channel and
// brightening cannot carry into it: 0x20 - 64 gives 0, and 0xE0 + 64 gives 255.
uint32_t WaShade(uint32_t c, int32_t by) {
    uint32_t out = 0;
    for (int sh = 0; sh <= 16; sh += 8)
        out |= static_cast<uint32_t>(std::clamp(static_cast<int32_t>((c >> sh) & 0xFF) + by, 0, 255)) << sh;
    return out;
}

void WaDecoratePiece(PlayListEntry* o, bool colourize, int32_t i, int32_t m, uint32_t dark, uint32_t bright) {
    WizardState& s = Wizard();
    if (colourize) {
        o->ple_ColourWord = WaGradient(dark, bright, i, m, s.chosenWaveform);
        o->ple_Colour = s.chosenBackground;
    }
    // The stored tempo is the detected one, whatever tempo factor the piece has or gets later. The
    // loop span is set last and follows the source span the piece has now.
    SetObjectStoredTempo(o, static_cast<float>(s.wizardTempo));
    WaSetLoopSpan(o);
}

// A marker matches by its flag bit or by its name without regard to case, so markers of the same
// name that lack the flag go too. The range is half open: a marker exactly at `to` stays.
void WaDeleteMarkers(ProjektInfo* pi, uint32_t flag, const char* name, int32_t from, int32_t to) {
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m;) {
        // The successor is fetched before the removal, because the entry cannot be relied on to
        // lead to it afterwards.
        MarkerListEntry* next = NextOf(m);
        const bool match = (m->mle_Flags & flag) || (m->mle_Name && strcasecmp(m->mle_Name, name) == 0);
        if (match && m->mle_Start >= from && m->mle_Start < to) RemoveProjektMarker(pi, m);
        m = next;
    }
}

// Equal start and end make the request a single position. The flag is added after creation, and a
// null result is handed on, so callers must test it before they use the marker.
MarkerListEntry* WaAddMarker(ProjektInfo* pi, int32_t pos, const char* name, uint32_t flag) {
    RangeRequest q;
    q.rr_Start = q.rr_End = pos;
    q.rr_Name = name;
    q.rr_Mode = 1;
    MarkerListEntry* m = NewCursorEntry(pi, q, 0);
    if (m) m->mle_Flags |= flag;
    return m;
}

double WaArrangementTempo(ProjektInfo* a) { return a ? a->pi_Tempo : 0.0; }

}  // namespace

TempoWizardAppHooks& GetTempoWizardAppHooks() {
    // One function-local instance serves the whole program. The hooks may be unset, so each use in
    // this code tests a hook before calling it.
    static TempoWizardAppHooks hooks;
    return hooks;
}

float ObjectStoredTempo(const PlayListEntry* o) {
    float t = 0.0f;
    // The tempo lives as the raw bits of a float in the first word of ple_Words7. Copying the
    // bytes avoids both a numeric conversion and an aliasing violation; a null object reads as 0.
    if (o) std::memcpy(&t, &o->ple_Words7[0], sizeof t);
    return t;
}
void SetObjectStoredTempo(PlayListEntry* o, float tempo) {
    if (o) std::memcpy(&o->ple_Words7[0], &tempo, sizeof tempo);
}

// "First" means track order, then list order within the track. CreateRemixObjects relies on a
// single selected object to get the right part of the latest cut from here.
PlayListEntry* FirstSelectedAudioObject(ProjektInfo* pi) {
    if (!pi) return nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (WaIsAudio(o) && (o->ple_Flags & PLE_SELECTED)) return o;
    return nullptr;
}

PlayListEntry* AudioObjectBeforeSelected(ProjektInfo* pi) {
    PlayListEntry* f = FirstSelectedAudioObject(pi);
    if (!f) return nullptr;
    // The walk stays in the selected object's own track list and ignores the selection state of
    // what it passes, so it finds the left part of a cut after that part has been deselected.
    for (PlayListEntry* o = PrevOf(f); o; o = PrevOf(o))
        if (WaIsAudio(o)) return o;
    return nullptr;
}

// ---- grid markers of the wave ----

bool CollectGridPositions(ProjektInfo* wave, bool quarters, bool skipBars) {
    WizardState& s = Wizard();
    s.gridPositions.clear();
    if (!wave) return false;
    // Mask 1 asks for bar markers and mask 2 for quarter markers. The same bits are tested in the
    // marker's kind below.
    const int32_t mask = quarters ? 2 : 1;
    // The bar or quarter markers within the wave, one after the other.
    MarkerListEntry* m = nullptr;
    for (int32_t at = FindFirstKindMarker(wave, &m, nullptr, mask, 0, wave->pi_Length); at >= 0;
         at = FindNextKindMarker(wave, &m, 0, mask, 0, wave->pi_Length)) {
        const int32_t kind = m->mle_Words[0];
        if (kind & 4) continue;
        // When bar markers are written as well, quarters that are also bars are left out here, so
        // that a bar does not receive two grid markers.
        if (quarters && skipBars && (kind & 1)) continue;
        // The list stays strictly ascending. CreateTempoMarkers divides by the distance of
        // neighbouring positions, so a duplicate would mean a division by zero there.
        if (!s.gridPositions.empty() && at <= s.gridPositions.back()) continue;
        s.gridPositions.push_back(at);
    }
    return !s.gridPositions.empty();
}

// Returns a negative position for a null wave. FitObjectTempoFactor tests for this and falls back
// to the analysed beat phase.
int32_t FirstGridPosition(ProjektInfo* wave, bool quarters) {
    if (!wave) return -1;
    return FindFirstKindMarker(wave, nullptr, nullptr, quarters ? 2 : 1, 0, wave->pi_Length);
}

int32_t CollectTrackedBeats(ProjektInfo* wave, bool withKinds) {
    WizardState& s = Wizard();
    // A collector that is already set means a collection is in progress. The call then returns 0
    // before it clears anything, so the lists of the running collection survive.
    if (!wave || s.positionCollector) return 0;
    s.gridPositions.clear();
    s.gridKinds.clear();
    s.positionCollector = &s.gridPositions;
    s.kindCollector = withKinds ? &s.gridKinds : nullptr;
    // The tracker replays the chosen result over the analysed range and plays
    // its beats into the played-beat lists.
    TempoWizardShared& t = TempoWizard();
    t.playedPositions.clear();
    t.playedKinds.clear();
    HandChoiceToTracker();
    WizardTempoResult r = t.result;
    r.startMarker = r.start;
    // The wave's range is saved around the replay and put back, so the tempo can be applied
    // without changing the range the user sees.
    const int32_t left = wave->pi_RangeInfo.ri_Left, right = wave->pi_RangeInfo.ri_Right;
    ApplyWizardTempo(wave, r);
    wave->pi_RangeInfo.ri_Left = left;
    wave->pi_RangeInfo.ri_Right = right;
    // The bar shift moves the accent by quarters: find the tracker's first bar and
    // rotate the pattern.
    const size_t n = t.playedPositions.size();
    // The first bar is looked for among the first four played beats, which span one bar of the
    // four-beat pattern used below. If none of them has kind 3, the pattern starts at the first
    // beat.
    int32_t firstBar = 0;
    for (size_t k = 0; k < n && k < 4; ++k)
        if (t.playedKinds[k] == 3) {
            firstBar = static_cast<int32_t>(k);
            break;
        }
    const int32_t shift = s.result.barShift;
    for (size_t k = 0; k < n; ++k) {
        const int32_t p = t.playedPositions[k];
        // A position that does not advance is dropped, but k still counts it, so the accents of
        // the later beats stay tied to the order in which they were played.
        if (!s.positionCollector->empty() && p <= s.positionCollector->back()) continue;
        s.positionCollector->push_back(p);
        if (s.kindCollector) {
            // Adding 4 before the second modulo makes negative remainders positive. With firstBar
            // 1 and shift 1, beat k = 2 gives 0 and becomes a bar (kind 3), while k = 0 gives -2,
            // then 2, and stays a quarter (kind 2).
            const int32_t beat = ((static_cast<int32_t>(k) - firstBar - shift) % 4 + 4) % 4;
            s.kindCollector->push_back(beat == 0 ? 3 : 2);
        }
    }
    // Resetting the collectors opens the guard at the top for the next call and keeps no pointers
    // to the lists beyond this one.
    s.positionCollector = nullptr;
    s.kindCollector = nullptr;
    // The offset is added after the loop, so the comparison of neighbours above works on one
    // common origin. The kinds are not affected.
    if (s.result.analysisStart > 0)
        for (int32_t& p : s.gridPositions) p += s.result.analysisStart;
    return static_cast<int32_t>(s.gridPositions.size());
}

int32_t WriteBeatMarkers(ProjektInfo* wave) {
    WizardState& s = Wizard();
    if (!wave) return 0;
    // The old bar and quarter markers go before the new ones are collected. If the collection
    // yields nothing, the wave is left without such markers and the result is 0.
    DeleteKindMarkers(wave, 0, wave->pi_Length, 0, 1 | 2);
    int32_t n = 0;
    // Positions and kinds are read by the same index below, so lists of different lengths are not
    // used at all.
    if (CollectTrackedBeats(wave, true) > 0 && s.gridPositions.size() == s.gridKinds.size()) {
        int32_t last = 0;
        for (size_t k = 0; k < s.gridPositions.size(); ++k) {
            const int32_t p = s.gridPositions[k];
            // The positions ascend, so everything after the first one beyond the wave's end lies
            // beyond it too and the loop can stop.
            if (p > wave->pi_Length) break;
            if (n > 0 && p <= last) continue;
            if (AddBeatKindMarker(wave, p, s.gridKinds[k])) {
                ++n;
                last = p;
            }
        }
    }
    return n;
}

bool SaveTempoAndBeats(ProjektInfo* wave) {
    if (!wave || !HeadOf<SampleInfo>(&wave->pi_TrackList)) return false;
    WriteBeatMarkers(wave);
    // An abortFlag of 0 is the aborted case: the quarter markers just written are taken out again
    // and nothing is saved. Temporary beats skip the save as well, since ApplyWizardActions
    // deletes them when its actions are done.
    if (Wizard().abortFlag == 0) {
        DeleteKindMarkers(wave, 0, wave->pi_Length, 0, 2);
    } else if (!TestWizardOption(WO_TemporaryBeats)) {
        if (auto f = GetTempoWizardAppHooks().saveWaveIfModified) f(wave);
    }
    return false;
}

// ---- confirming ----

void ConfirmWizardActions(bool* keepOpen, bool* ok) {
    WizardState& s = Wizard();
    *keepOpen = false;
    *ok = true;
    // Stopping the playback and resetting its indicator happen under one lock, so that no other
    // holder of the lock sees one without the other.
    s.lock.Enter();
    StopWizardPlay();
    s.playModeIndicator = 0;
    s.lock.Leave();
    PlayListEntry* o = s.analysedObject;
    const bool remix = TestWizardOption(WO_ActionRemix), align = TestWizardOption(WO_ActionAlign),
               save = TestWizardOption(WO_ActionSave);
    // The question is needed just for actions that work on the object's own tempo factor:
    // remixing, or fitting the object to the arrangement's tempo. It comes before any marker is
    // written, so a refusal leaves the beats as they were.
    if (o && (remix || (align && TestWizardOption(WO_ArrangementTempoToObject)))) {
        const bool a = TestObjectTempoPitchFlag(o, 4);
        // A saved factor within 1e-6 of 1 counts as unstretched. The saved value is tested rather
        // than the object's present one; FinishWizardRun restores from the same field.
        if (std::fabs(s.savedTempoFactor - 1.0f) >= 1e-6f || a) {
            const std::string text = LoadResString(
                2003, "There is any time stretching or pitch automation at the original object.\n\nDo you want to "
                      "continue and lost original time or automation manipulation?");
            if (!TwoChoiceRequester(text, 1156, 1157, nullptr, 0)) {
                *keepOpen = true;
                return;
            }
            if (a) SetObjectTempoPitchFlag(o, 4, false, 0);
        }
    }
    ProjektInfo* wave = s.wave;
    if (TestWizardOption(WO_TempoLocked)) {
        if (save || ((remix || align) && TestWizardOption(WO_SaveTempoInfo))) {
            SaveTempoAndBeats(wave);
        } else if (TestWizardOption(WO_NoEscClose) && !HasQuarterMarkers(wave, 1)) {
            // The actions below refuse to work without quarter markers. When the user did not ask
            // to save them, they are written for this run and marked as temporary.
            SetWizardOption(WO_TemporaryBeats, true);
            SaveTempoAndBeats(wave);
        }
    }
    // Writing the markers can end in an abort. The dialog then stays open and no action is
    // applied, while *ok keeps its value of true.
    if (s.abortFlag == 0) {
        *keepOpen = true;
        return;
    }
    // The tempo is fixed here once; the actions read s.wizardTempo and would otherwise work with
    // the value of an earlier state.
    s.wizardTempo = GetWizardTempo();
    if (!TestWizardOption(WO_WaveOnly)) *ok = ApplyWizardActions(s.analysedObject, s.arrangement);
}

bool ApplyWizardActions(PlayListEntry* object, ProjektInfo* arrangement) {
    WizardState& s = Wizard();
    if (!object || !arrangement || !object->ple_Source) return false;
    ProjektInfo* wave = object->ple_Source;
    TempoWizardAppHooks& h = GetTempoWizardAppHooks();
    s.resultObject = nullptr;
    // This option is cleared again near the end of the function. A new early return between the
    // two places would leave it set.
    SetWizardOption(WO_ActionsRunning, true);
    // The name is kept because cutting renames the pieces. QuantizeObjectToArrangement builds the
    // bounced object's name from it.
    s.baseName = object->ple_Name ? object->ple_Name : "";
    if (VrekRecord* v = GetVrekRecord(wave, 1)) SetTempoValue(v, s.wizardTempo, false);
    SetObjectStoredTempo(object, static_cast<float>(s.wizardTempo));
    const char* waitText = LoadResString(3389, "Please wait ... Processing BPM- and bar wizard actions");
    bool result = true;
    // Remixing comes before aligning and aligning before saving: when several of these options are
    // set, just the first one is carried out.
    if (TestWizardOption(WO_ActionRemix)) {
        if (h.showWait) h.showWait(waitText);
        if (HasQuarterMarkers(wave, 1)) {
            bool go = true;
            // The arrangement has to have its new tempo before the cutting starts, because the bar
            // grid is computed from it. If the change fails, nothing is cut and the failure
            // becomes the result.
            if (TestWizardOption(WO_TempoToArrangement)) go = result = ApplyObjectTempoToArrangement(object, arrangement);
            if (go) {
                result = CreateRemixObjects(wave, arrangement, object, true);
                // The pieces now carry their own tempo factors. With this option still set,
                // FinishWizardRun could put the old factor back on the analysed object.
                if (result) ClearWizardOption(WO_RestoreTempoFactor);
            }
        }
        if (h.closeWait) h.closeWait();
    } else if (TestWizardOption(WO_ActionAlign)) {
        if (h.showWait) h.showWait(waitText);
        result = TestWizardOption(WO_BarMarkers) || TestWizardOption(WO_QuarterMarkers)
                     ? CreateGridMarkers(arrangement, object)
                     : true;
        // A tempo step replaces the result of the marker step, so markers that could not be
        // created do not make the action fail when the tempo was applied.
        if (TestWizardOption(WO_ObjectTempoToArrangement)) result = ApplyObjectTempoToArrangement(object, arrangement);
        else if (TestWizardOption(WO_ArrangementTempoToObject)) result = FitObjectToArrangementTempo(object, arrangement);
        if (h.closeWait) h.closeWait();
    } else if (TestWizardOption(WO_ActionSave)) {
        if (TestWizardOption(WO_BarMarkers) || TestWizardOption(WO_QuarterMarkers)) {
            if (h.showWait) h.showWait(waitText);
            CreateGridMarkers(arrangement, object);
            if (h.closeWait) h.closeWait();
        }
    }
    // Temporary beats can go only now, since the actions above read them from the wave.
    if (TestWizardOption(WO_TemporaryBeats)) {
        DeleteKindMarkers(wave, 0, wave->pi_Length, 0, 2);
        ClearWizardOption(WO_TemporaryBeats);
    }
    ClearWizardOption(WO_ActionsRunning);
    s.baseName.clear();
    return result;
}

// ---- cutting into bars ----

void RefreshObjectEffectChain(PlayListEntry* o) {
    EffectSlotArray* slots = o ? GetObjectEffectSlots(o, false) : nullptr;
    // The defaults are applied to the first slot, so an object without a filled first slot is left
    // alone. The restart request comes last, when the slot has its new settings.
    if (!slots || !slots->es_Slots || slots->es_Count <= 0 || !slots->es_Slots[0]) return;
    ApplySourceStretchDefaults(&slots->es_Slots[0], o);
    RequestObjectChainRestart(o);
}

void UpdateObjectStretchFlags(PlayListEntry* o) { SyncObjectStretchBits(o); }

bool CreateRemixObjects(ProjektInfo* wave, ProjektInfo* arrangement, PlayListEntry* object, bool colourize) {
    WizardState& s = Wizard();
    if (!wave || !arrangement || !object || s.wizardTempo == 0) return false;
    // FindGridOffset reads this rate to compute the bar length in samples; the minimum of 1 keeps
    // that length above zero.
    s.gridRate = std::max(1, wave->pi_SampleRate);
    StopWizardPlay();
    s.playModeIndicator = 0;
    std::string name = object->ple_Name ? object->ple_Name : "";
    if (name.size() > 127) name.resize(127);
    double T = s.wizardTempo;
    // The grid follows the wizard's tempo when the arrangement has taken it over, otherwise the
    // arrangement's own. A detected 70 BPM against 150 BPM gives 0.47, which is below 0.5 and
    // brings up the warning.
    if (!TestWizardOption(WO_TempoToArrangement)) {
        T = WaArrangementTempo(arrangement);
        if (T != 0 && (s.wizardTempo / T < 0.5 || s.wizardTempo / T > 2.0)) {
            const char* text = LoadResString(1990,
                                             "The Ratio of detected BPM to arrangement's BPM is out of range [0,5 ... "
                                             "2,0]. Thats why you could get not wanted results like no sound output or "
                                             "ignorance of the ratio.");
            // OK/Cancel with Cancel preselected.
            if (ShowMessage(text, 0x1 | 0x100 | 0x30) != 1) return false;
        }
    }
    if (TestWizardOption(WO_GroupPieces)) {
        // The former group number is kept in ple_Half2 before the object gets a free one.
        object->ple_Half2 = object->ple_Group;
        object->ple_Group = static_cast<uint16_t>(FindFreeGroupId());
    }
    s.beatsPerBar = 4;
    // Cutting works through the selection, so everything else is deselected first. Another
    // selected object would be split too or be taken for the right part.
    DeselectObjectsInRange(arrangement, 0, std::max(arrangement->pi_Length, object->ple_EndZeit) + 1, 0);
    object->ple_Flags |= PLE_SELECTED;
    if (!HasQuarterMarkers(wave, 1)) return false;
    CollectGridPositions(wave, false, false);
    // A copy is taken because s.gridPositions is shared by the collecting functions and is
    // refilled by the next call.
    const std::vector<int32_t> B = s.gridPositions;
    const int32_t n = static_cast<int32_t>(B.size());
    SampleInfo* track = WaTrackOf(arrangement, object);
    // Turns a wave position into an arrangement position: with the object at 50000 and a source
    // start of 20000, delta is 30000 and a bar at 25000 lies at 55000. It is computed before the
    // object is shifted, which is why the offset is added separately to each cut.
    const int32_t delta = object->ple_StartZeit - object->ple_SourceStart;
    const int32_t S = SectionStart();
    int32_t i0 = 0;
    while (i0 < n && B[static_cast<size_t>(i0)] < S) ++i0;
    // If no bar lies at or after the section's start, all bars are used instead of none.
    if (i0 >= n) i0 = 0;
    const uint32_t c1 = s.chosenWaveform;
    const uint32_t dark = WaShade(c1, -64), bright = WaShade(c1, 64);
    const int32_t m = n - i0;
    int32_t g = 0;
    double barLength = 0;
    const int32_t offset = n > 0 ? FindGridOffset(wave, arrangement, B[static_cast<size_t>(i0)] + delta, T, &g, &barLength) : 0;
    double grid = g;
    ShiftObject(arrangement, object, offset, true);
    s.firstPieceStart = object->ple_StartZeit;
    s.lastPieceEnd = object->ple_EndZeit;
    const int32_t E = std::min(object->ple_SourceEnd, wave->pi_Length) - object->ple_SourceStart + object->ple_StartZeit;
    int32_t shift = 0, lastCut = -1, pieces = 0, i = i0;
    PlayListEntry* right = nullptr;
    const bool quantize = TestWizardOption(WO_Quantize), small = TestWizardOption(WO_ResampleSmall);
    for (; i < n; ++i) {
        const int32_t p = B[static_cast<size_t>(i)] + delta;
        if (!(delta < p && p < E)) continue;
        // The cut is the bar's original place plus the object's move onto the grid plus the sum of
        // all length changes of the pieces before it.
        const int32_t cut = p + shift + offset;
        PlayListEntry* u = FirstSelectedAudioObject(arrangement);
        // Bars that would give an empty left part, do not advance, or lie at or beyond the
        // project's end are passed over; the next bar is still tried.
        if (!u || cut <= u->ple_StartZeit || cut <= lastCut || cut >= arrangement->pi_Length) continue;
        if (!SplitSelectedObjectsAt(arrangement, cut)) break;
        ++pieces;
        // The right part carries on as the selected object.
        if (track)
            for (PlayListEntry* e = HeadOf<PlayListEntry>(&track->si_ObjectList); e; e = NextOf(e)) {
                if (e->ple_Kind != PLE_OBJECT) continue;
                // The left part is deselected and whatever starts at the cut is selected, so the
                // next round again finds its object as the first selected one.
                if (e->ple_EndZeit == cut && (e->ple_Flags & PLE_SELECTED)) e->ple_Flags &= ~PLE_SELECTED;
                if (e->ple_StartZeit == cut) e->ple_Flags |= PLE_SELECTED;
            }
        PlayListEntry* left = AudioObjectBeforeSelected(arrangement);
        right = FirstSelectedAudioObject(arrangement);
        if (!right) break;
        // The object can lack a left neighbour just at the first bar. Later on, a missing one
        // means that the cut did not give the expected pair.
        if (!left && i > i0) break;
        right->ple_Flags2 |= kRemixPieceFlag;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " R%03d", pieces);
        // Room for the suffix is taken from the name: " R001" has 5 characters, so 122 remain and
        // the whole stays within 127.
        std::string piece = name.substr(0, 127 - std::strlen(suffix)) + suffix;
        SetObjectName(right, piece.c_str());
        if (left) {
            left->ple_Flags2 |= kRemixPieceFlag;
            WaDecoratePiece(left, colourize, i, m, dark, bright);
        }
        // The first bar has no bar before it to measure a distance from, so the piece in front of
        // it keeps its length.
        if (quantize && i > i0 && left) {
            AdvanceOnBarGrid(arrangement, &grid, B[static_cast<size_t>(i)] - B[static_cast<size_t>(i - 1)]);
            // A fractional grid position goes up to the next sample: 88200.3 becomes 88201, while
            // 88200.0 stays 88200 because a little less than 1 is added.
            const double gg = grid < 0 ? grid - 0.000001 : grid + 0.999999;
            const int32_t O = static_cast<int32_t>(std::clamp(std::trunc(gg), -2147483648.0, 2147483647.0));
            if (O != left->ple_EndZeit) {
                const int32_t oldLen = left->ple_EndZeit - left->ple_StartZeit, newLen = O - left->ple_StartZeit;
                const double ratio = oldLen != 0 ? static_cast<double>(newLen - oldLen) / oldLen : 0.0;
                // Small changes may be resampled instead of stretched: from 44100 to 44000 samples
                // is -0.0023, within the limit of 0.00333, so mode 265 is taken if the option is
                // set.
                const uint32_t mode = small && std::fabs(ratio) < 0.00333 ? 265u : 273u;
                // The factor is old length over new, so a value above 1 shortens: 88200 over 80000
                // gives 1.1025. The minimum of 1 in both terms prevents a division by zero and a
                // negative factor.
                const float factor = static_cast<float>(std::max(oldLen, 1)) / static_cast<float>(std::max(newLen, 1));
                const float now = GetObjectTempoFactor(left, mode);
                if (factor >= 0.25f && factor <= 4.0f && std::fabs(factor - now) >= 1e-6f) {
                    SetObjectTempoFactor(left, factor, mode | kTpfNoResize);
                    if (mode == 273u) {
                        SetObjectStretchAlgorithm(left, 0, 0);
                        RefreshObjectEffectChain(left);
                    }
                    // Every play start chooses the chain's algorithm again from the
                    // object's stretch-mode bits: they follow the chain, or a piece
                    // set to resampling would go back to the grain algorithm of its
                    // old bits and lose parts of its sound.
                    UpdateObjectStretchFlags(left);
                    left->ple_EndZeit = O;
                    left->ple_SourceStart = ObjectWaveStart(left);
                    left->ple_SourceEnd = ObjectWaveEnd(left);
                    const float f = GetObjectTempoFactor(left, 256);
                    // The source bounds are kept on the stretched time scale, so the wave
                    // positions are divided by the factor in force: 44100 at a factor of 1.1025
                    // becomes 40000.
                    if (f != 0.0f && std::fabs(f - 1.0f) >= 1e-6f) {
                        left->ple_SourceStart = WaRoundHalfAway(ObjectWaveStart(left) / static_cast<double>(f));
                        left->ple_SourceEnd = WaRoundHalfAway(ObjectWaveEnd(left) / static_cast<double>(f));
                    }
                    WaSetLoopSpan(left);
                }
            }
        }
        // The right part is moved up against the left one's new end. If that end went from 88200
        // to 88000, d is -200, and shift carries it on to the later cuts, which lie in the part
        // that was moved.
        if (left && left->ple_EndZeit != right->ple_StartZeit) {
            const int32_t d = left->ple_EndZeit - right->ple_StartZeit;
            right->ple_StartZeit += d;
            right->ple_EndZeit += d;
            shift += d;
            if (right->ple_EndZeit > arrangement->pi_Length) arrangement->pi_Length = right->ple_EndZeit;
        }
        if (!TestWizardOption(WO_GroupPieces)) RenumberPastedGroups(arrangement);
        lastCut = cut;
    }
    // The loop decorates the left part of each cut, so the piece after the last cut is still plain
    // and gets its flag, colour and tempo here.
    if (right) {
        right->ple_Flags2 |= kRemixPieceFlag;
        WaDecoratePiece(right, colourize, i, m, dark, bright);
        right->ple_Flags &= ~PLE_SELECTED;
        s.lastPieceEnd = right->ple_EndZeit;
        if (!TestWizardOption(WO_TempoToArrangement)) {
            const MarkerListEntry* tm = FindTempoMarker(arrangement, right->ple_StartZeit);
            // A tempo marker found for the piece's start goes before the project's tempo. At 120
            // BPM and a detected 125 BPM the factor becomes 0.96, which makes the piece longer.
            double at = tm && tm->mle_Tempo > 0 ? tm->mle_Tempo : arrangement->pi_Tempo;
            if (at <= 0) at = 1.0;
            const float f = static_cast<float>(at / std::max(s.wizardTempo, 1.0));
            if (std::fabs(f - GetObjectTempoFactor(right, 256)) >= 1e-6f) SetObjectTempoFactor(right, f, 257);
        }
    }
    if (TestWizardOption(WO_Crossfades) && right && right != object && track) {
        // The fades act in the arrangement's crossfade mode: it is switched on for
        // the pieces and given back after. Already on, the fades take the stored
        // default crossfade's curve (preset 0); switched on here, the default curve.
        const int32_t modeBefore = arrangement->pi_CrossfadeOption;
        arrangement->pi_CrossfadeOption = 1;
        const int curve = modeBefore ? 0 : -1;
        const int32_t rate = std::max(1, wave->pi_SampleRate);
        // The default crossfade's lengths (milliseconds) as the crossfade editor keeps them.
        int64_t outMs = 10, inMs = 10;
        if (const FadePreset* p = GetFadePreset(0)) outMs = std::max<int64_t>(0, p->fp_OutMs), inMs = std::max<int64_t>(0, p->fp_InMs);
        // The milliseconds are 64-bit, so the product cannot overflow an int32 before it is
        // limited: 44100 * 10 / 1000 gives 441 samples.
        const int32_t lout = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, rate * outMs / 1000));
        const int32_t lin = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, rate * inMs / 1000));
        // The pieces follow one another in the track's list from the original object to the last
        // right part, so the walk ends there and does not touch later objects.
        for (PlayListEntry* e = object; e && e != right; e = NextOf(e)) {
            PlayListEntry* nx = NextOf(e);
            if (!nx) break;
            const int32_t L = e->ple_EndZeit - e->ple_StartZeit;
            WaSetFade(arrangement, e, lout, curve, false);
            // The overlap is reduced when half the fade-in is longer than the left piece. With a
            // fade-in of 441 and a piece of 100 samples, 221 is more than 100 and C becomes 199.
            const int32_t C = (lin + 1) / 2 > L ? 2 * L - 1 : lin;
            // Start and source start go back by the same amount, so the sound after the old cut
            // stays in its place and the overlap is filled with what comes before it in the wave.
            nx->ple_StartZeit -= C;
            nx->ple_SourceStart -= C;
            UpdateWaveStart(nx);
            if (TestWizardOption(WO_LoopPieces)) WaSetLoopSpan(nx);
            WaSetFade(arrangement, nx, C, curve, true);
        }
        arrangement->pi_CrossfadeOption = modeBefore;
    }
    if (auto f = GetTempoWizardAppHooks().redrawProject) f(arrangement);
    return true;
}

// ---- markers of the arrangement ----

bool CreateGridMarkers(ProjektInfo* arrangement, PlayListEntry* object) {
    WizardState& s = Wizard();
    ProjektInfo* wave = object ? object->ple_Source : nullptr;
    if (!wave || !IsValidTempo(s.wizardTempo) || !HasQuarterMarkers(wave, 1)) return false;
    // Maps wave positions to arrangement positions as in CreateRemixObjects. The marker window is
    // compared with the mapped value.
    const int32_t delta = object->ple_StartZeit - object->ple_SourceStart;
    const bool alsoArrangement = arrangement && arrangement != wave && arrangement->pi_Kind == 2 &&
                                 (arrangement->pi_Flags & kWaOneWaveFlag);
    int32_t added = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const bool quarters = pass == 0;
        const uint32_t flag = quarters ? kWaQuarterFlag : kWaBarFlag;
        const char* name = quarters ? "Quar" : "Bar";
        // The old markers go before the option is tested, so switching a marker type off removes
        // what an earlier run wrote. The window is the same one used for adding, so a repeated run
        // replaces markers instead of doubling them.
        WaDeleteMarkers(wave, flag, name, s.windowStart, s.windowEnd);
        if (alsoArrangement) WaDeleteMarkers(arrangement, flag, name, s.windowStart, s.windowEnd);
        if (!TestWizardOption(quarters ? WO_QuarterMarkers : WO_BarMarkers)) continue;
        CollectGridPositions(wave, quarters, TestWizardOption(WO_BarMarkers));
        const std::vector<int32_t> P = s.gridPositions;
        const int32_t f = FirstGridPosition(wave, false);
        const int32_t S = SectionStart();
        for (int32_t p : P) {
            // Quarters before the first bar are left out, as are all positions before the chosen
            // section.
            if (p < S || (quarters && p < f)) continue;
            const int32_t h = p + delta;
            if (h < s.windowStart || h >= s.windowEnd) continue;
            if (WaAddMarker(wave, h, name, flag)) ++added;
            if (alsoArrangement) WaAddMarker(arrangement, h, name, flag);
        }
    }
    return added > 0;
}

bool CreateTempoMarkers(PlayListEntry* object, ProjektInfo* arrangement) {
    WizardState& s = Wizard();
    ProjektInfo* wave = object ? object->ple_Source : nullptr;
    if (!wave || !arrangement || !IsValidTempo(s.wizardTempo) || !HasQuarterMarkers(wave, 1)) return false;
    const bool w = TestWizardOption(WO_MapWholeBars), q = TestWizardOption(WO_MapQuarters);
    CollectGridPositions(wave, q, false);
    const std::vector<int32_t> P = s.gridPositions;
    const int32_t num = wave->pi_MeterNumerator, den = wave->pi_MeterDenominator;
    // The number of quarter notes in a bar: 4/4 gives 4 and 6/8 gives 3. A meter that is not set
    // counts as 4.
    const double d = num > 0 && den > 0 ? static_cast<double>(num) / den * 4.0 : 4.0;
    const int32_t f = FirstGridPosition(wave, false);
    const int32_t delta = object->ple_StartZeit - object->ple_SourceStart;
    size_t l = 0;
    const int32_t S = SectionStart();
    while (l < P.size() && (P[l] < S || (q && P[l] < f))) ++l;
    if (l >= P.size()) return false;
    // The new markers join the tempo map at the end, which needs the list lock: it is
    // asked for before the first change, and without it nothing changes.
    if (!ListAccessCanBeHad()) return false;
    // The tempo markers within the object's span go.
    for (auto* m = HeadOf<MarkerListEntry>(&arrangement->pi_MarkerLists[0]); m;) {
        MarkerListEntry* next = NextOf(m);
        // Both ends of the span are included. This runs before new markers are added, since those
        // carry the same flag and would be deleted with the old ones.
        if ((m->mle_Flags & kWaTempoFlag) && m->mle_Start >= object->ple_StartZeit && m->mle_Start <= object->ple_EndZeit)
            RemoveProjektMarker(arrangement, m);
        m = next;
    }
    int32_t diff = 0;
    double o = 0;
    const int32_t h = P[l] + delta;
    if (w) {
        const double b = SamplesToBeats(arrangement, h, nullptr, 0);
        // In the whole-bar mode the first marker goes to the nearest whole position: 7.6 becomes
        // 8. The object is shifted by the same difference, so sound and marker stay together.
        o = b < 0 ? std::ceil(b - 0.5) : std::floor(b + 0.5);
        diff = WaRoundHalfAway(BeatsToSamples(arrangement, o, nullptr, 0)) - h;
        ShiftObject(arrangement, object, diff, true);
    }
    const int32_t rate = std::max(1, wave->pi_SampleRate);
    int32_t added = 0, t = 0;
    for (; l < P.size(); ++l) {
        // P and delta date from before the shift, so diff is added here; outside the whole-bar
        // mode it is 0.
        const int32_t v = P[l] + delta + diff;
        MarkerListEntry* m = WaAddMarker(arrangement, v, "", kWaTempoFlag);
        if (!m) continue;
        ++added;
        if (w) {
            // A bar-position marker: the tempo map derives the tempo before it.
            m->mle_State |= MLE_STATE_BAR_POSITION;
            m->mle_Tempo = s.wizardTempo;
            // Quarters divide the bar evenly: in 4/4 they stand at o, o + 0.25, o + 0.5 and o +
            // 0.75, then t returns to 0 and o goes up by 1.
            m->mle_Measure = o + t / d;
            if (q) {
                if (t + 1 >= d) {
                    t = 0;
                    o += 1;
                } else {
                    ++t;
                }
            } else {
                o += 1;
            }
        } else {
            // The last marker has no successor to measure against, so it keeps the wizard's tempo.
            double B = s.wizardTempo;
            if (l + 1 < P.size()) {
                // The tempo comes from the distance to the next position: 22050 samples at 44100
                // Hz give 120 BPM. Between bars the distance covers d quarters, so 88200 samples
                // give 30, which times 4 is 120 again.
                B = static_cast<double>(rate) / (P[l + 1] - P[l]) * 60.0;
                if (!q) B *= d;
            }
            m->mle_Tempo = B;
        }
    }
    // The new markers join the arrangement's tempo map.
    UpdateTempoMap(arrangement, 0, nullptr);
    return added > 0;
}

bool ApplyObjectTempoToArrangement(PlayListEntry* object, ProjektInfo* arrangement) {
    WizardState& s = Wizard();
    ProjektInfo* wave = object ? object->ple_Source : nullptr;
    if (!object || !wave || !arrangement || s.wizardTempo == 0) return false;
    // The arrangement's tempo or tempo map follows the wave's new tempo, which needs
    // the list lock: it is asked for before the first change.
    if (!ListAccessCanBeHad()) return false;
    if (std::fabs(wave->pi_Tempo - s.wizardTempo) >= 1e-6) {
        wave->pi_Tempo = s.wizardTempo;
        if (VrekRecord* v = GetVrekRecord(wave, 1)) SetTempoValue(v, s.wizardTempo, false);
    }
    // The object goes back to its original speed, since here the arrangement adapts to the object.
    // This comes before CreateTempoMarkers, which reads the object's position and source start.
    SetObjectTempoFactor(object, 1.0f, 1);
    // A remix needs one tempo for the whole arrangement, so it takes this branch even if the tempo
    // map option is set.
    if (TestWizardOption(WO_GlobalTempo) || TestWizardOption(WO_ActionRemix)) {
        SetObjectStoredTempo(object, static_cast<float>(s.wizardTempo));
        if (auto f = GetMixerHooks().setProjectTempo) {
            f(arrangement, s.wizardTempo);
        } else {
            arrangement->pi_Tempo = s.wizardTempo;
            ResetTempoStart(arrangement);
        }
        // The tempo is read back because the hook may not have taken over the value. Without this
        // check the caller would go on to cut against a different grid.
        if (std::fabs(arrangement->pi_Tempo - s.wizardTempo) >= 1e-6) return false;
    } else if (!TestWizardOption(WO_TempoMap) || !CreateTempoMarkers(object, arrangement)) {
        return false;
    }
    SetWizardOption(WO_UndoNeeded, true);
    ClearWizardOption(WO_RestoreTempoFactor);
    return true;
}

namespace {

// The object's tempo factor made the arrangement's tempo over the wizard's, by
// stretching (mode 529) or resampling (521), and the object moved onto the
// arrangement's grid.
bool FitObjectTempoFactor(PlayListEntry* object, ProjektInfo* arrangement, bool stretch) {
    WizardState& s = Wizard();
    ProjektInfo* wave = object ? object->ple_Source : nullptr;
    if (!object || !arrangement) return false;
    {
        if (!wave || (stretch && !IsValidTempo(s.wizardTempo)) || s.wizardTempo == 0) return false;
        StopWizardPlay();
        s.playModeIndicator = 0;
        int32_t a = FirstGridPosition(wave, false);
        // A wave without a bar marker is aligned by the beat phase of the analysis instead.
        if (a < 0) a = s.result.beatPhase;
        const double at = WaArrangementTempo(arrangement);
        // With the arrangement at 120 BPM and a detected 100 BPM the factor is 1.2, so the object
        // plays faster. The minimum of 1 keeps the factor above zero when the arrangement has no
        // tempo.
        const float factor = static_cast<float>(std::max(at, 1.0) / s.wizardTempo);
        if (SetObjectTempoFactor(object, factor, stretch ? 529 : 521)) {
            // The stretch-mode bits follow the chain, which play start reads.
            UpdateObjectStretchFlags(object);
            const float e = GetObjectTempoFactor(object, 256);
            SetObjectStoredTempo(object, static_cast<float>(s.wizardTempo));
            int32_t g = 0;
            double bl = 0;
            // The first bar's place in the wave shrinks with the factor: 12000 at 1.2 becomes
            // 10000. The factor is read back from the object, and the object's position is taken
            // after the change, so the offset fits its new state.
            const int32_t pos = static_cast<int32_t>(a / (e != 0 ? e : 1.0f)) + object->ple_StartZeit - object->ple_SourceStart;
            const int32_t offset = FindGridOffset(wave, arrangement, pos, at, &g, &bl);
            ShiftObject(arrangement, object, offset, true);
            SetWizardOption(WO_UndoNeeded, true);
            ClearWizardOption(WO_RestoreTempoFactor);
        }
        return true;
    }
}

}  // namespace

bool StretchObjectToArrangement(PlayListEntry* object, ProjektInfo* arrangement) {
    return FitObjectTempoFactor(object, arrangement, true);
}

bool ResampleObjectToArrangement(PlayListEntry* object, ProjektInfo* arrangement) {
    return FitObjectTempoFactor(object, arrangement, false);
}

bool QuantizeObjectToArrangement(PlayListEntry* object, ProjektInfo* arrangement) {
    WizardState& s = Wizard();
    ProjektInfo* wave = object ? object->ple_Source : nullptr;
    if (!object || !arrangement) return false;
    SetWizardOption(WO_Quantize, true);
    // CreateRemixObjects reads these options. With the tempo transfer switched off, it cuts
    // against the arrangement's own tempo, which is what the pieces are to be fitted to.
    ClearWizardOption(WO_ResampleSmall | WO_LoopPieces | WO_TempoToArrangement);
    s.resultObject = nullptr;
    SampleInfo* track = WaTrackOf(arrangement, object);
    if (!CreateRemixObjects(wave, arrangement, object, false)) return false;
    // The pieces on the arrangement's bars are bounced into one new object: all
    // objects of the track that overlap the pieces' span are selected, no other.
    for (SampleInfo* t = HeadOf<SampleInfo>(&arrangement->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            // Touching the span is not enough: an object that ends exactly at firstPieceStart or
            // starts exactly at lastPieceEnd is not bounced. Both limits were left by
            // CreateRemixObjects.
            const bool inside = t == track && o->ple_Kind == PLE_OBJECT && o->ple_StartZeit < s.lastPieceEnd &&
                                o->ple_EndZeit > s.firstPieceStart;
            if (inside) o->ple_Flags |= PLE_SELECTED;
            else o->ple_Flags &= ~PLE_SELECTED;
        }
    // The change count is a second sign of success: if it moved, the bounce is taken as done even
    // when GlueObjects returned no positive number.
    const int32_t changes = arrangement->pi_ChangeCount;
    const int glued = GlueObjects(arrangement, true, "");
    bool result = false;
    if (glued > 0 || arrangement->pi_ChangeCount != changes) {
        result = true;
        SetWizardOption(WO_UndoNeeded, true);
        if (!s.resultObject) {
            // The bounced object takes the pieces' place on the track; it is left selected.
            for (PlayListEntry* o = track ? HeadOf<PlayListEntry>(&track->si_ObjectList) : nullptr; o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT && o->ple_StartZeit == s.firstPieceStart && o->ple_Source != wave)
                    o->ple_Flags |= PLE_SELECTED;
            s.resultObject = FirstSelectedAudioObject(arrangement);
        }
        if (!s.resultObject) {
            ClearWizardOption(WO_RestoreTempoFactor);
            return result;
        }
        // The name is cut to 120 characters before the suffix, so the result has at most 122.
        if (!s.baseName.empty()) SetObjectName(s.resultObject, (s.baseName.substr(0, 120) + " Q").c_str());
    }
    ClearWizardOption(WO_RestoreTempoFactor);
    return result;
}

bool FitObjectToArrangementTempo(PlayListEntry* object, ProjektInfo* arrangement) {
    // If several fit options are set, stretching goes before resampling and resampling before
    // quantizing. With none set the result is false and the object is unchanged.
    if (TestWizardOption(WO_FitStretch)) return StretchObjectToArrangement(object, arrangement);
    if (TestWizardOption(WO_FitResample)) return ResampleObjectToArrangement(object, arrangement);
    if (TestWizardOption(WO_FitQuantize)) return QuantizeObjectToArrangement(object, arrangement);
    return false;
}

// ---- supporting operations ----

int32_t FindGridOffset(ProjektInfo* wave, ProjektInfo* arrangement, int32_t pos, double tempo, int32_t* gridPosition,
                       double* barLength) {
    WizardState& s = Wizard();
    if (!wave || pos < 0 || !arrangement || tempo <= 0) return 0;
    // The bar length in samples: 4 beats at 44100 Hz and 120 BPM give 88200. The test for a
    // positive tempo above matters because the loop advances by this value.
    const double L = s.beatsPerBar * static_cast<double>(s.gridRate) * 60.0 / tempo;
    if (barLength) *barLength = L;
    int32_t found = 0;
    double first = 0;
    for (double g = 0; g < arrangement->pi_Length; g += L) {
        if (g == pos) {
            if (gridPosition) *gridPosition = pos;
            return 0;
        }
        // Two grid lines lie less than a bar from a position between them, and the nearer one
        // wins. For 100000 with bars of 88200 these are 88200 and 176400, so the offset is -11800;
        // at equal distance the earlier line is taken.
        if (std::fabs(std::trunc(g - pos)) < L) {
            if (++found == 2) {
                const double n = std::fabs(first - pos) <= std::fabs(g - pos) ? first : g;
                if (gridPosition) *gridPosition = static_cast<int32_t>(n);
                return static_cast<int32_t>(std::trunc(n - pos));
            }
            first = g;
        }
        // Holds the next line in case the loop ends before a second neighbour is found. The offset
        // is then 0 and the caller's object stays where it is.
        if (gridPosition) *gridPosition = static_cast<int32_t>(g + L);
    }
    return 0;
}

void ShiftObject(ProjektInfo* arrangement, PlayListEntry* o, int32_t delta, bool extend) {
    if (!o || delta == 0) return;
    o->ple_StartZeit += delta;
    o->ple_EndZeit += delta;
    // What would lie before the project's start is cut off: a start of -500 becomes 0 and the
    // source start moves on by 500, so the remaining sound keeps its place.
    if (o->ple_StartZeit < 0) {
        const int32_t cut = -o->ple_StartZeit;
        o->ple_StartZeit = 0;
        o->ple_SourceStart += cut;
        ObjectWaveStart(o) += cut;
    }
    if (arrangement && o->ple_EndZeit > arrangement->pi_Length) {
        // With `extend` the project grows to hold the object. Without it, the excess is taken off
        // the object's end and its source bounds alike, so that these still agree.
        if (extend) {
            arrangement->pi_Length = o->ple_EndZeit;
        } else {
            const int32_t excess = o->ple_EndZeit - arrangement->pi_Length;
            o->ple_SourceEnd -= excess;
            ObjectWaveEnd(o) -= excess;
            o->ple_EndZeit -= excess;
        }
    }
}

void AdvanceOnBarGrid(ProjektInfo* arrangement, double* g, int32_t delta) {
    if (!arrangement || !g) return;
    // The position is advanced by the measured bar length and then snapped to the nearest whole
    // position of the tempo map. Because the snapped value is the start of the next step,
    // deviations of single bars do not add up.
    const double b = SamplesToBeats(arrangement, *g + delta, nullptr, 0);
    const double whole = b < 0 ? std::ceil(b - 0.5) : std::floor(b + 0.5);
    *g = BeatsToSamples(arrangement, whole, nullptr, 0);
}

// ---- the end of a run ----

void FinishWizardRun(ProjektInfo* wave, ProjektInfo* arrangement, bool confirmed, int32_t rangeLeft, int32_t rangeRight,
                     bool addedS, bool addedE) {
    WizardState& s = Wizard();
    ReleaseWizardResources();
    // An action that made no other object leaves the analysed one as the result. This decides
    // below whether its factor and the wave's range are restored.
    const bool noNewObject = !s.resultObject || s.resultObject == s.analysedObject;
    // The saved factor comes back only while the option is still set. Actions that gave the object
    // a new factor clear it, so their result is not undone here.
    if (noNewObject && std::fabs(s.savedTempoFactor - 1.0f) >= 1e-6f && TestWizardOption(WO_RestoreTempoFactor) &&
        s.analysedObject) {
        SetObjectTempoFactor(s.analysedObject, s.savedTempoFactor, 512);
        ClearWizardOption(WO_RestoreTempoFactor);
    }
    if (wave) {
        for (auto* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[0]); m;) {
            MarkerListEntry* next = NextOf(m);
            // S and E markers are removed only if this run added them, as the two arguments say.
            // The comparison is exact, so a user's marker named "s" stays.
            if (m->mle_Name && ((addedS && std::strcmp(m->mle_Name, "S") == 0) || (addedE && std::strcmp(m->mle_Name, "E") == 0)))
                RemoveProjektMarker(wave, m);
            m = next;
        }
        if (noNewObject) {
            wave->pi_RangeInfo.ri_Left = rangeLeft;
            wave->pi_RangeInfo.ri_Right = rangeRight;
        }
    }
    // A cancelled run creates no undo step. A confirmed one with a new object does so when an
    // action has set WO_UndoNeeded, which is cleared so that the next run starts without it.
    if (confirmed && arrangement && (noNewObject || TestWizardOption(WO_UndoNeeded))) {
        CreateUndoProjekt(arrangement, 0, 0, 0);
        arrangement->pi_ChangeCount++;
        ClearWizardOption(WO_UndoNeeded);
    }
    // The loop above may have removed the markers these pointers refer to, so they are cleared
    // before the repaint hook runs.
    s.startMarker = s.endMarker = nullptr;
    if (auto f = GetTempoWizardAppHooks().repaintAfterRun) f();
}
