// Markers on silence over peak data, and "S"/"E" pairs over sample data.
#include "edit/markers/SilenceMarkers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "edit/markers/MarkerLists.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectOps.h"
#include "edit/wave/UndoHist.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/samples/VPointer.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "ui/time/TimeFormat.h"

namespace {
// The peak magnitudes of blocks [first, first + count) of a sample's peak data.
std::vector<float> ReadPeakBlocks(SampleInfo* si, int64_t first, int64_t count) {
    // The result can be shorter than count, or empty when there is no peak data or no pointer, so
    // a caller must bound its indexes by the size returned.
    std::vector<float> out;
    SampleInfo* peaks = si->si_PeakSample;
    if (!peaks || count <= 0) return out;
    const bool pairs = (si->si_TrackFlags2 & TF2_ASYMMETRIC) != 0;
    const int64_t per = pairs ? 2 : 1;
    // Blocks beyond the end of the peak data are cut off; a first past that end makes count
    // negative and yields an empty result.
    count = std::min(count, peaks->si_Size / per - first);
    if (count <= 0) return out;
    VPointer* vp = CreateSamplePointer(peaks, first * per, VP_READ, "SilenceMarkers", __LINE__, 1);
    if (!vp) return out;
    out.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const float hi = ReadPointer16(vp);
        if (pairs) {
            const float lo = ReadPointer16(vp);
            // With pairs, each block holds the high peak and then the low one, and the larger
            // excursion counts: 200 and -900 give 900.
            out.push_back(std::max(hi, -lo));
        } else {
            out.push_back(std::fabs(hi));
        }
    }
    FreePointer(vp, "SilenceMarkers", __LINE__);
    return out;
}

// Mode 0 passes the name and reuses a marker already at the place; mode 1 asks for a new entry
// without the generated name and flags it as a CD track.
MarkerListEntry* SetMarker(ProjektInfo* target, int32_t at, const char* name, int mode) {
    RangeRequest q;
    q.rr_Start = q.rr_End = at;
    q.rr_Name = mode == 1 ? "" : name;
    q.rr_Mode = mode == 1 ? 1 : 0;
    MarkerListEntry* m = NewCursorEntry(target, q, 0);
    if (m && mode == 1) m->mle_Flags |= MLE_CDTRACK;
    return m;
}
}  // namespace

int32_t DetectSilenceMarkersDb(ProjektInfo* W, ProjektInfo* V, PlayListEntry* o, double db, int32_t ms, int32_t c,
                               int32_t d, const std::string& prefix, int mode, int split, int32_t* out) {
    if (!W) return 0;
    // The dB value becomes a 16-bit level: -60 dB gives 0.001 * 32767, cut to 32. A level cut to 0
    // finds no silence, because the scan compares the running mean with half the level.
    const double level = std::trunc(std::pow(10.0, db * 0.05) * 32767.0);
    const int64_t length = MsToSamples(W, std::max(1, ms));
    return DetectSilenceMarkers(W, V, o, level, length, c, d, prefix, mode, split, out);
}

