// Destructive processing of wave projects' ranges: the common command frame and
// the per-width routines of fade, amplitude, differentiate, invert, reverse, halve,
// double, average, add and the three simple filters.
#include "edit/destructive/DestructiveEdits.h"
#include "engine/projects/VipUndo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "audio/devices/OutputDevices.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectOps.h"
#include "edit/wave/OneTrackView.h"
#include "edit/wave/UndoHist.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/SampleReopen.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"
#include "engine/samples/VPointerRuns.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenProjects.h"

// Rewrites audio values in place in the tracks of wave projects. A range command runs TakeWindow
// to settle which wave and which frames are meant, then UndoEntry to save them, then a per-track
// routine, and finishes with the change count, redraw and save. Rescaling, halving and doubling
// work on the whole project and bring their own frame instead. KeepRunning is the abort flag
// shared by all of this: the value loops test it, and commands set it back to 1 when their pass is
// over. FadeState and FilterSettings carry the parameters, so they must be filled before a fade or
// filter starts.
FadeStateRecord FadeState;
FilterSettingsRecord FilterSettings;

namespace {

constexpr uint32_t kRead = VP_READ;
constexpr uint32_t kWrite = VP_WRITE | VP_PEAKS;
constexpr int32_t kUndoEffectText = 592;

// Values per frame, never below 1, so it can be used as a divisor. The 64-bit result also widens
// products such as w.start * Ch(t): 1,500,000,000 stereo frames are 3,000,000,000 values, more
// than an int32_t holds.
int64_t Ch(const SampleInfo* t) { return t && t->si_Channels > 0 ? t->si_Channels : 1; }
int32_t TrackCount(ProjektInfo* pi) {
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ++n;
    return n;
}
bool WaveView(const ProjektInfo* pi) { return pi && pi->pi_Kind == 2 && (pi->pi_Flags & PF_ONEWAVEVIEW); }

// The window, save and caption updates go through hooks that may be unset; the call is then
// silently skipped and the edit itself still completes.
void DrawProjectView(ProjektInfo* pi) {
    if (auto f = GetObjectEditHooks().updateProjectWindow) f(pi, 0);
}
void SaveIfModified(ProjektInfo* pi) {
    if (auto f = GetAudioFileHooks().saveWaveProjectIfModified) f(pi);
}
void UpdateCaption(ProjektInfo* pi) {
    if (auto f = GetObjectEditHooks().updateProjectCaption) f(pi);
}

// A pointer released on every way out.
struct Ptr {
    VPointer* vp = nullptr;
    Ptr(SampleInfo* si, int64_t index, uint32_t flags, int line) {
        vp = CreateSamplePointer(si, index, flags, "DestructiveEdits", line, 0);
    }
    ~Ptr() { Release(); }
    // Copying is forbidden because two owners would free the same pointer twice.
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;
    // Clears vp after freeing, so the destructor does nothing after an early Release. Routines use
    // this to give the pointer back before CalcCoarsePeaks walks the same track.
    void Release() {
        if (vp) FreePointer(vp, "DestructiveEdits", __LINE__);
        vp = nullptr;
    }
    explicit operator bool() const { return vp != nullptr; }
    VPointer* operator->() const { return vp; }
};

// Value positions are 64-bit but the progress range is 32-bit, so both ends are clamped; this
// limits the display only, not the loop being shown. The cast treats the pointer's fields from
// vp_ProgressFrom onward as a ProgressPart, so those fields must keep that layout. `from` may be
// larger than `to`, as when Double runs backwards.
void Progress(Ptr& p, int64_t from, int64_t to, int32_t text, int32_t track, int32_t tracks) {
    StartProgressForPointer(reinterpret_cast<ProgressPart*>(&p->vp_ProgressFrom),
                            static_cast<int32_t>(std::clamp<int64_t>(from, INT32_MIN, INT32_MAX)),
                            static_cast<int32_t>(std::clamp<int64_t>(to, INT32_MIN, INT32_MAX)), text, track, tracks, 0);
}

// Takes 64 bits so that a doubled or differenced value is still exact when it is limited. With a
// maximum of 32767, 2 * 30000 = 60000 is stored as 32767 instead of wrapping round.
int32_t Clamp(SampleInfo* si, int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, si->si_MinValue, si->si_MaxValue));
}

// Writes an integer value in place (the pointer then stands on the next value).
void Put(VPointer* vp, int32_t v) { WritePointerValue(vp, static_cast<float>(v)); }

// ---- the common frame ----

enum class EmptyRange { Whole, Refuse };

// start and end are frames of `pi`, end excluded. When `view` is set they are positions in the
// wave behind the range's object, not in the view.
struct Window {
    ProjektInfo* pi = nullptr;    // the wave project processed
    ProjektInfo* view = nullptr;  // the one-track view the command came from, or none
    int32_t start = 0, end = 0;
    bool waveStep = false;        // the wave's undo history holds this change
};

