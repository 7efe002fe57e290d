#include "fxdialogs/ChangeSampleRate.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <string>
#include <vector>

#include "DSP/resample/PointerResamplers.h"
#include "DSP/resample/PolyphaseResampler.h"
#include "DSP/stretch/StretchSettings.h"
#include "audio/devices/OutputDevices.h"
#include "edit/destructive/ChannelConvert.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/wave/InsertWave.h"
#include "edit/objects/ObjectOps.h"
#include "edit/wave/OneTrackView.h"
#include "edit/objects/ProjectLength.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/files/Paths.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Clock.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/Broadcast.h"

namespace pw = plat::win;

namespace {

constexpr int kRateButtons[5] = {476, 477, 478, 479, 480};
constexpr int kRates[5] = {96000, 48000, 44100, 32000, 22050};
constexpr int kQualityButtons[5] = {471, 472, 473, 474, 481};
bool g_firstOpening = true;
int g_ownWindow = 0;  // the running conversion opens the new project in its own window

class CDSP8 : public pw::DialogWindow {
public:
    CDSP8() : pw::DialogWindow(1563, nullptr) {}

protected:
    bool OnInitDialog() override {
        ResampleSetup& s = PolyphaseSetup();
        KeepRunning = 1;
        if (g_firstOpening) {
            s.quality = s.rememberedQuality = 3;
            s.targetRate = 44100;
            s.rateButton = 3;
            g_firstOpening = false;
        }
        pw::SetDlgItemText(Handle(), 475, std::to_string(s.targetRate).c_str());
        RateChanged();
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND) override {
        ResampleSetup& s = PolyphaseSetup();
        for (int k = 0; k < 5; ++k) {
            if (id == kRateButtons[k]) {
                s.rateButton = k + 1;
                s.targetRate = kRates[k];
                pw::SetDlgItemText(Handle(), 475, std::to_string(s.targetRate).c_str());
                return true;
            }
            if (id == kQualityButtons[k]) {
                s.quality = s.rememberedQuality = k + 1;
                CheckQuality();
                return true;
            }
        }
        if (id == 475 && code == pw::EN_CHANGE) {
            const std::string text = pw::GetDlgItemString(Handle(), 475).substr(0, 10);
            // No number reads as 0; a huge one stays a huge int (the command
            // clamps to 1000..192000).
            const long typed = std::strtol(text.c_str(), nullptr, 10);
            s.targetRate = static_cast<int>(std::clamp<long>(typed, INT32_MIN, INT32_MAX));
            RateChanged();
            return true;
        }
        return false;
    }
    void OnCancel() override {
        FreeResampleBuffers(PolyphaseBuffers());
        pw::DialogWindow::OnCancel();
    }

private:
    void CheckQuality() {
        const int q = PolyphaseSetup().quality;
        for (int k = 0; k < 5; ++k) pw::CheckDlgButton(Handle(), kQualityButtons[k], q == k + 1 ? 1 : 0);
    }
    // Lights the button of a listed rate; a rate pair whose factors pass 1280
    // leaves only the pointer converters to choose.
    void RateChanged() {
        ResampleSetup& s = PolyphaseSetup();
        s.rateButton = -3;
        for (int k = 0; k < 5; ++k) {
            const bool on = s.targetRate == kRates[k];
            pw::CheckDlgButton(Handle(), kRateButtons[k], on ? 1 : 0);
            if (on) s.rateButton = k + 1;
        }
        if (s.sourceRate > 0 && s.targetRate > 0 && RateFactorsTooLarge(s.sourceRate, s.targetRate)) {
            if (s.quality != 1) s.quality = 2;
            for (int id : {473, 474, 481}) pw::EnableWindow(Item(id), false);
        } else {
            for (int id : {473, 474, 481}) pw::EnableWindow(Item(id), true);
            s.quality = s.rememberedQuality;
        }
        CheckQuality();
    }
};

// Where the converter's output lands exactly on the source grid. Output m of a
// run carries input position (m + 1) M / L - taps/2 - 1 when it raises the rate
// (the kernel's centre lies taps/2 frames back, the first output one step in) and
// m M / L - taps/2 when it lowers it. Reading `early` frames before the window
// and dropping `drop` outputs, with drop + 1 (or drop) a multiple k of L, makes
// output j carry source position j M / L with no fractional shift.
struct Alignment {
    int64_t early, drop;
};
Alignment AlignConverter(int taps, int L, int M) {
    const int64_t half = taps / 2;
    if (M < L) {
        const int64_t k = (half + 1 + M - 1) / M;
        return {k * M - half - 1, k * L - 1};
    }
    const int64_t k = (half + M - 1) / M;
    return {k * M - half, k * L};
}

std::string Stem(const std::string& name) { return name.substr(0, name.size() - GetExtension(name).size()); }

constexpr int32_t kResamplingText = 21302;

// The progress window with its abort button over a conversion.
struct ProgressWindow {
    void* window = nullptr;
    explicit ProgressWindow(int32_t text) {
        ProgressHooks& h = GetProgressHooks();
        if (h.openProgressWindow) window = h.openProgressWindow(LoadResString(text, "Resampling"));
    }
    ~ProgressWindow() {
        ProgressHooks& h = GetProgressHooks();
        if (window && h.closeProgressWindow) h.closeProgressWindow(window);
    }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;
};

bool IsOneWaveView(const ProjektInfo* pi) { return pi && pi->pi_Kind == 2 && (pi->pi_Flags & PF_ONEWAVEVIEW); }

void RedrawProject(ProjektInfo* pi) {
    if (auto f = GetOneTrackViewHooks().redraw) f(pi);
}

// One track (mono or interleaved stereo) through the polyphase converter: the
// source frames [first, end) into destination frames from 0 on, `frames` of
// them; output frame j carries source position first + j / ratio.
bool ConvertTrackRate(SampleInfo* src, SampleInfo* dst, int64_t first, int64_t end, int64_t frames, int sourceRate,
                      int targetRate, int taps) {
    ResampleSetup& s = PolyphaseSetup();
    ResampleBuffers& b = PolyphaseBuffers();
    s.sourceRate = sourceRate;
    s.targetRate = targetRate;
    s.taps = taps;
    b.blockSize = 64000;
    if (!PreparePolyphaseResampler(s, b, false)) return false;
    const int ch = std::clamp(src->si_Channels, 1, 2);
    if (std::clamp(dst->si_Channels, 1, 2) != ch) return false;
    const Alignment a = AlignConverter(taps, s.L, s.M);
    const int64_t h = a.early;
    int64_t drop = a.drop;
    const int64_t total = src->si_Size / ch;
    const int64_t stop = std::min(end, total);
    VPointer* r = first < stop ? CreateVPointer(src, first * ch, VP_READ, src->si_ElementBytes, "ConvertTrackRate",
                                                __LINE__, 0)
                               : nullptr;
    VPointer* w = CreateVPointer(dst, 0, VP_WRITE | VP_PEAKS, dst->si_ElementBytes, "ConvertTrackRate", __LINE__, 0);
    if (!w) {
        if (r) FreePointer(r, "ConvertTrackRate", __LINE__);
        return false;
    }
    const float lo = dst->si_ElementBytes == 4 ? -1e30f : static_cast<float>(dst->si_MinValue);
    const float hi = dst->si_ElementBytes == 4 ? 1e30f : static_cast<float>(dst->si_MaxValue);
    constexpr int kBlock = 64000;
    std::vector<float> in(static_cast<size_t>(kBlock) * ch),
        out(static_cast<size_t>((static_cast<double>(kBlock) * targetRate / sourceRate + 2.0 * s.L + 64) * ch));
    int64_t pos = first - h, written = 0;
    int32_t block = 0;
    while (written < frames && KeepRunning) {
        // The progress moves by blocks; the pump lets the progress window's abort
        // through, and Escape asks whether to abort.
        SetProgress(block++, 1);
        PollUserAbort();
        if (!KeepRunning) break;
        for (int k = 0; k < kBlock; ++k) {
            const int64_t f = pos + k;
            const bool inside = r && f >= first && f < stop;
            for (int c = 0; c < ch; ++c) in[static_cast<size_t>(k) * ch + c] = inside ? ReadPointerValue(r) : 0.0f;
        }
        pos += kBlock;
        RunPolyphaseResampler(kBlock, s, b, in.data(), nullptr, out.data(), nullptr, ch == 1);
        for (int i = 0; i < s.outputCount && written < frames; ++i) {
            if (drop > 0) {
                --drop;
                continue;
            }
            for (int c = 0; c < ch; ++c) {
                float v = out[static_cast<size_t>(i) * ch + c];
                if (dst->si_ElementBytes != 4) v = std::round(v);
                WritePointerValue(w, std::clamp(v, lo, hi));
            }
            ++written;
        }
    }
    FreePointer(w, "ConvertTrackRate", __LINE__);
    if (r) FreePointer(r, "ConvertTrackRate", __LINE__);
    return KeepRunning != 0;
}

// The entries of marker list 0 and of the range list follow the new timeline.
void ScaleProjectPositions(ProjektInfo* pi, double factor) {
    auto scale = [factor](EngineList* list) {
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(list); m; m = NextOf(m)) {
            m->mle_Start = static_cast<int32_t>(m->mle_Start * factor);
            m->mle_End = static_cast<int32_t>(m->mle_End * factor);
            m->mle_Time = static_cast<int64_t>(static_cast<double>(m->mle_Time) * factor);
        }
    };
    scale(&pi->pi_MarkerLists[0]);
    scale(&pi->pi_RangeList);
}