int32_t DetectSilenceMarkers(ProjektInfo* W, ProjektInfo* V, PlayListEntry* o, double a, int64_t b, int32_t c,
                             int32_t d, const std::string& prefix, int mode, int split, int32_t* out) {
    SampleInfo* first = W ? HeadOf<SampleInfo>(&W->pi_TrackList) : nullptr;
    if (!first || !first->si_PeakSample) return 0;
    const int32_t channels = std::max(1, first->si_Channels);
    // A peak block spans 128 interleaved values, so C is its length in samples per channel: 128
    // for mono, 64 for stereo.
    const int64_t C = std::max(1, 128 / channels);
    const int32_t rate = W->pi_SampleRate > 0 ? W->pi_SampleRate : 44100;
    // Minimum distance between two markers, in blocks: 10335 at 44100 Hz, about 30 seconds for
    // mono and 15 for stereo.
    const int64_t v = static_cast<int64_t>(rate) * 30 / 128;
    int64_t from = 0, count = 0;
    if (V && o) {
        const int64_t s = std::min<int64_t>(GetObjectEdge(o, 1, EDGE_WAVEFILE), W->pi_Length);
        const int64_t e = std::min<int64_t>(GetObjectEdge(o, 2, EDGE_WAVEFILE), W->pi_Length);
        from = s / C;
        count = e / C - from;
    } else {
        const RangeInfo& r = W->pi_RangeInfo;
        int64_t left = std::min(r.ri_Left, r.ri_Right), right = std::max(r.ri_Left, r.ri_Right);
        // An empty range means the whole project, so the message below appears only when less than
        // one block is left to scan.
        if (left == right) left = 0, right = W->pi_Length;
        from = left * channels / 128;
        count = (right - left) * channels / 128;
    }
    if (count < 1) {
        MsgNoRangeMarked();
        return 0;
    }
    const std::vector<float> H = ReadPeakBlocks(first, from, count);
    ProjektInfo* target = V ? V : W;
    bool F = false;
    // Setting m to -v lets the first marker pass the distance test without a marker before it. G
    // and A count quiet and loud samples; n starts at 1 so that the mean never divides by zero.
    int64_t n = 1, G = 0, A = 0, m = -v, mPrev = 0, p = 0;
    double s = 0;
    int64_t S = -1, SPrev = -1;
    int32_t r = 0;
    MarkerListEntry* M = nullptr;
    const int64_t end = from + static_cast<int64_t>(H.size());
    for (int64_t j = from; j < end; ++j) {
        // Escape held down ends the scan; the markers made so far stay.
        if ((j & 0xFF) != 0 && (plat::win::GetAsyncKeyState(plat::win::VK_ESCAPE) & 0x8000)) break;
        const double h0 = H[static_cast<size_t>(j - from)];
        // Entering silence needs a block at or below a; staying in it allows up to 4 * a, as long
        // as the mean of the run so far is under a / 2. With a = 100, a 90 starts a run and a
        // following 380 still belongs to it (mean 45), but then the mean is 156 and the next block
        // ends it.
        const bool quiet = (h0 <= (F ? 4 * a : a)) && (a / 2 > s / static_cast<double>(n));
        if (quiet) {
            if (!F) {
                SPrev = S;
                S = j * C;
            }
            n += 1;
            s += h0;
            F = true;
            G += C;
            continue;
        }
        if (F && G > b) {
            // Less than a quarter second of sound since the last long silence is taken as a noise
            // within one silence. Its marker is removed and number, count, distance base and
            // silence start roll back; p keeps the later walk back behind the removed marker's
            // block.
            if (M && A < rate / 4) {
                DeleteCursorEntry(target, M, 0);
                c -= 1;
                r -= 1;
                p = m;
                m = mPrev;
                S = SPrev;
                M = nullptr;
            }
            if (j > m + v) {
                // The walk back from the loud block covers at most four times the minimum silence
                // and stays inside the blocks read.
                int64_t L = std::max(from, j - 4 * (b / C));
                if (L <= p) L = p + 1;
                double limit = h0 + 1, largest = 0;
                int64_t k = 0;
                for (int64_t i = j - 1; i >= L; --i) {
                    const double q = H[static_cast<size_t>(i - from)];
                    if (q >= limit) break;
                    largest = std::max(largest, q);
                    ++k;
                    // Every 128 blocks the walk stops if all of them were below a; otherwise the
                    // limit drops to the mean of itself and their largest, e.g. 801 and 401 give
                    // 601. After plain silence the marker thus lands 128 blocks before the sound.
                    if (k % 128 == 0) {
                        if (largest < a) break;
                        limit = limit / 2 + largest / 2;
                        largest = 0;
                    }
                }
                char name[160];
                std::snprintf(name, sizeof name, "%s%ld", prefix.c_str(), static_cast<long>(c));
                c += 1;
                // Block to sample, less the add time: block 1000 in stereo is 64000, and 500 ms at
                // 44100 Hz leave 41950.
                int64_t P = (j - k) * 128 / channels - static_cast<int64_t>(d) * rate / 1000;
                P = std::clamp<int64_t>(P, 0, std::max<int64_t>(0, W->pi_Length - 1));
                if (r < 2 && M) {
                    const bool keep = o && V && WaveToArrangementPos(o, static_cast<int32_t>(j * C)) > M->mle_Start + 176400;
                    if (!keep) {
                        DeleteCursorEntry(target, M, 0);
                        M = nullptr;
                    }
                }
                r += 1;
                mPrev = m;
                // The distance is measured between the blocks where sound returns, not between the
                // marker positions.
                m = j;
                int32_t at = static_cast<int32_t>(P);
                // P is a position in the source wave; the marker and the cut need the arrangement
                // position.
                if (V && o) at = WaveToArrangementPos(o, at);
                MarkerListEntry* made = SetMarker(target, at, name, mode);
                // M stays null in CD track mode, so neither removal above touches a CD track
                // marker.
                if (mode == 0) M = made;
                if (V && o && split) {
                    SampleInfo* track = nullptr;
                    for (SampleInfo* t = HeadOf<SampleInfo>(&V->pi_TrackList); t && !track; t = NextOf(t))
                        for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x))
                            if (x == o) {
                                track = t;
                                break;
                            }
                    if (track)
                        if (PlayListEntry* right = SplitObject(V, track, o, at, 0, 0)) o = right;
                }
            }
            // Reset after each long silence, even when the distance test set no marker. Shorter
            // gaps leave A running.
            A = 0;
        }
        if (F) {
            G = 0;
            F = false;
            s = 0;
            n = 1;
        }
        A += C;
    }
    // In samples of W, not of the arrangement; -1 when no block was quiet. The run need not have
    // reached the minimum length.
    if (out) *out = static_cast<int32_t>(S);
    NotifyMarkerChanged(target, nullptr, 1);
    return r;
}