// Steps 1 to 3 of the frame: the window, or false when the command stops.
bool TakeWindow(ProjektInfo* pi, EmptyRange empty, bool viewBranch, Window* w) {
    if (!pi || pi->pi_Length <= 0) return false;
    // The two range ends may lie in either order. Equal ends mean that nothing is marked, and the
    // command's EmptyRange decides whether that stands for the whole project or is refused with a
    // message.
    int32_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    int32_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    if (a == b) {
        if (empty == EmptyRange::Refuse) {
            MsgNoRangeMarked();
            return false;
        }
        a = 0, b = pi->pi_Length;
    }
    // A range reaching past the end is cut: 900 to 1500 in a project of 1000 frames becomes [900,
    // 1000).
    a = std::clamp(a, 0, pi->pi_Length);
    b = std::clamp(b, 0, pi->pi_Length);
    w->pi = pi, w->start = a, w->end = b;
    if (viewBranch && WaveView(pi)) {
        std::string name;
        PlayListEntry* o = nullptr;
        int32_t s = a, e = b;
        // s and e are passed by address and afterwards taken as the window inside the object's
        // source. A failure here ends the command before any undo entry exists.
        if (!PrepareRangeObject(pi, 1, &name, &s, &e, &o, a, b) || !o || !o->ple_Source) return false;
        w->view = pi, w->pi = o->ple_Source, w->start = s, w->end = e;
        // The range's own wave, mixed for this edit, comes back opened read-only like
        // every wave a view shows: its files are reopened for writing here.
        if (w->pi != GetShownWaveProjekt(pi) && (w->pi->pi_Flags & PF_READONLY)) {
            if (!ReopenProjectSampleFiles(w->pi, 2, 0)) return false;
            // The flags are cleared only after the reopening succeeded, so a wave whose files
            // could not be opened for writing stays marked read-only and the command stops.
            w->pi->pi_Flags &= ~(PF_READONLY | PF_READER);
        }
        return w->pi->pi_Length > 0;
    }
    // Outside the view branch only kind 1 is accepted. A command that passes viewBranch as false
    // therefore refuses a one-track view here.
    return pi->pi_Kind == 1;
}

// Step 4: the undo entry of a wave project; false when the user stopped at the
// disk-space question. Step 5 (`lift`): a read-only project whose files can be
// reopened for writing gets them reopened.
// In a one-track view the shown wave's range is saved too, so that the view's
// Undo gives the audio back along with its objects.
bool UndoEntry(Window& w, int32_t code, bool lift = true) {
    // Set first because a 0 after the call is the only sign that the user stopped; a 0 left from
    // an earlier abort would look the same. A missing entry with KeepRunning still 1 does not stop
    // the command.
    KeepRunning = 1;
    // The window is given twice, as the old and the new extent, because these edits keep the
    // length. HalveSampleData shows the other case, with 0 to frames and 0 to frames / 2.
    ProjektInfo* entry = w.view ? CreateShownWaveUndoEntry(w.pi, w.start, w.end, w.start, w.end, UNDO_EFFECT, code)
                                : CreateUndoHistEntry(w.pi, w.start, w.end, w.start, w.end, UNDO_EFFECT, code, 1);
    if (!KeepRunning) return false;
    w.waveStep = w.view && entry;
    // Views are left out because TakeWindow has already reopened their wave where that was needed.
    if (lift && !w.view) LiftReadOnlyForWriting(w.pi);
    return true;
}

// Calls fn for the tracks with 1, 2 or 4 bytes per value, turning the frame window into value
// positions: frames [100, 200) of a stereo track are values [200, 400). The track number i also
// counts skipped tracks. An abort ends the walk, and KeepRunning goes back to 1 afterwards so that
// the command's closing steps do not see the abort.
template <class Fn>
void EachTrack(const Window& w, Fn&& fn) {
    AbortPolling = 1;
    KeepRunning = 1;
    const int32_t n = TrackCount(w.pi);
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&w.pi->pi_TrackList); t && KeepRunning; t = NextOf(t), ++i)
        if (t->si_ElementBytes == 1 || t->si_ElementBytes == 2 || t->si_ElementBytes == 4)
            fn(t, w.start * Ch(t), w.end * Ch(t), i, n);
    AbortPolling = 0;
    KeepRunning = 1;
}

void ViewUndo(const Window& w) {
    // A plain wave project needs nothing more, since its undo step is the entry made by UndoEntry.
    // A view gets a copy of its own, tied to the wave's step only when that step was really
    // created.
    if (!w.view) return;
    w.view->pi_ChangeCount++;
    ProjektInfo* copy = CreateUndoProjekt(w.view, kUndoEffectText, 0, 0);
    if (w.waveStep) LinkUndoCopyToWaveStep(copy, w.pi);
}

// ---- per-width routines ----

void AmplitudeSample(SampleInfo* si, int64_t first, int64_t end, int32_t i, int32_t n, int32_t step) {
    if (si->si_Size == 0 || end <= first) return;
    Ptr p(si, first, kWrite, __LINE__);
    if (!p) return;
    Progress(p, first, end, 21327, i, n);
    for (int64_t k = first; k < end && KeepRunning; ++k) {
        // Reading leaves the pointer where it is and the write moves it on, so there must be
        // exactly one write per value.
        const float v = GetPointerValue(p.vp);
        // A step above 0 doubles, anything else halves. Float values are not limited, so they may
        // pass full scale.
        if (si->si_ElementBytes == 4) {
            WritePointerDithered(p.vp, step > 0 ? v * 2.0f : v * 0.5f);
        } else {
            const int32_t x = static_cast<int32_t>(v);
            // Halving by shift rounds downward: 3 becomes 1, but -3 becomes -2. Repeated halving
            // thus brings positive values to 0 and negative ones to -1.
            Put(p.vp, step > 0 ? Clamp(si, static_cast<int64_t>(x) * 2) : (x >> 1));
        }
    }
    p.Release();
    CalcCoarsePeaks(si, 0, 0, 1);
}

void DifferentiateSample(SampleInfo* si, int64_t first, int64_t end, int32_t i, int32_t n) {
    if (si->si_Size == 0 || end <= first || si->si_ElementBytes == 1) return;
    Ptr p(si, first, kWrite, __LINE__);
    if (!p) return;
    Progress(p, first, end, 21327, i, n);
    // Each channel is differenced against its own previous value; the first value
    // of every channel becomes 0.
    const int64_t ch = Ch(si);
    float prev[2] = {0, 0};
    bool started[2] = {false, false};
    for (int64_t k = first; k < end; ++k) {
        // `first` is a whole frame times the channel count, so the remainder gives the channel, 0
        // being left. The mask keeps the index inside the two-element arrays.
        const int c = static_cast<int>((k - first) % ch) & 1;
        const float x = GetPointerValue(p.vp);
        // Taking the first value as its own predecessor makes its difference 0. The values 5, 8, 6
        // of one channel become 0, 3, -2.
        if (!started[c]) prev[c] = x, started[c] = true;
        if (si->si_ElementBytes == 4) WritePointerValue(p.vp, x - prev[c]);
        else Put(p.vp, Clamp(si, static_cast<int64_t>(x) - static_cast<int64_t>(prev[c])));
        // Keeps the value as it was read; the track already holds the difference at this place, so
        // it could not be read back from there.
        prev[c] = x;
    }
}