// A new project of `frames` frames at `rate`, laid out as the source.
ProjektInfo* RequestConvertedProject(ProjektInfo* pi, const char* name, const char* folder, int64_t frames, int rate) {
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    int32_t tracks = 0;
    for (SampleInfo* t = first; t; t = NextOf(t)) ++tracks;
    ProjektRequest req{};
    req.pr_Sample.sr_Length = static_cast<int32_t>(frames);
    req.pr_Sample.sr_Bits = first->si_Bits;
    req.pr_Sample.sr_Kind = pi->pi_Kind;
    req.pr_Sample.sr_Tracks = tracks;
    req.pr_Sample.sr_Flags = first->si_Flags & 0x7FFFFFu & ~static_cast<uint32_t>(SF_EXISTS);
    req.pr_Sample.sr_Name = name;
    req.pr_Sample.sr_Folder = folder;
    req.pr_SampleRate = rate;
    req.pr_VisibleTracks = pi->pi_VisibleTracks > 0 ? pi->pi_VisibleTracks : tracks;
    req.pr_RequestWord = g_ownWindow;
    // The same music at another rate: the tempo and the tick resolution stay.
    req.pr_Tempo = pi->pi_Tempo;
    req.pr_Resolution = pi->pi_Resolution;
    ProjektInfo* np = OpenRequestedProject(&req);
    if (!np) {
        MsgCannotOpenNewProject();
        return nullptr;
    }
    // The new project is shown as the old one was: its display sections and draw
    // mode, the first section active with its views reset.
    np->pi_Displays = pi->pi_Displays;
    if (auto f = GetChannelConvertHooks().setProjectDrawMode) f(np, pi->pi_DrawMode);
    else np->pi_DrawMode = pi->pi_DrawMode;
    np->pi_CurrentDisplay = 0;
    if (auto f = GetChannelConvertHooks().resetProjectViews) f(np);
    return np;
}

