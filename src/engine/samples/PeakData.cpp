// Peak data kernels and the rebuild test.
#include "engine/samples/PeakData.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/files/SideFiles.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/SideFile.h"

// Reduces samples to one extreme per 128 values of a channel, stored in the sample's own peak
// sample, and decides whether stored peaks still fit their audio. CalcPeaks picks the entry point
// for the element width, and each entry point ends in Kernel, which reads the source and writes
// the peaks through sample pointers. The same path, given a peak sample as source, makes the
// coarse level, so the fine level has to be computed first. KeepRunning and PeakThreadPause end a
// run between blocks. CheckPeakData judges by file times and may start a rebuild, while a seal
// records the exact sizes and times of the peak file and its source.
int32_t PeakThreadPause = 0;

namespace {
// Nothing in this file sets it back, so after one "Ignore" CheckPeakData accepts old peaks for
// every project until the program ends.
bool g_ignoreAnswered = false;  // the user chose "&Ignore" in this run

// With the flag set a block keeps its maximum and minimum as two entries; without it, one entry
// holds the larger magnitude.
bool Asymmetric(const SampleInfo* si) { return si->si_TrackFlags2 & TF2_ASYMMETRIC; }
// A sub-sample in asymmetric mode is read as (maximum, minimum) pairs.
bool ReadsPairs(const SampleInfo* si) { return Asymmetric(si) && si->si_PeakLevel >= 1; }

// Highest positive value of the width. A negated minimum can exceed it by one: -(-32768) is 32768,
// which a 16-bit entry cannot hold.
int32_t LimitOf(const SampleInfo* si) {
    return si->si_ElementBytes == 1 ? 127 : si->si_ElementBytes == 2 ? 32767 : 8388607;
}

// The float kernel counts values below 2^-31 in magnitude as 0.
inline float FlushTiny(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    // Exponent field 96 stands for 2^(96-127) = 2^-31, so that value is kept and smaller ones,
    // denormals included, become 0. The mask drops the sign; a NaN has field 255 and passes
    // through.
    return ((bits >> 23) & 0xFF) < 96 ? 0.0f : v;
}

// The largest and smallest value of a run of values into mx[c] and mn[c], c the
// channel of a value (with `stereo`, value i of the run is channel (phase + i) & 1):
// "greater replaces, smaller replaces", as a walk value by value keeps them. The
// values go through 16-byte lanes; each lane keeps its own extremes, merged at the
// end. That gives the same result as the walk: every extreme starts at 0, a NaN
// never replaces, and values that compare equal (other than 0) are the same bits.
template <class T>
struct LaneOf;
template <>
struct LaneOf<int8_t> {
    // With vector types the compiler compares lane by lane and `?:` selects by lane. The 16 bytes
    // give 16, 8 or 4 lanes for the three widths.
    typedef int8_t type __attribute__((vector_size(16)));
};
template <>
struct LaneOf<int16_t> {
    typedef int16_t type __attribute__((vector_size(16)));
};
template <>
struct LaneOf<float> {
    typedef float type __attribute__((vector_size(16)));
};

// Results add up over several calls, so the caller zeroes mx and mn before a block's first run and
// passes in `phase` the number of values already handed over.
template <class T>
void AddExtremes(const T* v, int64_t n, int64_t phase, bool stereo, bool flush, float* mx, float* mn) {
    constexpr int kLanes = 16 / sizeof(T);
    using Lane = typename LaneOf<T>::type;
    auto merge = [&](int64_t i, float hi, float lo) {
        // Only the parity counts: with phase 3, value 0 of this run belongs to channel 1. In mono
        // both lane halves end up in channel 0.
        const int c = stereo ? static_cast<int>((phase + i) & 1) : 0;
        if (hi > mx[c]) mx[c] = hi;
        if (lo < mn[c]) mn[c] = lo;
    };
    auto one = [&](T x) {
        float f = static_cast<float>(x);
        if constexpr (sizeof(T) == 4) {
            if (flush) f = FlushTiny(f);
        }
        return f;
    };
    int64_t i = 0;
    if (n >= kLanes) {
        Lane hi = {}, lo = {};
        // kLanes is even, so lane k only ever sees values whose index has the parity of k. Of 20
        // 16-bit values, two rounds take 16 and the loop at the end takes 4.
        for (; i + kLanes <= n; i += kLanes) {
            Lane x;
            // Copying instead of casting the pointer lets a run begin at any address, not just a
            // multiple of 16.
            __builtin_memcpy(&x, v + i, 16);
            if constexpr (sizeof(T) == 4) {
                if (flush) {
                    typedef int32_t Bits __attribute__((vector_size(16)));
                    Bits bits;
                    __builtin_memcpy(&bits, &x, 16);
                    // The shift drags the sign bit down in negative values; the mask with 0xFF
                    // removes it, leaving the same test as FlushTiny.
                    x = ((bits >> 23) & 0xFF) < 96 ? Lane{} : x;
                }
            }
            // A comparison with NaN is false, so the lane keeps its former extreme.
            hi = x > hi ? x : hi;
            lo = x < lo ? x : lo;
        }
        // Lanes of even and of odd index hold values of one channel each.
        T his[kLanes], los[kLanes];
        __builtin_memcpy(his, &hi, 16);
        __builtin_memcpy(los, &lo, 16);
        // Folds the lanes into 0 and 1 by parity; starting at 2 leaves those two as the initial
        // values.
        for (int k = 2; k < kLanes; ++k) {
            if (his[k] > his[k & 1]) his[k & 1] = his[k];
            if (los[k] < los[k & 1]) los[k & 1] = los[k];
        }
        merge(0, static_cast<float>(his[0]), static_cast<float>(los[0]));
        merge(1, static_cast<float>(his[1]), static_cast<float>(los[1]));
    }
    // `i` runs on from the lanes, so the channel parity of the remaining values still holds.
    for (; i < n; ++i) {
        const float f = one(v[i]);
        merge(i, f, f);
    }
}

// One kernel for all widths; `stereo` walks 128 frames of two channels a block.
int Kernel(SampleInfo* si, int64_t start, int64_t count, bool stereo, int withProgress, ProgressRecord* progress) {
    SampleInfo* sub = si->si_PeakSample;
    // 0 reports a missing peak sample or pointer; a range with nothing to compute returns 1.
    if (!sub) return 0;
    const bool pairs = ReadsPairs(si);
    const bool asym = Asymmetric(si);
    const int64_t valuesPerElement = pairs ? 2 : 1;
    // Positions and counts are in elements from here on, where a (maximum, minimum) pair is one
    // element, so a pair source has half as many elements as values.
    const int64_t length = si->si_Size / valuesPerElement;
    if (start < 0) start = 0;
    if (start + count > length) count = length - start;
    const int channels = stereo ? 2 : 1;
    if (stereo) {
        // An even start makes the first value read one of channel 0, and an even count ends on a
        // whole frame.
        start &= ~int64_t{1};
        count &= ~int64_t{1};
    }
    if (count <= 0) return 1;
    const int64_t blockElements = 128 * channels;
    const int64_t firstBlock = start / blockElements;
    const int64_t entriesPerBlock = channels * (asym ? 2 : 1);
    const int64_t subEntries = sub->si_Size;
    // Example: stereo, asymmetric, start 512 gives 256 elements a block, block 2, 4 entries a
    // block, and so entry 8.
    int64_t entry = firstBlock * entriesPerBlock;
    if (entry >= subEntries) return 1;

    WaveColorHooks& colours = GetWaveColorHooks();
    // The colour hooks are optional, so each is tested before its call.
    const bool colourMode = colours.IsWaveColorMode && colours.IsWaveColorMode();
    if (!colourMode && colours.FreeWaveColors) colours.FreeWaveColors(si);

    // The pointer counts single values, so an element position in a pair source is doubled.
    VPointer* rd = CreateSamplePointer(si, start * valuesPerElement, VP_READ, "PeakData", __LINE__, 1);
    VPointer* wr = rd ? CreateSamplePointer(sub, entry, VP_WRITE, "PeakData", __LINE__, 1) : nullptr;
    if (!rd || !wr) {
        if (rd) DeleteVPointer(rd);
        return 0;
    }
    bool ownProgress = false;
    if (progress) {
        // A caller's progress record takes precedence. Otherwise a display is opened only on the
        // main thread, and ownProgress makes sure that only a display opened here is ended here.
        rd->vp_Progress = progress;
    } else if (withProgress && IsMainThread()) {
        StartProgressForPointer(reinterpret_cast<ProgressPart*>(&rd->vp_ProgressFrom), static_cast<int32_t>(start),
                                static_cast<int32_t>(start + count), si->si_PeakLevel ? 60001 : 21314, 0, 0, 0);
        ownProgress = true;
    }
    // Mono float differs from the other cases: tiny values are flushed and the negated minimum is
    // not limited. Stereo float is not flushed but is limited to 8388607.
    const bool flushTiny = si->si_ElementBytes == 4 && !stereo;
    const bool limitNegated = !(si->si_ElementBytes == 4 && !stereo);
    const float limit = static_cast<float>(LimitOf(si));
    int64_t done = 0;
    // Stops before a block whose entries would not all fit in the peak sample.
    while (done < count && entry + entriesPerBlock <= subEntries) {
        float mx[2] = {0, 0}, mn[2] = {0, 0};
        // The last block may be short: 300 mono values make blocks of 128, 128 and 44, each with
        // its own entry.
        const int64_t n = std::min(blockElements, count - done);
        if (!pairs) {
            int64_t phase = 0;
            ReadPointerRuns(rd, n, [&](const auto* v, int64_t m) {
                AddExtremes(v, m, phase, stereo, flushTiny, mx, mn);
                // A run can end in the middle of a frame; carrying the count over keeps the
                // channels apart in the next run.
                phase += m;
            });
        }
        // In pairs, maxima compete only with maxima and minima with minima. The channel changes
        // per pair, which matches the order in which the entries are written below.
        for (int64_t i = 0; pairs && i < n; ++i) {
            const int c = stereo ? static_cast<int>(i & 1) : 0;
            const float hi = ReadPointerValue(rd);
            const float lo = ReadPointerValue(rd);
            if (hi > mx[c]) mx[c] = hi;
            if (lo < mn[c]) mn[c] = lo;
        }
        if (colourMode && colours.AddWaveColorBlock) colours.AddWaveColorBlock(si, start + done, n, nullptr);
        for (int c = 0; c < channels; ++c) {
            if (asym) {
                WritePointerValue(wr, mx[c]);
                WritePointerValue(wr, mn[c]);
            } else {
                // With 16-bit values, a maximum of 1200 and a minimum of -32768 give 32768,
                // limited to 32767, and that is stored.
                float neg = -mn[c];
                if (limitNegated && neg > limit) neg = limit;
                WritePointerValue(wr, std::max(mx[c], neg));
            }
        }
        entry += entriesPerBlock;
        done += n;
        // Tested after the block's entries are written, so a stopped run leaves whole entries
        // behind and the later ones as they were.
        if (!KeepRunning || PeakThreadPause) break;
    }
    if (ownProgress) EndProgress();
    DeleteVPointer(wr);
    DeleteVPointer(rd);
    return 1;
}
}  // namespace