int32_t FindSilences(ProjektInfo* pi, SampleInfo* track, int64_t first, int64_t end, int32_t threshold,
                     int64_t minLength) {
    if (!pi || !track || first >= end) return 0;
    end = std::min(end, track->si_Size);
    if (first >= end) return 0;
    const int32_t channels = std::max(1, track->si_Channels);
    VPointer* vp = CreateSamplePointer(track, first, VP_READ, "SilenceMarkers", __LINE__, 1);
    if (!vp) return 0;
    // Every value is read on the 16-bit scale, so 8-bit and float tracks meet the
    // same threshold as 16-bit ones; magnitudes, so a negative value is not quiet.
    auto mark = [&](int64_t at, const char* name) {
        RangeRequest q;
        // Value indexes count all channels, so dividing by the channel count gives the project
        // position.
        q.rr_Start = q.rr_End = static_cast<int32_t>(at / channels);
        q.rr_Name = name;
        q.rr_Mode = 0;
        NewCursorEntry(pi, q, 0);
    };
    // The first value alone decides the starting state; the blocks begin at the value after it.
    bool quiet = std::fabs(ReadPointer16(vp)) < threshold;
    int64_t quietStart = first;
    int64_t pos = first + 1;
    int32_t pairs = 0;
    while (pos < end) {
        const int64_t n = std::min<int64_t>(1000, end - pos);
        float peak = 0;
        ReadPointerRuns(vp, n, [&](const auto* v, int64_t m) {
            for (int64_t i = 0; i < m; ++i) peak = std::max(peak, std::fabs(Value16(v[i])));
        });
        // Moved on before the tests, so both borders are block ends. With first = 0 quiet and the
        // first loud block at values 6001 to 7000, "S" goes to value 0 and "E" to 7001, in stereo
        // position 3500.
        pos += n;
        // A peak equal to the threshold changes neither state. Only a louder block closes a
        // stretch, so one still open at the end gets no pair.
        if (quiet && peak > threshold) {
            if (pos - quietStart > minLength) {
                mark(quietStart, "S");
                mark(pos, "E");
                ++pairs;
            }
            quiet = false;
        } else if (!quiet && peak < threshold) {
            quiet = true;
            quietStart = pos;
        }
    }
    FreePointer(vp, "SilenceMarkers", __LINE__);
    return pairs;
}

int32_t MarkSilencesInRange(ProjektInfo* pi) {
    if (!pi || pi->pi_Length == 0) return 0;
    const RangeInfo& r = pi->pi_RangeInfo;
    if (r.ri_Left == r.ri_Right) {
        MsgNoRangeMarked();
        return 0;
    }
    const int64_t start = std::min(r.ri_Left, r.ri_Right), stop = std::max(r.ri_Left, r.ri_Right);
    // The range's audio goes into the wave undo history first; a refused undo copy
    // (no room, and the user stopped) ends the command.
    KeepRunning = 1;
    CreateUndoHistEntry(pi, start, stop, static_cast<int32_t>(start), static_cast<int32_t>(stop), UNDO_EFFECT, 0, 1);
    // KeepRunning was set to 1 before the call, so a 0 here does not stem from an earlier command.
    if (!KeepRunning) return 0;
    int32_t pairs = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        const int32_t ch = std::max(1, t->si_Channels);
        // Range positions become value indexes here. The minimum of 5000 is in values too: 5000
        // samples in mono, 2500 in stereo.
        pairs += FindSilences(pi, t, start * ch, stop * ch, 1000, 5000);
    }
    // Only markers set change the project: a search that found nothing leaves it unchanged.
    if (pairs > 0) {
        NotifyMarkerChanged(pi, nullptr, 1);
        ++pi->pi_Changed;
        CountProjectChange(pi);
    }
    return pairs;
}