// A track's display sections look at the source's stretch of time; the timeline's
// scaling brings them to the new rate.
void CopyTrackDisplays(const SampleInfo* from, SampleInfo* to) {
    for (int k = 0; k < 3; ++k) {
        ProjektInfo* owner = to->si_Displays[k].td_Project;
        to->si_Displays[k] = from->si_Displays[k];
        to->si_Displays[k].td_Project = owner;
    }
}

// Ends a conversion: an aborted run deletes the new project; otherwise the new
// project takes the rate and the source's ranges and markers on the new
// timeline, and is written.
ProjektInfo* FinishConversion(ProjektInfo* pi, ProjektInfo* np, bool ok, int64_t windowStart, int64_t windowEnd,
                              int rate) {
    if (!ok) {
        KeepRunning = 1;
        CloseAndDeleteProjekt(np);
        return nullptr;
    }
    np->pi_SampleRate = rate;
    const double factor = static_cast<double>(rate) / pi->pi_SampleRate;
    CopyRangeEntries(pi, np, static_cast<int32_t>(windowStart), static_cast<int32_t>(windowEnd));
    CopyCursorEntries(pi, np, static_cast<int32_t>(windowStart), static_cast<int32_t>(windowEnd),
                      -static_cast<int32_t>(windowStart), 0, 1.0);
    // Every position on the new timeline follows the rate: the display sections,
    // the ranges and both marker lists (the beat markers too).
    ShiftPositions(np, np->pi_Length, 0, np->pi_Length, SHIFT_SCALE, factor, 0, 1);
    for (EngineList* list : {&np->pi_MarkerLists[0], &np->pi_MarkerLists[1], &np->pi_RangeList})
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(list); m; m = NextOf(m))
            m->mle_Time = static_cast<int64_t>(static_cast<double>(m->mle_Time) * factor);
    // The description of a broadcast wave goes with it, its time reference at the
    // new rate; the new file takes it and the markers when it is finished.
    CopyBwfInfo(pi, np);
    np->pi_State |= PS_WRITECHUNKS;
    // The time stretch dialog's preview takes the settings as they stand now as
    // already processed.
    RememberStretchSettings();
    // The new file is written out whole at once (a project without a window of its
    // own, another project's object or the room simulator reads it); the project
    // then counts one change past the source, so its caption carries the modified
    // mark and closing it asks whether to save it.
    np->pi_ChangeCount = 1;
    if (auto f = GetAudioFileHooks().saveWaveProjectIfModified) f(np);
    np->pi_ChangeCount = pi->pi_ChangeCount + 1;
    if (auto f = GetObjectEditHooks().updateProjectCaption) f(np);
    return np;
}