void InvertSample(SampleInfo* si, int64_t first, int64_t end, int32_t i, int32_t n, int32_t channels) {
    if (si->si_Size == 0 || end <= first) return;
    const bool stereo = Ch(si) == 2;
    // `channels` is a mask, 1 for left and 2 for right. In mono tracks the bits select the first
    // and the second track, and further tracks are inverted only with 3.
    if (!stereo && channels != 3 && !((channels & 1) && i == 0) && !((channels & 2) && i == 1)) return;
    Ptr p(si, first, kWrite, __LINE__);
    if (!p) return;
    Progress(p, first, end, 21328, i, n);
    // Every value, or in a stereo track only the left (even) or the right (odd) ones.
    const bool all = !stereo || channels == 3;
    const int64_t odd = channels == 1 ? 0 : 1;
    const int32_t lo = si->si_MinValue, hi = si->si_MaxValue;
    // Counts the values done in earlier runs, because a run may end in the middle of a frame. For
    // the right channel, a first run of 5 values flips 1 and 3; the next run starts at value 5,
    // which is odd, so it begins with its own first value.
    int64_t k = 0;
    ModifyPointerRuns(p.vp, end - first, [&](auto* v, int64_t count) {
        using T = std::remove_pointer_t<decltype(v)>;
        auto flip = [&](T x) -> T {
            if constexpr (std::is_same_v<T, float>) {
                return -x;
            } else {
                // The lowest value has no positive counterpart, so it becomes the highest: with
                // limits -32768 and 32767, -32768 turns into 32767, while -5 simply turns into 5.
                // Testing for it first also avoids negating the smallest int32_t.
                const int32_t y = x == lo ? hi : std::clamp(-static_cast<int32_t>(x), lo, hi);
                return static_cast<T>(std::clamp<int32_t>(y, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
            }
        };
        if (all) {
            for (int64_t j = 0; j < count; ++j) v[j] = flip(v[j]);
        } else {
            for (int64_t j = ((k & 1) == odd) ? 0 : 1; j < count; j += 2) v[j] = flip(v[j]);
        }
        k += count;
        return KeepRunning != 0;
    });
}

// Reverses the frames of [first, end) by chunks taken from both ends: the back
// chunk is read, the front pointer saves its chunk while writing the back one
// reversed over it, and the saved chunk goes reversed to the back.
void ReverseSample(SampleInfo* si, int64_t first, int64_t end, int32_t i, int32_t n) {
    const int64_t count = end - first;
    const int64_t ch = Ch(si);
    if (si->si_Size == 0 || count < 2 * ch) return;
    Ptr f(si, first, kWrite, __LINE__);
    if (!f) return;
    // The front pointer covers only half the range, since each round exchanges a front chunk with
    // a back one; the progress ends there too.
    Progress(f, first, first + count / 2, 21329, i, n);
    const size_t width = static_cast<size_t>(f->vp_Width);
    const size_t frameBytes = width * static_cast<size_t>(ch);
    constexpr int64_t kChunk = 1 << 14;  // frames
    std::vector<uint8_t> saved(static_cast<size_t>(kChunk) * frameBytes), back(saved.size()), turned(saved.size());
    // Turns the order of the frames but copies each frame whole, so left and right do not change
    // places.
    auto reverseFrames = [frameBytes](const uint8_t* from, uint8_t* to, int64_t frames) {
        for (int64_t k = 0; k < frames; ++k)
            std::memcpy(to + static_cast<size_t>(k) * frameBytes, from + static_cast<size_t>(frames - 1 - k) * frameBytes,
                        frameBytes);
    };
    int64_t a = first / ch, b = end / ch;  // the frames still to reverse: [a, b)
    while (b - a >= 2 && KeepRunning) {
        // At most half of what is left, so the front and back chunks cannot overlap. With 5 frames
        // m is 2: frames 0 and 1 change places with 4 and 3, and the middle frame stays where it
        // is.
        const int64_t m = std::min(kChunk, (b - a) / 2);
        const int64_t values = m * ch;
        {
            // The read pointer lives only in this block and is freed before the back chunk is
            // opened for writing. Both back pointers are created anew each round because the
            // chunk's start moves towards the front, while f just runs on.
            Ptr r(si, (b - m) * ch, kRead, __LINE__);
            if (!r) return;
            size_t at = 0;
            ReadPointerRuns(r.vp, values, [&](const auto* v, int64_t k) {
                std::memcpy(back.data() + at, v, static_cast<size_t>(k) * width);
                at += static_cast<size_t>(k) * width;
            });
        }
        reverseFrames(back.data(), turned.data(), m);
        size_t at = 0;
        ModifyPointerRuns(f.vp, values, [&](auto* v, int64_t k) {
            const size_t len = static_cast<size_t>(k) * width;
            std::memcpy(saved.data() + at, v, len);
            std::memcpy(v, turned.data() + at, len);
            at += len;
        });
        // `turned` can be reused here because its former content has already been written to the
        // front.
        reverseFrames(saved.data(), turned.data(), m);
        {
            Ptr w(si, (b - m) * ch, kWrite, __LINE__);
            if (!w) return;
            at = 0;
            ModifyPointerRuns(w.vp, values, [&](auto* v, int64_t k) {
                const size_t len = static_cast<size_t>(k) * width;
                std::memcpy(v, turned.data() + at, len);
                at += len;
            });
        }
        a += m, b -= m;
    }
    f.Release();
    CalcCoarsePeaks(si, 0, 0, 1);
}

// Walk of the fade: per value for one channel and for integer stereo, per frame
// (both values the same gain) for float stereo.
void FadeFloatOr16(SampleInfo* si, VPointer* vp, int64_t count) {
    // Gains are fixed point with 134217728 (2^27) for 1.0; the factor below brings them to plain
    // factors. h is the average gain change per value.
    const double g0 = FadeState.startGain, g1 = FadeState.endGain;
    const double h = (g1 - g0) / static_cast<double>(count) * (1.0 / 134217728.0);
    double slope = h * (FadeState.curve + 100) * 0.01;
    // Chosen so that slope and bend together add up to the full change over `count` values
    // whatever the curve. In a long fade about 50 percent of the change is reached half way with
    // curve 0, 75 percent with 100 and 25 percent with -100. From 0 to 1 over 4 values with curve
    // 0, the gains are 0, 0.25, 0.5 and 0.75: the end gain belongs to the position just after the
    // last value.
    const double bend = (h - slope) * 2.0 / static_cast<double>(count);
    double gain = g0 * (1.0 / 134217728.0);
    const bool isFloat = si->si_ElementBytes == 4;
    if (isFloat && Ch(si) == 2) {
        for (int64_t k = 0; k + 1 < count && KeepRunning; k += 2) {
            const float l = GetPointerValue(vp);
            WritePointerValue(vp, static_cast<float>(l * gain));
            const float r = GetPointerValue(vp);
            WritePointerValue(vp, static_cast<float>(r * gain));
            // Two per-value steps in one: slope plus (slope + bend) for the gain, and twice the
            // bend for the slope. A stereo fade so follows the same curve as a mono one.
            gain += 2.0 * slope + bend;
            slope += 2.0 * bend;
        }
        return;
    }
    for (int64_t k = 0; k < count && KeepRunning; ++k) {
        const float v = GetPointerValue(vp);
        if (isFloat) WritePointerValue(vp, static_cast<float>(v * gain));
        else Put(vp, Clamp(si, static_cast<int64_t>(std::trunc(static_cast<double>(v) * gain))));
        gain += slope;
        slope += bend;
    }
}

void Fade8(SampleInfo* si, VPointer* vp, int64_t count) {
    // The number of bits in count, 10 for 1000. Scaling by 2^bits, which is larger than count,
    // keeps the fraction of the small per-value change in integer arithmetic; the shift by `bits`
    // in the loop takes it out again.
    int32_t bits = 0;
    for (int64_t m = count; m > 0; m >>= 1) ++bits;
    const double scale = std::ldexp(1.0, bits);
    const int64_t g0 = FadeState.startGain, g1 = FadeState.endGain;
    const int64_t d = static_cast<int64_t>(std::trunc(static_cast<double>(g1 - g0) / static_cast<double>(count) * scale));
    int64_t slope = static_cast<int64_t>(std::trunc((FadeState.curve + 100) * 0.01 * static_cast<double>(d)));
    const int64_t bend = ((d - slope) * 2) / count;
    int64_t gain = g0;
    for (int64_t k = 0; k < count && KeepRunning; ++k) {
        const int64_t v = static_cast<int64_t>(GetPointerValue(vp));
        // After the shift by 16 a gain of 1.0 is 2048, and the shift by 11 removes that factor. At
        // half gain 100 gives (1024 * 100) >> 11 = 50. The limit is needed because gains may go up
        // to 200 percent.
        Put(vp, Clamp(si, ((gain >> 16) * v) >> 11));
        gain += slope >> bits;
        slope += bend;
    }
    // What is left in FadeState is the slope reached at the end of the walk, not the one it
    // started with.
    FadeState.step = static_cast<int32_t>(slope);
    FadeState.stepChange = static_cast<int32_t>(bend);
}

void Halve(SampleInfo* si, int64_t frames, int32_t i, int32_t n, bool honourAbort) {
    if (si->si_Size == 0) return;
    const int64_t ch = Ch(si);
    Ptr r(si, 0, kRead, __LINE__);
    Ptr w(si, 0, kWrite, __LINE__);
    if (!r || !w) return;
    Progress(w, 0, frames * ch / 2, 21330, i, n);
    const bool isFloat = si->si_ElementBytes == 4;
    // Frame k is written only after frames 2k and 2k + 1 were read, so the writer never overtakes
    // the reader in the same track. The values 10, 20, 30, 50 become 15, 40; an odd last frame is
    // dropped. Without honourAbort the loop ignores KeepRunning.
    for (int64_t k = 0; k < frames / 2 && (KeepRunning || !honourAbort); ++k) {
        float a[2], b[2];
        for (int64_t c = 0; c < ch; ++c) a[c] = ReadPointerValue(r.vp);
        for (int64_t c = 0; c < ch; ++c) b[c] = ReadPointerValue(r.vp);
        for (int64_t c = 0; c < ch; ++c) {
            // The integer division truncates toward zero, so the pair -1 and -2 gives -1.
            if (isFloat) WritePointerValue(w.vp, (a[c] + b[c]) * 0.5f);
            else Put(w.vp, (static_cast<int32_t>(a[c]) + static_cast<int32_t>(b[c])) / 2);
        }
    }
}

void Double(SampleInfo* si, int64_t frames, int32_t i, int32_t n) {
    if (si->si_Size == 0 || frames <= 0) return;
    const int64_t ch = Ch(si);
    // Works from the last frame to the first, because the result grows over its own source. The
    // caller must already have enlarged the track to twice the frames.
    Ptr r(si, frames * ch - 1, kRead, __LINE__);
    Ptr w(si, 2 * frames * ch - 1, kWrite, __LINE__);
    if (!r || !w) return;
    Progress(w, 2 * frames * ch, 0, 21331, i, n);
    const bool isFloat = si->si_ElementBytes == 4;
    float cur[2], prev[2];
    for (int64_t c = ch - 1; c >= 0; --c) cur[c] = ReadPointerValueBack(r.vp);
    for (int64_t k = frames - 1; k >= 0 && KeepRunning; --k) {
        // The preceding frame is fetched before the two output frames are written. Source 10, 20
        // gives 20 and 15 at the end, then 10 and 10 at the start, so the track reads 10, 10, 15,
        // 20. The first frame has no predecessor and is simply repeated.
        if (k > 0)
            for (int64_t c = ch - 1; c >= 0; --c) prev[c] = ReadPointerValueBack(r.vp);
        else
            for (int64_t c = 0; c < ch; ++c) prev[c] = cur[c];
        for (int64_t c = ch - 1; c >= 0; --c) WritePointerValueBack(w.vp, cur[c]);
        for (int64_t c = ch - 1; c >= 0; --c) {
            if (isFloat) WritePointerDitheredBack(w.vp, (cur[c] + prev[c]) * 0.5f);
            else WritePointerValueBack(w.vp, static_cast<float>((static_cast<int32_t>(cur[c]) + static_cast<int32_t>(prev[c])) / 2));
        }
        for (int64_t c = 0; c < ch; ++c) cur[c] = prev[c];
    }
}

// The frequency kept inside (0, rate / 2) and the bandwidth above 0.
double SafeFrequency(int32_t rate, double f) {
    const double nyquist = std::max(2, rate) / 2.0;
    // Written as a negated comparison so that a NaN also becomes 1.
    if (!(f >= 1.0)) f = 1.0;
    // At a rate of 44100 the highest frequency is 22049. At rates of 4 or less that margin would
    // leave nothing, so half of the limit is taken: a rate of 2 gives 0.5.
    return std::min(f, nyquist - 1.0 > 1.0 ? nyquist - 1.0 : nyquist * 0.5);
}

// Every result is stored truncated toward zero; the filter states keep the exact values.
template <class Step>
void FilterPass(SampleInfo* si, int64_t first, int64_t end, int32_t i, int32_t n, Step&& step) {
    // Float tracks are left as they are. The step function gets the channel number along with the
    // value, so each stereo side can keep a filter history of its own.
    if (si->si_Size == 0 || end <= first || si->si_ElementBytes == 4) return;
    Ptr p(si, first, kWrite, __LINE__);
    if (!p) return;
    Progress(p, first, end, 21313, i, n);
    const int64_t ch = Ch(si);
    for (int64_t k = first; k < end && KeepRunning; ++k) {
        const double x = GetPointerValue(p.vp);
        const double y = step(static_cast<int>((k - first) % ch) & 1, x);
        Put(p.vp, Clamp(si, static_cast<int64_t>(std::trunc(y))));
    }
}

}  // namespace

// ---- services ----

void SetFadeState(int32_t startPercent, int32_t endPercent, int32_t curve) {
    startPercent = std::clamp(startPercent, 0, 200);
    endPercent = std::clamp(endPercent, 0, 200);
    curve = std::clamp(curve, -100, 100);
    FadeState.startGain = startPercent * kFadePercentGain;
    FadeState.endGain = endPercent * kFadePercentGain;
    // A falling fade takes the curve with its sign turned, so that a positive curve holds the
    // middle above the straight line in both directions: 0 to 100 and 100 to 0 percent with curve
    // 100 both stand near 75 percent half way.
    FadeState.curve = static_cast<int16_t>(startPercent > endPercent ? -curve : curve);
}

int FadeSample(SampleInfo* si, int64_t first, int64_t end, int32_t track, int32_t tracks) {
    if (!si || si->si_Size == 0 || end <= first) return 0;
    {
        // The block ends the pointer's life before the coarse peaks are calculated below.
        Ptr p(si, first, kWrite, __LINE__);
        if (!p) return 0;
        Progress(p, first, end, 21324, track, tracks);
        if (si->si_ElementBytes == 1) Fade8(si, p.vp, end - first);
        else if (si->si_ElementBytes == 2 || si->si_ElementBytes == 4) FadeFloatOr16(si, p.vp, end - first);
    }
    // The peaks are calculated with KeepRunning at 1 even after an aborted fade, because part of
    // the track has changed. The old value is then put back so that EachTrack still sees the abort
    // and stops.
    const int32_t keep = KeepRunning;
    KeepRunning = 1;
    CalcCoarsePeaks(si, 0, 0, 1);
    KeepRunning = keep;
    return 1;
}

void AverageSampleInto(SampleInfo* source, SampleInfo* destination, int64_t first, int64_t count) {
    if (!source || !destination || source->si_Size == 0 || count <= 0) return;
    {
        // Both pointers use the source's width, and `first` is the same value position in both
        // tracks. The second pointer is tried only if the first exists, and each is freed if it
        // was created.
        VPointer* r = CreateVPointer(source, first, kRead, source->si_ElementBytes, "AverageSampleInto", __LINE__, 0);
        VPointer* w =
            r ? CreateVPointer(destination, first, kWrite, source->si_ElementBytes, "AverageSampleInto", __LINE__, 0)
              : nullptr;
        if (w) {
            StartProgressForPointer(reinterpret_cast<ProgressPart*>(&w->vp_ProgressFrom), static_cast<int32_t>(first),
                                    static_cast<int32_t>(first + count), 21323, 1, 1, 0);
            const bool isFloat = source->si_ElementBytes == 4;
            for (int64_t k = 0; k < count && KeepRunning; ++k) {
                const float s = ReadPointerValue(r);
                const float d = GetPointerValue(w);
                if (isFloat) WritePointerDithered(w, (d + s) * 0.5f);
                else Put(w, (static_cast<int32_t>(d) + static_cast<int32_t>(s)) >> 1);
            }
        }
        if (w) FreePointer(w, "AverageSampleInto", __LINE__);
        if (r) FreePointer(r, "AverageSampleInto", __LINE__);
    }
    CalcCoarsePeaks(destination, 0, 0, 1);
}

void AddSampleInto(SampleInfo* source, SampleInfo* target, int64_t sourceFirst, int64_t targetFirst, int64_t count) {
    // Starts and count are in values, not frames: frame 100 of a stereo track is value 200.
    if (!source || !target || source->si_Size == 0 || target->si_Size == 0 || count <= 0) return;
    Ptr r(source, sourceFirst, kRead, __LINE__);
    Ptr w(target, targetFirst, kWrite, __LINE__);
    if (!r || !w) return;
    Progress(w, targetFirst, targetFirst + count, 21323, 1, 1);
    for (int64_t k = 0; k < count && KeepRunning; ++k) WritePointerValue(w.vp, GetPointerValue(w.vp) + ReadPointerValue(r.vp));
}

// ---- commands ----

void FadeRange(ProjektInfo* pi) {
    Window w;
    if (!TakeWindow(pi, EmptyRange::Whole, true, &w)) return;
    if (!UndoEntry(w, 'F')) return;
    // The view's undo copy is made before the audio is touched here, while InvertPhase and
    // ReverseRange make it after their pass. The wave's own range was already saved by UndoEntry.
    if (w.view) {
        ViewUndo(w);
        UpdateCaption(w.view);
    }
    EachTrack(w, [](SampleInfo* t, int64_t a, int64_t b, int32_t i, int32_t n) { FadeSample(t, a, b, i, n); });
    w.pi->pi_ChangeCount++;
    DrawProjectView(w.view ? w.view : w.pi);
    SaveIfModified(w.pi);
    RedrawUsingVirtualProjekts(w.pi, 0);
    FlushSampleCaches(w.pi);
}

void ChangeAmplitude(ProjektInfo* pi, int32_t step) {
    if (!pi || pi->pi_Length <= 0) return;
    if (WaveView(pi)) {
        // A one-track view changes its objects' volumes, never the audio.
        int32_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        int32_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        if (a == b) a = 0, b = pi->pi_Length;
        // With nothing marked the whole length is scaled. Only object gains change, so no wave
        // undo entry is made, and the project copy below is the whole undo step.
        ScaleObjectGainInRange(pi, a, b, step > 0 ? 2.0 : 0.5);
        pi->pi_ChangeCount++;
        DrawProjectView(pi);
        CreateUndoProjekt(pi, kUndoEffectText, 0, 0);
        return;
    }
    Window w;
    if (!TakeWindow(pi, EmptyRange::Whole, false, &w) || !UndoEntry(w, 'A')) return;
    EachTrack(w, [step](SampleInfo* t, int64_t a, int64_t b, int32_t i, int32_t n) { AmplitudeSample(t, a, b, i, n, step); });
    w.pi->pi_ChangeCount++;
    DrawProjectView(w.pi);
    SaveIfModified(w.pi);
    RedrawUsingVirtualProjekts(w.pi, 0);
    FlushSampleCaches(w.pi);
}

int RescaleFloatProject(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 1) return 0;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    // The first track alone decides whether the project qualifies; tracks of other widths are
    // passed over in the loop.
    if (!first || (first->si_Bits != 24 && first->si_Bits != 32)) return 0;
    // Integer-scaled float data (values up to 2^23) come to the float scale of +-1.
    constexpr float kScale = 1.0f / 8388608.0f;
    AbortPolling = 1;
    KeepRunning = 1;
    AbortWarningKind = 4;
    const int32_t n = TrackCount(pi);
    int32_t i = 0;
    for (SampleInfo* t = first; t && KeepRunning; t = NextOf(t), ++i) {
        if (t->si_Size <= 0 || t->si_ElementBytes != 4) continue;
        Ptr p(t, 0, kWrite, __LINE__);
        if (!p) continue;
        Progress(p, 0, t->si_Size, 21325, i, n);
        for (int64_t k = 0; k < t->si_Size && KeepRunning; ++k) WritePointerValue(p.vp, GetPointerValue(p.vp) * kScale);
    }
    AbortPolling = 0;
    AbortWarningKind = 0;
    KeepRunning = 1;
    CalcAllCoarsePeaks(pi, 0, 0, 0);
    pi->pi_ChangeCount++;
    DrawProjectView(pi);
    SaveIfModified(pi);
    RedrawUsingVirtualProjekts(pi, 0);
    FlushSampleCaches(pi);
    return 1;
}