int CalcPeaks8(SampleInfo* si, int64_t s, int64_t c, int p, ProgressRecord* r) {
    // Only exactly two channels are split; any other count is walked as a single stream.
    return si->si_Channels == 2 ? CalcPeaks8Stereo(si, s, c, p, r) : Kernel(si, s, c, false, p, r);
}
int CalcPeaks8Stereo(SampleInfo* si, int64_t s, int64_t c, int p, ProgressRecord* r) { return Kernel(si, s, c, true, p, r); }
int CalcPeaks16(SampleInfo* si, int64_t s, int64_t c, int p, ProgressRecord* r) {
    return si->si_Channels == 2 ? CalcPeaks16Stereo(si, s, c, p, r) : Kernel(si, s, c, false, p, r);
}
int CalcPeaks16Stereo(SampleInfo* si, int64_t s, int64_t c, int p, ProgressRecord* r) { return Kernel(si, s, c, true, p, r); }
int CalcPeaksFloat(SampleInfo* si, int64_t s, int64_t c, int p, ProgressRecord* r) {
    return si->si_Channels == 2 ? CalcPeaksFloatStereo(si, s, c, p, r) : Kernel(si, s, c, false, p, r);
}
int CalcPeaksFloatStereo(SampleInfo* si, int64_t s, int64_t c, int p, ProgressRecord* r) { return Kernel(si, s, c, true, p, r); }