// Qualities 1 and 2: the sample-pointer converters (linear, or the 32-tap sinc
// filter before or after the interpolation).
ProjektInfo* ResampleProject(ProjektInfo* pi, int rate, const char* name, const char* folder, int taps) {
    const double ratio = static_cast<double>(rate) / pi->pi_SampleRate;
    const int64_t frames = static_cast<int64_t>(static_cast<double>(pi->pi_Length) * ratio);
    ProjektInfo* np = RequestConvertedProject(pi, name, folder, frames, rate);
    if (!np) return nullptr;
    KeepRunning = 1;
    AbortPolling = 1;
    int32_t tracks = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ++tracks;
    int32_t i = 0;
    SampleInfo* nt = HeadOf<SampleInfo>(&np->pi_TrackList);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && nt && KeepRunning;
         t = NextOf(t), nt = NextOf(nt), ++i) {
        const int64_t n = t->si_Size / std::max(1, t->si_Channels);
        if (taps == 0 && t->si_ElementBytes == 2) ResampleLinear16Range(t, nt, 0, n, 0, i, tracks, ratio);
        else if (taps == 0 && t->si_ElementBytes == 1) ResampleLinear8(t, nt, i, tracks, ratio);
        else if (ratio > 1) ResampleSincUp(t, nt, 0, n, 0, i, tracks, ratio, taps);
        else ResampleSincDown(t, nt, 0, n, 0, i, tracks, ratio, taps);
        CopyTrackDisplays(t, nt);
        CalcCoarsePeaks(nt, 0, 0, 0);
    }
    AbortPolling = 0;
    return FinishConversion(pi, np, KeepRunning != 0, 0, pi->pi_Length, rate);
}

}  // namespace

int SampleRateConversionOwnWindow() { return g_ownWindow; }

bool RunChangeSampleRateDialog(int32_t sourceRate) {
    PolyphaseSetup().sourceRate = sourceRate;
    CDSP8 dlg;
    return dlg.DoModal() == pw::IDOK;
}