void DifferentiateRange(ProjektInfo* pi) {
    Window w;
    // Needs a marked range, and passes false for `lift`, so a read-only project is not reopened
    // for writing here.
    if (!TakeWindow(pi, EmptyRange::Refuse, false, &w) || !UndoEntry(w, 'D', false)) return;
    KeepRunning = 1;
    int32_t i = 0;
    const int32_t n = TrackCount(w.pi);
    for (SampleInfo* t = HeadOf<SampleInfo>(&w.pi->pi_TrackList); t; t = NextOf(t), ++i)
        DifferentiateSample(t, w.start * Ch(t), w.end * Ch(t), i, n);
    w.pi->pi_ChangeCount++;
    CalcAllCoarsePeaks(w.pi, 0, 0, 1);
    DrawProjectView(w.pi);
    SaveIfModified(w.pi);
    RedrawUsingVirtualProjekts(w.pi, 0);
}

void InvertPhase(ProjektInfo* pi, int32_t channels) {
    Window w;
    if (!TakeWindow(pi, EmptyRange::Whole, true, &w) || !UndoEntry(w, 'I')) return;
    EachTrack(w, [channels](SampleInfo* t, int64_t a, int64_t b, int32_t i, int32_t n) {
        InvertSample(t, a, b, i, n, channels);
    });
    w.pi->pi_ChangeCount++;
    ViewUndo(w);
    // InvertSample leaves the coarse peaks alone, so they are brought up to date here for all
    // tracks at once.
    CalcAllCoarsePeaks(w.pi, 0, 0, 1);
    DrawProjectView(w.pi);
    SaveIfModified(w.pi);
    if (w.view) DrawProjectView(w.view);
    FlushSampleCaches(w.pi);
}