int CalcPeaks(SampleInfo* si, int64_t start, int64_t count, int withProgress, ProgressRecord* progress) {
    if (!si) return 0;
    const int64_t length = ReadsPairs(si) ? si->si_Size / 2 : si->si_Size;
    // Less than one full block of 128 elements: no peaks are computed and the pending flag stays.
    if (length <= 127) return 1;
    WaveColorHooks& colours = GetWaveColorHooks();
    const bool colourMode = colours.IsWaveColorMode && colours.IsWaveColorMode();
    // Begin and End enclose the kernel's AddWaveColorBlock calls.
    if (colourMode && colours.BeginWaveColors) colours.BeginWaveColors(si);
    // Short ranges, below 2,000,000 elements, run without a progress display.
    const bool show = withProgress && count >= 2000000;
    switch (si->si_ElementBytes) {
        case 1: CalcPeaks8(si, start, count, show, progress); break;
        case 2: CalcPeaks16(si, start, count, show, progress); break;
        case 4: CalcPeaksFloat(si, start, count, show, progress); break;
    }
    if (colourMode && colours.EndWaveColors) colours.EndWaveColors(si);
    si->si_TrackFlags2 &= ~TF2_PEAKSPENDING;
    return 1;
}

int CalcAllPeaks(ProjektInfo* pi, int64_t start, int64_t count) {
    if (!pi) return 0;
    // Clears an earlier cancel, which would otherwise end each kernel run after its first block.
    KeepRunning = 1;
    AbortPolling = 1;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    // The range arrives in frames; the first track's channel count decides the conversion to
    // values for all tracks.
    if (first && first->si_Channels == 2) {
        start *= 2;
        count *= 2;
    }
    for (SampleInfo* t = first; t; t = NextOf(t)) {
        CalcPeaks(t, start, count, 1, nullptr);
        // Reads the peaks just written. 51200 stereo values become 400 elements, 200 per channel.
        if (t->si_PeakSample) CalcPeaks(t->si_PeakSample, start / 128, count / 128, 1, nullptr);
        t->si_TrackFlags2 &= ~TF2_PEAKSPENDING;
    }
    // Has to be read before KeepRunning is set again. After a cancel PF_SIDEFILE stays as it was,
    // so a project already marked is still pending for CheckPeakData.
    const bool cancelled = !KeepRunning;
    KeepRunning = 1;
    AbortPolling = 0;
    if (!cancelled) {
        pi->pi_Flags &= ~PF_SIDEFILE;
        pi->pi_State &= ~PS_PEAKSQUEUED;
    }
    return 0;
}