ProjektInfo* ResampleProjectToRate(ProjektInfo* pi, const char* name, const char* folder, int64_t windowStart,
                                   int64_t windowEnd, int32_t rate, int32_t quality) {
    SampleInfo* first = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    if (!first || !name || !folder) return nullptr;
    quality = std::clamp(quality, 1, 5);
    rate = std::clamp(rate, 1000, 192000);
    const int source = pi->pi_SampleRate;
    if (source < 1000 || source > 192000) {
        ShowMessage(std::string("The project ") + pi->pi_Name + " has an unusable sample rate (" +
                        std::to_string(source) + " Hz).", 0);
        return nullptr;
    }
    if (source == rate) return nullptr;
    const int taps = quality <= 2 ? 32 : TapsForQuality(quality);
    windowStart = std::max<int64_t>(0, windowStart);
    windowEnd = std::clamp<int64_t>(windowEnd, windowStart, pi->pi_Length);
    const double ratio = static_cast<double>(rate) / source;
    const int64_t frames = static_cast<int64_t>(static_cast<double>(windowEnd - windowStart) * ratio);
    ProjektInfo* np = RequestConvertedProject(pi, name, folder, frames, rate);
    if (!np) return nullptr;
    KeepRunning = 1;
    AbortPolling = 1;
    bool ok = true;
    {
        ProgressWindow window(kResamplingText);
        int32_t tracks = 0, i = 0;
        for (SampleInfo* t = first; t; t = NextOf(t)) ++tracks;
        const int32_t blocks = static_cast<int32_t>((windowEnd - windowStart) / 64000 + 1);
        SampleInfo* nt = HeadOf<SampleInfo>(&np->pi_TrackList);
        for (SampleInfo* t = first; t && nt && ok; t = NextOf(t), nt = NextOf(nt), ++i) {
            StartProgress(0, blocks, kResamplingText, i, tracks);
            ok = ConvertTrackRate(t, nt, windowStart, windowEnd, frames, source, rate, taps);
            EndProgress();
            CopyTrackDisplays(t, nt);
            CalcCoarsePeaks(nt, 0, 0, 0);
        }
    }
    AbortPolling = 0;
    FreeResampleBuffers(PolyphaseBuffers());
    return FinishConversion(pi, np, ok, windowStart, windowEnd, rate);
}

ProjektInfo* ConvertRateHighQuality(ProjektInfo* pi, double ratio, const char* name, const char* folder, int32_t,
                                    int32_t taps, int32_t, int32_t openWindow) {
    if (!pi || !(ratio > 0.0)) return nullptr;
    const int32_t quality = taps >= 1024 ? 5 : taps >= 256 ? 4 : 3;
    const int32_t rate = static_cast<int32_t>(std::lround(pi->pi_SampleRate * ratio));
    const int kept = g_ownWindow;
    g_ownWindow = openWindow ? 1 : 0;
    ProjektInfo* np = ResampleProjectToRate(pi, name, folder, 0, pi->pi_Length, rate, quality);
    g_ownWindow = kept;
    return np;
}

namespace {

// The first selected object of a virtual project made for one wave project.
PlayListEntry* ProcessObject(ProjektInfo* pi) {
    if (!IsOneWaveView(pi)) return nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED)) return o;
    return nullptr;
}

}  // namespace

int32_t GetProcessLength(ProjektInfo* pi) {
    if (!pi) return 0;
    if (IsOneWaveView(pi)) {
        const PlayListEntry* o = ProcessObject(pi);
        return o ? o->ple_EndZeit - o->ple_StartZeit : 0;
    }
    return std::abs(pi->pi_RangeInfo.ri_Right - pi->pi_RangeInfo.ri_Left);
}

int32_t GetProcessSampleRate(ProjektInfo* pi) {
    if (!pi) return 0;
    if (IsOneWaveView(pi))
        if (const PlayListEntry* o = ProcessObject(pi); o && o->ple_Source) return o->ple_Source->pi_SampleRate;
    return pi->pi_SampleRate;
}

int32_t& ImpulseResponseIdOf(ProjektInfo* pi) { return pi->pi_Extra[0]; }

std::string ResampledCopyName(ProjektInfo* pi, int32_t rate) {
    const std::string own = pi->pi_Name;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "#%02dkHz", rate / 1000);
    std::string ext = GetExtension(own);
    if (ImpulseResponseIdOf(pi) != 0) ext = ".IMR";
    else if (ext.empty()) ext = pi->pi_Extension[0] ? std::string(".") + pi->pi_Extension : ".HDP";
    return Stem(own) + suffix + ext;
}