void ReverseRange(ProjektInfo* pi) {
    Window w;
    if (!TakeWindow(pi, EmptyRange::Whole, true, &w) || !UndoEntry(w, 'R')) return;
    EachTrack(w, [](SampleInfo* t, int64_t a, int64_t b, int32_t i, int32_t n) { ReverseSample(t, a, b, i, n); });
    w.pi->pi_ChangeCount++;
    ViewUndo(w);
    RedrawUsingVirtualProjekts(w.pi, 0);
    FlushSampleCaches(w.pi);
    if (w.view) CalcAllCoarsePeaks(w.pi, 0, 0, 1);
    DrawProjectView(w.view ? w.view : w.pi);
    SaveIfModified(w.pi);
}

int HalveSampleData(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 1 || pi->pi_Length <= 0) return 0;
    // The tracks' length changes: refused while a virtual project uses them.
    if (AnySampleLocked(pi)) {
        ShowMessageRes(21258, 0);
        return 0;
    }
    const int32_t frames = pi->pi_Length;
    KeepRunning = 1;
    // The entry must exist before the first value changes, since an aborted pass is restored from
    // it.
    ProjektInfo* entry = CreateUndoHistEntry(pi, 0, frames, 0, frames / 2, UNDO_EFFECT, 'H', 1);
    if (!KeepRunning) return 0;
    AbortPolling = 1;
    KeepRunning = 1;
    AbortWarningKind = 2;
    // Without an undo entry an abort cannot be taken back: the pass is finished.
    const bool honourAbort = entry != nullptr;
    const int32_t n = TrackCount(pi);
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && (KeepRunning || !honourAbort); t = NextOf(t), ++i)
        Halve(t, frames, i, n, honourAbort);
    int result = 0;
    if (honourAbort && !KeepRunning) {
        // The halved part goes back to what the undo entry saved; length and rate stay.
        UndoWaveProjekt(pi);
        DrawProjectView(pi);
    } else {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            CalcCoarsePeaks(t, 0, 0, 1);
            // Exactly the new length: two values kept beyond it would be written
            // to the file as a stray frame at its end.
            SetSampleSize(t, static_cast<int64_t>(frames / 2) * Ch(t), 1, 0);
        }
        pi->pi_Length = frames / 2;
        // Half the frames at half the rate keep the playing time: 88200 frames at 44100 last 2
        // seconds, as do 44100 at 22050.
        SetProjektSampleRate(pi, GetProjektSampleRate(pi) / 2);
        pi->pi_ChangeCount++;
        // Receives the old length, while pi_Length already holds the new one. The marked range is
        // halved separately below.
        ShiftPositions(pi, frames, 0, 0, SHIFT_HALVE, 0.5, 1, 1);
        pi->pi_RangeInfo.ri_Left /= 2;
        pi->pi_RangeInfo.ri_Right /= 2;
        DrawProjectView(pi);
        if (auto f = GetAudioFileHooks().saveWaveProjectIfModified) f(pi);
        result = 1;
    }
    // Reached after success and after an abort alike, so the shared flags do not leak into the
    // next command. The earlier returns come before they are set.
    AbortPolling = 0;
    KeepRunning = 1;
    AbortWarningKind = 0;
    return result;
}