int CalcCoarsePeaks(SampleInfo* si, int64_t start, int64_t count, int withProgress) {
    if (!si || !si->si_PeakSample) return 0;
    SampleInfo* sub = si->si_PeakSample;
    // A count of 0 means the whole peak sample; otherwise the count is in elements of `si`, and
    // 128 of them make one of `sub`.
    const int64_t n = count == 0 ? (ReadsPairs(sub) ? sub->si_Size / 2 : sub->si_Size) : count / 128;
    return CalcPeaks(sub, start / 128, n, withProgress, nullptr);
}

int CalcAllCoarsePeaks(ProjektInfo* pi, int64_t start, int64_t count, int withProgress) {
    if (!pi) return 0;
    // Frames are scaled by each track's own channel count, and a count of 0 remains 0, the whole
    // track.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        CalcCoarsePeaks(t, start * t->si_Channels, count * t->si_Channels, withProgress);
    pi->pi_Flags &= ~PF_SIDEFILE;
    return 1;
}

int CheckPeakData(ProjektInfo* wave, ProjektInfo* view, const char* audioPath, int checkOnly) {
    if (!wave || !audioPath) return 0;
    // A background build is already on its way; going on could queue a second one.
    if (wave->pi_State & PS_PEAKSQUEUED) return 0;
    std::string reference = audioPath;
    SetProjektExtension(&reference, wave->pi_SampleFlags);
    if (!plat::os::FileExistsWin(reference)) {
        reference = audioPath;
        SetPeakFileExtension(&reference, wave->pi_SampleFlags, wave);
        if (!plat::os::FileExistsWin(reference)) return 0;
    }
    int64_t audioTime = plat::os::LastWriteTimeWin(audioPath);
    // Without a time for the audio the reference is compared with itself and so counts as current.
    if (audioTime < 0) audioTime = plat::os::LastWriteTimeWin(reference);
    SampleInfo* first = HeadOf<SampleInfo>(&wave->pi_TrackList);
    // The write time saved with the open file, if there is one, replaces the time on disk.
    if (first && first->si_Extension && first->si_Extension->se_LastWriteSaved && first->si_Extension->se_LastWriteTime > 0)
        audioTime = first->si_Extension->se_LastWriteTime;
    // Lowering the audio time is a tolerance: a reference file somewhat older than the audio still
    // passes.
    audioTime -= (int64_t{1} << 32) * 100;  // 2^32 units of 100 ns
    (void)view;  // colour data of the view come with the colour-waveform editor
    const bool pending = wave->pi_Flags & PF_SIDEFILE;
    if (!pending && plat::os::LastWriteTimeWin(reference) >= audioTime) return 1;
    // Out of date: rebuild unless the user chose to ignore earlier in this run.
    if (checkOnly || GetAppEngineState().silentMode) return g_ignoreAnswered ? 1 : 0;
    bool rebuild = !g_ignoreAnswered;
    // The user is asked only about long first tracks; shorter ones, pending ones, and those after
    // "don't ask" are rebuilt without a question.
    if (rebuild && !pending && first && first->si_Size >= 2646001 && !(GetEngineSettings().Flags3 & 8)) {
        char text[700];
        std::snprintf(text, sizeof text, LoadResString(60002, "The graphic data for the project:\n \"%s\"\nis not up to date.\n\nShould I rebuild the graphic information ?"),
                      audioPath);
        int dontAsk = 0;
        rebuild = TwoChoiceRequester(text, 60003, 60004, &dontAsk, 0) == 1;
        // "Don't ask" goes into the engine settings, whereas the choice to ignore is held only in
        // this run's flag.
        if (dontAsk) GetEngineSettings().Flags3 |= 8;
        if (!rebuild) g_ignoreAnswered = true;
    }
    if (!rebuild) return 1;
    ProjektHooks& h = GetProjektHooks();
    if (first && h.buildPeaksInBackground) {
        // Set before the hook is called, so that a check made while the build runs returns early.
        wave->pi_State |= PS_PEAKSQUEUED;
        h.buildPeaksInBackground(wave, first);
    } else {
        CalcAllPeaks(wave, 0, wave->pi_Length);
    }
    if (wave->pi_Changed && h.saveProject) h.saveProject(wave);
    return 0;
}