ProjektInfo* MakeResampledProjectCopy(ProjektInfo* pi, int32_t rate) {
    if (!pi || !HeadOf<SampleInfo>(&pi->pi_TrackList)) return nullptr;
    const bool impulse = ImpulseResponseIdOf(pi) != 0;
    const std::string name = ResampledCopyName(pi, rate);
    const std::string folder = pi->pi_Folder;
    ProjektInfo* np = ResampleProjectToRate(pi, name.c_str(), folder.c_str(), 0, pi->pi_Length, rate, 3);
    if (!np) return nullptr;
    if (impulse) {
        // A fresh id of its own, never 0.
        std::srand(plat::os::GetTickCount());
        int32_t id = 0;
        // Summed unsigned: the shifted parts overlap and may pass INT32_MAX.
        while (id == 0)
            id = static_cast<int32_t>((static_cast<uint32_t>(std::rand()) << 18) + (static_cast<uint32_t>(std::rand()) << 8) +
                                      static_cast<uint32_t>(std::rand()));
        ImpulseResponseIdOf(np) = id;
    }
    SampleInfo* first = HeadOf<SampleInfo>(&np->pi_TrackList);
    if (first && (first->si_Flags & 3) == SF_RAM && GetAudioFileHooks().saveProjektFile) {
        std::string path;
        JoinPath(np->pi_Folder, np->pi_Name, &path);
        if (!GetAudioFileHooks().saveProjektFile(np, path.c_str())) {
            ShowMessage("The rate-converted copy " + path + " could not be saved.", 0);
        }
    }
    return np;
}

namespace {

// A one-track view: its wave is converted and the new wave takes the place of
// its object, the view's timeline following the new rate.
ProjektInfo* ChangeViewRate(ProjektInfo* view, int target, int quality) {
    ProjektInfo* shown = GetShownWaveProjekt(view);
    if (!shown) return nullptr;
    RedrawProject(view);
    view->pi_CurrentRange = nullptr;
    view->pi_RangeInfo.ri_Left = 0;
    view->pi_RangeInfo.ri_Right = view->pi_Length;
    RedrawProject(view);
    std::string sourceName;
    int32_t sourceStart = 0, sourceEnd = 0;
    PlayListEntry* object = nullptr;
    if (!PrepareRangeObject(view, 6, &sourceName, &sourceStart, &sourceEnd, &object, 0, view->pi_Length) || !object ||
        !object->ple_Source || !IsProjektValid(object->ple_Source))
        return nullptr;
    ProjektInfo* wave = object->ple_Source;
    SampleInfo* first = HeadOf<SampleInfo>(&wave->pi_TrackList);
    if (!first) return nullptr;
    // The shown wave's name with the first number no open project of that name has.
    const std::string folder = shown->pi_Folder;
    const std::string ext = (first->si_Flags & 3) == SF_RAM ? ".RAP" : ".HDP";
    std::string name;
    for (int n = 0;; ++n) {
        name = Stem(shown->pi_Name) + std::to_string(n) + ext;
        if (!FindProjekt(name.c_str(), 1, 0, folder.c_str())) break;
    }
    wave->pi_CurrentRange = nullptr;
    wave->pi_RangeInfo.ri_Left = 0;
    wave->pi_RangeInfo.ri_Right = wave->pi_Length;
    g_ownWindow = 0;
    ProjektInfo* np = quality <= 2 ? ResampleProject(wave, target, name.c_str(), folder.c_str(), TapsForQuality(quality))
                                   : ResampleProjectToRate(wave, name.c_str(), folder.c_str(), 0, wave->pi_Length, target,
                                                           quality);
    if (!np) return nullptr;
    const double ratio = static_cast<double>(target) / (view->pi_SampleRate > 0 ? view->pi_SampleRate : target);
    SetProjektSampleRate(view, target);
    ScaleProjectPositions(view, ratio);
    view->pi_RangeInfo.ri_Left = static_cast<int32_t>(view->pi_RangeInfo.ri_Left * ratio);
    view->pi_RangeInfo.ri_Right = static_cast<int32_t>(view->pi_RangeInfo.ri_Right * ratio);
    SampleInfo* track = HeadOf<SampleInfo>(&view->pi_TrackList);
    if (track) DeleteTrackRange(view, track, 0, view->pi_Length, 0, 0);
    SetProjectLength(view, np->pi_Length);
    np->pi_CurrentRange = nullptr;
    np->pi_RangeInfo.ri_Left = 0;
    np->pi_RangeInfo.ri_Right = np->pi_Length;
    if (GI) GI->gi_CurrentProject = np;
    view->pi_ShownWave = np;
    PlayListEntry* placed = InsertWaveObject(view, 0, 0, 0xC0C0C0, kSchemeObjectFillColour, 0, "", 1, nullptr, 1, 0);
    if (auto f = GetOneTrackViewHooks().refreshCaption) f(view);
    CreateUndoProjekt(view, 592, 0, 0);
    NotifyObjectChanged(view, placed, 1);
    return np;
}

// A wave project: the new project's file is asked for, then written.
ProjektInfo* ChangeWaveRate(ProjektInfo* pi, int target, int quality, int32_t openWindow) {
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    std::string folder = pi->pi_Folder;
    std::string name = Stem(pi->pi_Name) + "_" + std::to_string(target / 1000) + "KHz.HDP";
    const bool ram = (first->si_Flags & 3) == SF_RAM;
    for (;;) {
        if (!SelectFileRequester(311, &folder, &name, 21265)) return nullptr;
        std::string chosen, own;
        SetFileExtension(&name, ".HDP", 1);
        JoinPath(folder, name, &chosen);
        std::string ownName = pi->pi_Name;
        SetFileExtension(&ownName, ".HDP", 1);
        JoinPath(pi->pi_Folder, ownName, &own);
        if (strcasecmp(chosen.c_str(), own.c_str()) == 0) {
            ShowMessageRes(1564, 0);
            continue;
        }
        std::string wav = chosen;
        SetFileExtension(&wav, ".WAV", 1);
        const bool exists = plat::os::PathExists(plat::os::ToLocalPath(chosen)) ||
                            plat::os::PathExists(plat::os::ToLocalPath(wav));
        if (exists) {
            char text[1200];
            std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), chosen.c_str());
            if (TwoChoiceRequester(text, 333, 21368, nullptr, 0) != 1) continue;
            plat::os::DeleteFileWin(plat::os::ToLocalPath(chosen));
            plat::os::DeleteFileWin(plat::os::ToLocalPath(wav));
        }
        break;
    }
    RedrawProject(pi);
    pi->pi_CurrentRange = nullptr;
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = pi->pi_Length;
    RedrawProject(pi);
    SetFileExtension(&name, ram ? ".RAP" : ".HDP", 1);
    g_ownWindow = openWindow ? 1 : 0;
    const double ratio = static_cast<double>(target) / pi->pi_SampleRate;
    // The pointer converters run at any pair of rates (equal rates give a filtered
    // copy); the polyphase converter makes nothing of equal rates.
    ProjektInfo* np = quality <= 2 ? ResampleProject(pi, target, name.c_str(), folder.c_str(), TapsForQuality(quality))
                                   : ConvertRateHighQuality(pi, ratio, name.c_str(), folder.c_str(), 0,
                                                            TapsForQuality(quality), 0, openWindow);
    g_ownWindow = 0;
    return np;
}

}  // namespace