void DoubleSampleData(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 1 || pi->pi_Length <= 0) return;
    if (AnySampleLocked(pi)) {
        ShowMessageRes(21258, 0);
        return;
    }
    const int32_t frames = pi->pi_Length;
    // The new length must still fit pi_Length, so 1073741824 frames or more are refused without a
    // message.
    if (static_cast<int64_t>(frames) * 2 > INT32_MAX) return;
    KeepRunning = 1;
    ProjektInfo* entry = CreateUndoHistEntry(pi, 0, frames, 0, 2 * frames, UNDO_EFFECT, 'W', 1);
    if (!KeepRunning) return;
    LiftReadOnlyForWriting(pi);
    auto restoreSizes = [&] {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            SetSampleSize(t, frames * Ch(t), 1, 0);
    };
    // All tracks are enlarged before any value is written. If one cannot grow, those already
    // enlarged go back to the old size and the audio is unchanged.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (!SetSampleSize(t, 2 * static_cast<int64_t>(frames) * Ch(t), 1, 0)) {
            restoreSizes();
            return;
        }
    AbortPolling = 1;
    KeepRunning = 1;
    AbortWarningKind = 2;
    const bool honourAbort = entry != nullptr;
    const int32_t n = TrackCount(pi);
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        if (!KeepRunning && honourAbort) break;
        if (!honourAbort) KeepRunning = 1;
        Double(t, frames, i, n);
        if (!honourAbort) KeepRunning = 1;
    }
    if (honourAbort && !KeepRunning) {
        // The old sizes are put back first, then the undo entry restores the values that were
        // overwritten.
        restoreSizes();
        UndoWaveProjekt(pi);
        DrawProjectView(pi);
    } else {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) CalcCoarsePeaks(t, 0, 0, 1);
        pi->pi_Length = 2 * frames;
        SetProjektSampleRate(pi, GetProjektSampleRate(pi) * 2);
        pi->pi_ChangeCount++;
        pi->pi_RangeInfo.ri_Left *= 2;
        pi->pi_RangeInfo.ri_Right *= 2;
        ShiftPositions(pi, frames, 0, 0, SHIFT_DOUBLE, 2.0, 1, 1);
        DrawProjectView(pi);
        SaveIfModified(pi);
    }
    AbortPolling = 0;
    KeepRunning = 1;
    AbortWarningKind = 0;
}

