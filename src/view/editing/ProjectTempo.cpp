// The project tempo and time signature.
#include "view/editing/ProjectTempo.h"

#include <cmath>
#include <cstdio>

#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayRange.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectOps.h"
#include "edit/objects/StretchModes.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/timeline/TempoMap.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/EditCommandHooks.h"

// Changes the tempo and meter of a project and, where wanted, shifts its contents so that they
// stay on the same beats. A new tempo first passes a scan of the audio objects' tempo factors,
// which decides whether it is stored at once, offered with adaption or offered without. Adaption
// reads the old tempo from the project, so it has to run before the new one is stored. The tempo
// and meter setters end in one common refresh, while the presets are index lookups in front of
// them.
const int32_t kProjectTempoPresets[16] = {85, 90, 100, 110, 115, 120, 125, 130, 134, 140, 150, 165, 169, 172, 190, 250};
const int32_t kProjectMeterPresets[6][2] = {{3, 4}, {4, 4}, {5, 4}, {6, 8}, {7, 8}, {12, 8}};

namespace {
constexpr int kYesCaption = 1156, kCancelCaption = 21368, kNoCaption = 1157;

// Visits objects of kind PLE_OBJECT, track by track; entries of other kinds are passed over, so
// neither the tempo scan nor the adaption touches them.
template <class F>
void ForEachAudioObject(ProjektInfo* pi, F f) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) f(o);
}

// The tempo map and every display of tempo and meter follow a change.
void TempoChanged(ProjektInfo* pi) {
    // Both hooks may be empty, and the project window is refreshed even then.
    ResetTempoStart(pi);
    if (GetObjectOpsHooks().updateTempoMap) GetObjectOpsHooks().updateTempoMap(pi);
    if (GetEditCommandHooks().updateTransportTempo) GetEditCommandHooks().updateTransportTempo(pi);
    UpdateProjectWindow(pi, 0);
}

// Rounds to the nearest sample instead of cutting off, so that repeated tempo changes do not drift
// steadily towards 0.
int32_t Scaled(int32_t v, double g) { return static_cast<int32_t>(std::lround(v * g)); }

}  // namespace

double GetProjectSpeedFactor(const ProjektInfo* pi) { return pi ? pi->pi_SpeedFactor : 0.0; }

int GetObjectTempoRange(ProjektInfo* pi, float* smallest, float* largest) {
    // The start values lie at the opposite ends of the range 0.5 to 2.0, so the first factor found
    // replaces both. Without one, the caller gets smallest 2.0 and largest 0.5, that is smallest
    // above largest.
    float lo = 2.0f, hi = 0.5f;
    int result = 0;
    if (pi)
        ForEachAudioObject(pi, [&](PlayListEntry* o) {
            float tempo = 1.0f, pitch = 1.0f;
            if (!GetObjectTempoPitch(o, &tempo, &pitch, 0)) return;
            lo = std::min(lo, tempo);
            hi = std::max(hi, tempo);
            // Once 2, the result stays 2: a later object at factor 1 takes the maximum of 2 and 1.
            result = std::fabs(tempo - 1.0f) > 0.001f ? 2 : std::max(result, 1);
        });
    if (smallest) *smallest = lo;
    if (largest) *largest = hi;
    return result;
}

bool AdaptProjectToTempo(ProjektInfo* pi, double tempo, double factor, PlayListEntry* skip) {
    if (!pi) return false;
    double old = pi->pi_Tempo > 0 ? pi->pi_Tempo : 120.0;
    const double d = factor > 0 ? factor * tempo : tempo;
    // A new tempo of 0 or below would send every position to infinity or below 0.
    if (!(d > 0)) return false;
    // Example: at 120 BPM with no stored factor, a factor of 1.25 gives d = 150 and g = 0.8. A
    // following call with factor 1 starts from 120 * 1.25 = 150, gets g = 1.25 and brings the
    // positions back.
    if (factor > 0) {
        // With a speed factor the project was played at the factor stored before: its
        // positions stand at that tempo; the new factor is kept for the next time.
        if (const double stored = GetProjectSpeedFactor(pi); stored > 0) old *= stored;
        pi->pi_SpeedFactor = factor;
    }
    // g is the growth of every distance in samples. From 120 to 100 BPM it is 1.2: position 48000
    // becomes 57600. The project's own tempo is not written here; that is left to the caller.
    const double g = old / d;
    // While playing, the cursor follows what plays to its new place (a real range
    // stays as it is scaled below).
    const bool playing = PlaybackActive != 0;
    // Read before anything moves, because the position heard belongs to the old layout; -1 stands
    // for not playing.
    const int32_t heard = playing ? GetPlayPosition(pi) : -1;
    const RangeInfo range = pi->pi_RangeInfo;
    ForEachAudioObject(pi, [&](PlayListEntry* o) {
        if (o == skip) return;
        // The move takes a distance, hence g - 1: with g = 1.2 an object at 48000 moves by 9600.
        // The stretch factor is a speed and is divided by g, so 1.0 becomes about 0.833 and the
        // object lasts longer.
        MoveObjectBy(o, static_cast<int32_t>(std::lround(o->ple_StartZeit * (g - 1.0))));
        SetObjectStretch(pi, o, static_cast<float>(o->ple_Stretch / g), 3);
    });
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (TrackCurve& c : t->si_Curves)
            for (RubberListEntry* p = HeadOf<RubberListEntry>(&c.tc_Points); p; p = NextOf(p))
                p->rle_Position = Scaled(p->rle_Position, g);
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        m->mle_Start = Scaled(m->mle_Start, g);
        // A negative end is kept as it is, since scaling would turn it into another negative
        // value.
        if (m->mle_End >= 0) m->mle_End = Scaled(m->mle_End, g);
        // Markers with flag 0x100 carry a tempo, which changes inversely to distance: 120 / 1.2 =
        // 100.
        if (m->mle_Flags & 0x100) m->mle_Tempo /= g;
    }
    for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&pi->pi_RangeList); r; r = NextOf(r))
        r->mle_Start = Scaled(r->mle_Start, g), r->mle_End = Scaled(r->mle_End, g);
    pi->pi_RangeInfo.ri_Left = Scaled(pi->pi_RangeInfo.ri_Left, g);
    pi->pi_RangeInfo.ri_Right = Scaled(pi->pi_RangeInfo.ri_Right, g);
    for (RangeInfo& r : pi->pi_StoredRanges) r.ri_Left = Scaled(r.ri_Left, g), r.ri_Right = Scaled(r.ri_Right, g);
    if (playing && heard >= 0) {
        const RangeInfo scaled = pi->pi_RangeInfo;
        SetCursorPosition(pi, Scaled(heard, g), 19, -1);
        // The cursor call comes after the scaling, so a range that was not empty before is written
        // back afterwards, whatever that call did to it.
        if (range.ri_Left < range.ri_Right) pi->pi_RangeInfo = scaled;
    }
    return true;
}