ProjektInfo* ChangeSampleRate(ProjektInfo* pi, int32_t openWindow) {
    if (!pi) return nullptr;
    const bool view = IsOneWaveView(pi);
    ProjektInfo* wave = view ? GetShownWaveProjekt(pi) : pi;
    SampleInfo* first = wave ? HeadOf<SampleInfo>(&wave->pi_TrackList) : nullptr;
    // A physical project: a wave project in memory or on disk (a MIDI project's
    // track is neither), or a view made for one.
    const bool physical = first && (view || (pi->pi_Kind == 1 && (first->si_Flags & (SF_RAM | SF_FILE)) &&
                                             !(first->si_Flags & SF_MIDI)));
    if (!physical) {
        ShowMessageRes(21254, 0);
        return nullptr;
    }
    if (!view && first->si_Bits <= 8) {
        ShowMessageRes(21417, 0);
        return nullptr;
    }
    if (wave->pi_SampleRate < 1000 || wave->pi_SampleRate > 192000) {
        ShowMessage(std::string("The project ") + wave->pi_Name + " has an unusable sample rate (" +
                        std::to_string(wave->pi_SampleRate) + " Hz).", 0);
        return nullptr;
    }
    // Escape asks whether to abort while the conversion runs.
    AbortPolling = 1;
    KeepRunning = 1;
    ProjektInfo* np = nullptr;
    if (RunChangeSampleRateDialog(wave->pi_SampleRate)) {
        const ResampleSetup& s = PolyphaseSetup();
        const int target = std::clamp(s.targetRate, 1000, 192000);
        np = view ? ChangeViewRate(pi, target, s.quality) : ChangeWaveRate(pi, target, s.quality, openWindow);
    }
    AbortPolling = 0;
    KeepRunning = 1;
    return np;
}