// ---- filters ----

void SetBandpassCoefficients(FilterState* s, int32_t rate, double frequency, double bandwidth) {
    constexpr double kPi = 3.141592654;
    // Keeps the divisions below away from a rate of 0.
    const double fs = std::max(2, rate);
    frequency = SafeFrequency(rate, frequency);
    if (!(bandwidth >= 1.0)) bandwidth = 1.0;
    // The wider the band, the smaller r and the faster the filter's ringing dies away. a1 then
    // sets the centre frequency.
    const double r = std::exp(-2.0 * kPi * bandwidth / fs);
    s->a1 = -4.0 * r * std::cos(2.0 * kPi * frequency / fs) / (1.0 + r);
    s->a2 = r;
    // Scales the filter so that white noise would keep its overall power. A tone at the centre of
    // a narrow band can therefore come out louder, and FilterPass limits the result. The max with
    // 0 keeps a rounding error from reaching the square root.
    s->b0 = std::sqrt(std::max(0.0, ((1.0 + r) * (1.0 + r) - s->a1 * s->a1) * (1.0 - r) / (1.0 + r)));
    s->y1 = s->y2 = 0;
}

// One-pole smoothing with its pole taken from the frequency and unity gain at DC.
void SetLowpassCoefficients(FilterState* s, int32_t rate, double frequency) {
    constexpr double kPi = 3.141592654;
    // The frequency as an angle per frame. For 1000 at a rate of 44100 it is about 0.142 and k
    // about 0.867, so each output takes 13.3 percent of the new value and 86.7 percent of the
    // previous output.
    s->w = 2.0 * kPi * SafeFrequency(rate, frequency) / std::max(2, rate);
    s->k = std::exp(-s->w);
    s->y1 = 0;
}