// ---------------------------------------------------------------------------
// Peak-file seals

namespace {
// "QorPeaks 1 <source size> <source time> <peak size> <peak time>": sizes in bytes,
// times in nanoseconds since the epoch; the peak file must be a regular file, never
// a link.
bool DescribePair(const std::string& peakPath, const std::string& sourcePath, std::string* out) {
    struct stat peak{}, source{};
    // lstat looks at the link itself, so a link in the peak file's place fails the regular-file
    // test.
    if (::lstat(plat::os::ToLocalPath(peakPath).c_str(), &peak) != 0 || !S_ISREG(peak.st_mode)) return false;
    if (!plat::os::StatWin(sourcePath, &source) || !S_ISREG(source.st_mode)) return false;
    // 5 s and 20 ns become 5000000020, so changes within the same second still show.
    auto ns = [](const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
    // Four numbers of up to 20 characters with the fixed text need fewer than 100 bytes.
    char line[160];
    // Seals are compared byte for byte, so a change to this format makes every existing seal fail.
    std::snprintf(line, sizeof line, "QorPeaks 1 %lld %lld %lld %lld\n", static_cast<long long>(source.st_size),
                  ns(source.st_mtim), static_cast<long long>(peak.st_size), ns(peak.st_mtim));
    *out = line;
    return true;
}
}  // namespace

std::string PeakSealName(const std::string& peakPath) { return peakPath + ".chk"; }

bool StoredPeaksCurrent(const SampleInfo* track) {
    if (!track || !(track->si_Flags & SF_FILE) || (track->si_TrackFlags2 & TF2_PEAKSPENDING)) return false;
    const SampleInfo* peaks = track->si_PeakSample;
    if (!track->si_Extension || !track->si_Extension->se_FileName[0] || !peaks || !peaks->si_Extension ||
        !(peaks->si_Flags & SF_FILE) || !peaks->si_Extension->se_FileName[0] || peaks->si_Size <= 0)
        return false;
    const std::string peakPath = peaks->si_Extension->se_FileName;
    // The file must hold at least the entries in use: 40000 entries of a 16-bit track need 80000
    // bytes. A failed size query is negative and is refused, and max() prevents a division by 0.
    const int64_t bytes = plat::os::FileSizeWin(peakPath);
    return bytes >= 0 && bytes / std::max(1, track->si_ElementBytes) >= peaks->si_Size &&
           PeakFileSealed(peakPath, track->si_Extension->se_FileName);
}

bool PeakFileSealed(const std::string& peakPath, const std::string& sourcePath) {
    std::string want;
    // Describes both files as they are now; the stored line has to be identical.
    if (!DescribePair(peakPath, sourcePath, &want)) return false;
    plat::os::File f;
    const std::string seal = plat::os::ToLocalPath(PeakSealName(peakPath));
    struct stat st{};
    if (::lstat(seal.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 200) return false;
    if (!f.Open(seal, plat::os::OpenMode::Read)) return false;
    char buf[256];
    // Asks for more than a seal's length, so that extra bytes after a matching line change the
    // count and fail the test.
    const int64_t n = f.Read(buf, sizeof buf);
    return n == static_cast<int64_t>(want.size()) && std::memcmp(buf, want.data(), want.size()) == 0;
}

// Call it once the peak file is completely written: a later change to the size or time of either
// file breaks the seal.
bool SealPeakFile(const std::string& peakPath, const std::string& sourcePath) {
    std::string line;
    if (!DescribePair(peakPath, sourcePath, &line)) return false;
    plat::os::File f;
    if (!plat::os::OpenSideFile(&f, plat::os::ToLocalPath(PeakSealName(peakPath)))) return false;
    // Close counts too, since a write error may be reported only then.
    return f.Write(line.data(), static_cast<int64_t>(line.size())) == static_cast<int64_t>(line.size()) && f.Close();
}

void RemovePeakSeal(const std::string& peakPath) { plat::os::DeleteFileWin(PeakSealName(peakPath)); }

void DeletePeakFile(const std::string& peakPath) {
    // A seal left behind by a failed second delete does no harm by itself: without a peak file
    // PeakFileSealed returns false.
    plat::os::DeleteFileWin(peakPath);
    RemovePeakSeal(peakPath);
}