int SetProjectTempo(ProjektInfo* pi, double tempo, PlayListEntry* object) {
    if (!pi) return 0;
    if (!(tempo > 0) || !std::isfinite(tempo)) {
        // Every position scaled by old / new would go to infinity or below 0.
        ShowMessage(LoadResString(21995, "The tempo must be above 0 BPM."), 0);
        return 0;
    }
    const double old = pi->pi_Tempo > 0 ? pi->pi_Tempo : 120.0;
    // A practically equal tempo ends here, without a question and without the refresh below.
    if (std::fabs(old - tempo) < 1e-8) return 0;
    float smallest = 2.0f, largest = 0.5f;
    const int range = GetObjectTempoRange(pi, &smallest, &largest);
    int changed = 0;
    // No object has a tempo-pitch effect, so there is nothing to stretch: the tempo is stored and
    // no position moves.
    if (range == 0) {
        pi->pi_Tempo = tempo;
        changed = 1;
    } else {
        // With both limits clamped, upper is at least 1 and lower at most 1, so the present tempo
        // lies inside the window.
        largest = std::clamp(largest, 0.5f, 2.0f);
        smallest = std::clamp(smallest, 0.5f, 2.0f);
        // The window keeps every object's factor within 0.5 to 2.0 after the change. Factors from
        // 0.8 to 1.25 give ratios from 0.625 to 1.6, which at 120 BPM means 75 to 192 BPM.
        const double upper = 2.0 / largest, lower = 0.5 / smallest, ratio = tempo / old;
        if (ratio >= lower && ratio <= upper) {
            // Answer 1 adapts and stores the tempo, 2 leaves both alone, and any other answer
            // stores the tempo without moving anything.
            const int answer = object ? 1 : ThreeChoiceRequesterRes(1185, kYesCaption, kCancelCaption, kNoCaption);
            if (answer == 1) AdaptProjectToTempo(pi, tempo, -1, object);
            if (answer != 2) pi->pi_Tempo = tempo, changed = 1;
        } else {
            char text[400];
            std::snprintf(text, sizeof text,
                          LoadResString(1186, "BPM adaption of audio objects only possible between\n %.2f BPM and "
                                              "%.2f BPM . \nDo you want to set the new BPM value anyway, without "
                                              "adapting the objects?"),
                          lower * old, upper * old);
            if (TwoChoiceRequester(text, kYesCaption, kCancelCaption, nullptr, 0)) pi->pi_Tempo = tempo, changed = 1;
        }
    }
    // Reached after a refusal too, so displays return to the tempo that is really in the project.
    TempoChanged(pi);
    return changed;
}

void SetProjectTempoPreset(ProjektInfo* pi, int32_t i) {
    // An index outside the table is ignored. No object is passed, so the user may be asked about
    // adaption.
    if (i >= 0 && i < 16) SetProjectTempo(pi, kProjectTempoPresets[i], nullptr);
}

void SetProjectMeter(ProjektInfo* pi, int32_t numerator, int32_t denominator) {
    if (!pi) return;
    // Each part falls back on its own: 0/8 becomes 4/8. Objects and positions are not moved by a
    // change of meter.
    pi->pi_MeterNumerator = numerator < 1 ? 4 : numerator;
    pi->pi_MeterDenominator = denominator < 1 ? 4 : denominator;
    TempoChanged(pi);
}

void SetProjectMeterPreset(ProjektInfo* pi, int32_t i) {
    if (i >= 0 && i < 6) SetProjectMeter(pi, kProjectMeterPresets[i][0], kProjectMeterPresets[i][1]);
}