// The matching one-pole highpass: unity gain at half the rate, none at DC.
void SetHighpassCoefficients(FilterState* s, int32_t rate, double frequency) {
    SetLowpassCoefficients(s, rate, frequency);
    s->x1 = 0;
}

void BandpassSample(SampleInfo* si, int64_t first, int64_t end, int32_t track, int32_t tracks, int32_t rate) {
    FilterState st[2];
    SetBandpassCoefficients(&st[0], rate, FilterSettings.BandPassCenter, FilterSettings.BandPassWidth);
    // Copied after the coefficients are set: both channels filter alike but keep separate
    // histories. The states are local, so each track starts from zero.
    st[1] = st[0];
    FilterPass(si, first, end, track, tracks, [&st](int c, double x) {
        FilterState& s = st[c];
        double u = s.b0 * x - s.a1 * s.y1 - s.a2 * s.y2;
        // Tiny remainders become 0, because in silence the feedback would otherwise decay into
        // denormal numbers, which are slow to calculate.
        if (std::fabs(u) < 1e-200) u = 0;
        // y2 must take the old y1 before y1 is replaced.
        s.y2 = s.y1;
        s.y1 = u;
        return u;
    });
}

void LowpassSample(SampleInfo* si, int64_t first, int64_t end, int32_t track, int32_t tracks, int32_t rate) {
    FilterState st[2];
    SetLowpassCoefficients(&st[0], rate, FilterSettings.LowPassCenter);
    st[1] = st[0];
    FilterPass(si, first, end, track, tracks, [&st](int c, double x) {
        FilterState& s = st[c];
        double v = (1.0 - s.k) * x + s.k * s.y1;
        if (std::fabs(v) < 1e-200) v = 0;
        s.y1 = v;
        return v;
    });
}

void HighpassSample(SampleInfo* si, int64_t first, int64_t end, int32_t track, int32_t tracks, int32_t rate) {
    FilterState st[2];
    SetHighpassCoefficients(&st[0], rate, FilterSettings.HighPassCenter);
    st[1] = st[0];
    FilterPass(si, first, end, track, tracks, [&st](int c, double x) {
        FilterState& s = st[c];
        // Works on the difference from the previous input, so a steady level fades out. With k at
        // 0.867 a constant 100 starts at about 93, as x1 begins at 0, and then decays toward 0.
        double v = (1.0 + s.k) * 0.5 * (x - s.x1) + s.k * s.y1;
        if (std::fabs(v) < 1e-200) v = 0;
        s.y1 = v;
        s.x1 = x;
        return v;
    });
}

void FilterRange(ProjektInfo* pi) {
    Window w;
    if (!TakeWindow(pi, EmptyRange::Refuse, false, &w) || !UndoEntry(w, 'P')) return;
    AbortPolling = 1;
    KeepRunning = 1;
    const int32_t n = TrackCount(w.pi);
    const int32_t rate = w.pi->pi_SampleRate;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&w.pi->pi_TrackList); t && KeepRunning; t = NextOf(t), ++i) {
        const int64_t a = w.start * Ch(t), b = w.end * Ch(t);
        // PassSelect is a mask: 2 bandpass, 1 lowpass, 4 highpass. Selected filters run in that
        // order over the same window, each on the truncated result of the one before, so 5 means
        // lowpass and then highpass.
        if (FilterSettings.PassSelect & 2) BandpassSample(t, a, b, i, n, rate);
        if ((FilterSettings.PassSelect & 1) && KeepRunning) LowpassSample(t, a, b, i, n, rate);
        if ((FilterSettings.PassSelect & 4) && KeepRunning) HighpassSample(t, a, b, i, n, rate);
    }
    AbortPolling = 0;
    KeepRunning = 1;
    // FilterPass does not calculate peaks itself, so the window's peaks are redone here. The
    // second argument is the first frame and the third is a length, not an end. KeepRunning is set
    // back to 1 beforehand.
    CalcAllPeaks(w.pi, w.start, w.end - w.start);
    RedrawUsingVirtualProjekts(w.pi, 0);
    w.pi->pi_ChangeCount++;
    DrawProjectView(w.pi);
    SaveIfModified(w.pi);
}
