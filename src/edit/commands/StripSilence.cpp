// Strip silence over the peak data of the objects' sources.
#include "edit/objects/ObjectEditHooks.h"
#include "edit/commands/StripSilence.h"

#include <algorithm>
#include <cmath>

#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectOps.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "ui/time/TimeFormat.h"

namespace {
// Finds quiet stretches in the selected objects from the peak data of their sources and splits the
// objects there. The quiet pieces end up selected and the sounding ones deselected; nothing is
// deleted here. StripSilenceScan turns the two dB levels into 16-bit sample values and hands over
// each selected object; the scan compares them with one peak block after another and maps block
// positions back to project time for the cuts. The project counts as changed only if a cut was
// made.
constexpr int32_t kUndoCutObjects = 557;

// Maps a source frame to project time. With start 10000, wave start 2000 and stretch 2, frame 6000
// gives 10000 + 4000 / 2 = 12000. A stretch of 0 or less counts as 1.
int32_t CutPosition(PlayListEntry* o, int64_t sourceFrame) {
    const double stretch = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0;
    return o->ple_StartZeit + static_cast<int32_t>((sourceFrame - ObjectWaveStart(o)) / stretch);
}

// Scans one object; returns the cuts made. Pieces made here are not visited again
// by the caller, which remembered the next object before.
int32_t ScanObject(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, double silence, double signal,
                   int32_t minMs, int crossfade) {
    SampleInfo* src = o->ple_Sample;
    SampleInfo* peaks = src ? src->si_PeakSample : nullptr;
    if (!peaks) return 0;
    o->ple_Flags &= ~PLE_SELECTED;
    const int32_t channels = std::max(1, src->si_Channels);
    // Source frames covered by one peak block: 128 for mono, 64 for stereo, and at least 1 however
    // many channels there are.
    const int64_t t = std::max(1, 128 / channels);
    const int64_t minLength = MsToSamplesAtRate(src->si_Rate > 0 ? src->si_Rate : pi->pi_SampleRate, minMs);
    // Such sources store two peak values per block, high then low, so block numbers are doubled to
    // get positions in the peak data.
    const bool pairs = (src->si_TrackFlags2 & TF2_ASYMMETRIC) != 0;
    const int64_t perBlock = pairs ? 2 : 1;
    const int64_t first = ObjectWaveStart(o) / t;
    const int64_t last = ObjectWaveEnd(o) / t;
    if (first * perBlock >= peaks->si_Size) return 0;
    VPointer* vp = CreateSamplePointer(peaks, first * perBlock, VP_READ, "StripSilence", __LINE__, 1);
    if (!vp) return 0;
    // Each call moves the pointer on by one block, so it must run exactly once per pass of the
    // loop. For pairs the larger deflection counts: 300 and -900 give 900.
    auto read = [&]() -> double {
        const double hi = ReadPointer16(vp);
        if (!pairs) return std::fabs(hi);
        const double lo = ReadPointer16(vp);
        return std::max(hi, -lo);
    };
    int32_t cuts = 0;
    PlayListEntry* current = o;
    // Stops at the last complete block of the peak data, even if the object reaches further.
    const int64_t end = std::min<int64_t>(last, peaks->si_Size / perBlock - 1);
    const int64_t sourceStart = first;
    bool silent = false;
    int64_t s = first;
    for (int64_t b = first; b <= end; ++b) {
        const double v = read();
        if (b == first) {
            silent = v < silence;
            s = first;
            if (silent) continue;
        }
        // Two levels keep the state from flickering: with silence 30 and signal 100, a value of 60
        // changes nothing either way.
        if (silent && v > signal) {
            const int64_t quiet = (b - s) * t;
            if (quiet >= minLength && quiet > 0) {
                const int32_t e = CutPosition(o, b * t);
                PlayListEntry* piece = current;
                // A quiet stretch at the very start of the object needs no cut on its left, so the
                // current piece already is the quiet one.
                if (s > sourceStart) {
                    const int32_t at = CutPosition(o, s * t);
                    if (PlayListEntry* right = SplitObject(pi, track, current, at, crossfade, 0)) {
                        ++cuts;
                        piece = right;
                        current = right;
                    }
                }
                // Only a successful cut behind the quiet stretch selects it. The rest is
                // deselected and becomes the piece that later cuts divide.
                if (PlayListEntry* after = SplitObject(pi, track, current, e, crossfade, 0)) {
                    ++cuts;
                    after->ple_Flags &= ~PLE_SELECTED;
                    piece->ple_Flags |= PLE_SELECTED;
                    current = after;
                }
            }
            silent = false;
        } else if (!silent && v < silence) {
            silent = true;
            s = b;
        }
    }
    if (silent) {
        // The object never rose above the signal level, so it is selected whole, without a cut and
        // whatever its length.
        if (s == sourceStart) {
            current->ple_Flags |= PLE_SELECTED;
        } else {
            // A quiet tail needs only the cut on its left, as it runs to the object's end.
            const int64_t quiet = (last - s) * t;
            if (quiet >= minLength && quiet > 0) {
                if (PlayListEntry* right = SplitObject(pi, track, current, CutPosition(o, s * t), crossfade, 0)) {
                    ++cuts;
                    right->ple_Flags |= PLE_SELECTED;
                }
            }
        }
    }
    FreePointer(vp, "StripSilence", __LINE__);
    return cuts;
}
}  // namespace

// Amplitude for a dB value on the 16-bit scale: 0 dB gives 32767, -20 dB gives 3276.7.
double StripSilenceLevel(double db) { return std::pow(10.0, db * 0.05) * 32767.0; }

int32_t StripSilenceScan(ProjektInfo* pi, const StripSilenceParams& p) {
    if (!pi) return 0;
    const double silence = StripSilenceLevel(p.ssp_SilenceDb);
    const double signal = StripSilenceLevel(p.ssp_SignalDb);
    int32_t cuts = 0;
    for (SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList); track; track = NextOf(track)) {
        PlayListEntry* next = nullptr;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = next) {
            next = NextOf(o);
            if (o->ple_Kind != PLE_OBJECT || !(o->ple_Flags & PLE_SELECTED)) continue;
            cuts += ScanObject(pi, track, o, silence, signal, p.ssp_MinLengthMs, p.ssp_Crossfade);
        }
    }
    if (cuts > 0) {
        ++pi->pi_Changed;
        CountProjectChange(pi);
        CreateUndoProjekt(pi, kUndoCutObjects, 0, 0);
        NotifyObjectChanged(pi, nullptr, 14);
    }
    return cuts;
}
