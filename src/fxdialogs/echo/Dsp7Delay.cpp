// DSP 7: stage tables, the stage bank over a stream of values, the in-place run
// over a sample's range, and the dialog.
#include "fxdialogs/echo/Dsp7Delay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/devices/AudioUnits.h"
#include "audio/play/PlayControl.h"
#include "edit/objects/ObjectEditHooks.h"
#include "fxdialogs/echo/EchoEngine.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"
#include "edit/destructive/OfflineProcessing.h"
#include "storage/AudioFileHooks.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/Records.h"
#include "engine/samples/VPointer.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "storage/open/OpenProjects.h"

namespace {

// A stage gain of 1 or more makes its comb grow without end.
constexpr float kMaxStageGain = 0.999f;

// Drops the fraction toward zero, so -3.7 becomes -3, and limits the result to the 16-bit range.
// The limit comes before the cast because converting an out-of-range float to an integer is
// undefined.
int16_t Saturate16(float v) {
    const float t = std::trunc(v);
    // NaN is the one value unequal to itself. std::clamp would pass it on to the cast, so it
    // becomes silence here.
    if (!(t == t)) return 0;
    return static_cast<int16_t>(std::clamp(t, -32768.0f, 32767.0f));
}

}  // namespace

// One instance, built at the first call. The dialog edits it through the reference, while the
// processing functions work on a copy taken at their start.
Dsp7Settings& GetDsp7Settings() {
    static Dsp7Settings s;
    return s;
}

// The lengths must be complete before the gains, which are powers of length ratios. After a
// refusal nothing has been written to out.
bool MakeDsp7Tables(int32_t delay, float feedback, int32_t firstStage, int32_t endStage, Dsp7Tables* out) {
    if (!out || delay < 1 || firstStage < 0 || endStage > 12 || firstStage > endStage) return false;
    if (!std::isfinite(feedback)) return false;
    // Lengths rise from D to 1.5 D, cut to whole samples: delay 185 gives 185 for stage 0, 193 for
    // stage 1 and 277 for stage 11. They do not decrease with k, so length[11] is large enough as
    // the shared history size.
    for (int k = 0; k < 12; ++k)
        out->length[k] = k == 0 ? delay : static_cast<int32_t>((1.0f + static_cast<float>(k) / 22.0f) * delay);
    const float sign = feedback < 0 ? -1.0f : 1.0f;
    for (int k = 0; k < 12; ++k) {
        // A longer stage repeats less often, so its gain is the feedback raised to the length
        // ratio, which gives the stages equal decay per sample before 0.024 is added. With 185 and
        // 0.9595, stage 11 gets 0.9595^(277/185), about 0.940, and ends at about 0.964.
        float g = k == 0 ? feedback
                         : sign * std::pow(std::fabs(feedback), static_cast<float>(out->length[k]) /
                                                                    static_cast<float>(out->length[0])) + 0.024f;
        // The added 0.024 can push a gain past 1: feedback 0.99 with delay 185 makes about 1.014
        // for stage 1, which is held at 0.999.
        out->gain[k] = std::clamp(g, -kMaxStageGain, kMaxStageGain);
    }
    return true;
}

int32_t RunDsp7(const Dsp7Settings& s, const float* in, int32_t n, int16_t* out) {
    Dsp7Tables t;
    if (!MakeDsp7Tables(s.delay, s.feedback, s.firstStage, s.endStage, &t)) return -1;
    const int32_t L11 = t.length[11];
    if (n <= L11 || !in || !out) return 0;
    std::vector<float> history(static_cast<size_t>(L11), 0.0f);
    std::vector<float> rings[12];
    int32_t ringPos[12] = {};
    for (int k = 0; k < 12; ++k) rings[k].assign(static_cast<size_t>(t.length[k]), 0.0f);
    // An empty stage range would divide by zero in the average. With it the sum stays 0 and the
    // outputs are silent.
    const bool any = s.endStage > s.firstStage;
    const float w = any ? 1.0f / static_cast<float>(s.endStage - s.firstStage) : 0.0f;
    int32_t next = 0;  // where the next input goes in the history: the oldest value
    // KeepRunning turning 0 ends the loop early, yet the return value is still n - L11, so a
    // caller that can be stopped has to test KeepRunning itself, as ProcessDsp7 does.
    for (int32_t d = 0; d < n && KeepRunning; ++d) {
        const float x = in[d];
        if (d < L11) {
            history[static_cast<size_t>(next)] = x;
            next = next + 1 == L11 ? 0 : next + 1;
            continue;
        }
        float tk[12];
        // Stage k takes the input of length[k] values ago. With L11 277 and next 10, a length of
        // 185 gives -175, wrapped to 102; stage 11 lands on next itself, the oldest value. The
        // reads must precede the store of x, which overwrites that slot.
        for (int k = 0; k < 12; ++k) {
            int32_t p = next - t.length[k];
            if (p < 0) p += L11;
            tk[k] = history[static_cast<size_t>(p)];
        }
        history[static_cast<size_t>(next)] = x;
        next = next + 1 == L11 ? 0 : next + 1;
        float sum = 0.0f;
        for (int k = s.firstStage; k < s.endStage; ++k) {
            // The slot about to be overwritten holds what the stage stored length[k] outputs ago,
            // which is its feedback signal.
            const float y = rings[k][static_cast<size_t>(ringPos[k])];
            const float g = t.gain[k];
            // Algorithm 3 matches neither branch, so the sum stays 0 and the output is silent.
            if (s.algorithm == 1) {
                tk[k] = tk[k] + g * y;
                sum += w * tk[k];
            } else if (s.algorithm == 2) {
                tk[k] = tk[k] + g * y;
                // The input enters with gain -g and the delayed path with 1 - g * g, the usual
                // all-pass form, which keeps the level equal at all frequencies.
                sum += w * ((1.0f - g * g) * tk[k] - g * x);
            }
        }
        // Stored once the old values have been used above. Where the feedback term was added it is
        // stored too, which is what makes the echoes recur.
        for (int k = 0; k < 12; ++k) {
            rings[k][static_cast<size_t>(ringPos[k])] = tk[k];
            if (++ringPos[k] == t.length[k]) ringPos[k] = 0;
        }
        out[d - L11] = Saturate16(sum);
    }
    return n - L11;
}

int ProcessDsp7(SampleInfo* sample, int32_t start, int32_t end, int32_t progressIndex, int32_t progressCount) {
    const Dsp7Settings s = GetDsp7Settings();
    Dsp7Tables t;
    if (!sample || sample->si_ElementBytes != 2 || !MakeDsp7Tables(s.delay, s.feedback, s.firstStage, s.endStage, &t))
        return 0;
    const int32_t L11 = t.length[11];
    // Reading starts L11 values before start, so the first output belongs to start itself. With
    // L11 277 and a range of 1000 values, n is 446 and 169 outputs are written from start on.
    const int32_t n = end - start - 2 * L11;
    const int64_t from = int64_t{start} - L11;
    // The range needs L11 real values in front of it; ProcessDsp7Block fills such a gap with zeros
    // instead.
    if (n <= 0 || from < 0 || from + n > sample->si_Size) return 0;
    std::vector<float> in(static_cast<size_t>(n));
    VPointer* rd = CreateSamplePointer(sample, from, VP_READ, "Dsp7Delay", __LINE__, 0);
    if (!rd) return 0;
    // The input is copied out completely before anything is written back, so results cannot feed
    // into values still to be read.
    for (int32_t d = 0; d < n; ++d) in[static_cast<size_t>(d)] = ReadPointerValue(rd);
    FreePointer(rd, "Dsp7Delay", __LINE__);
    StartProgress(start, start + n, 21313, progressIndex, progressCount);
    std::vector<int16_t> out(static_cast<size_t>(n));
    const int32_t produced = RunDsp7(s, in.data(), n, out.data());
    EndProgress();
    // A stopped run leaves the sample untouched, because writing starts below this test.
    if (produced <= 0 || !KeepRunning) return 0;
    VPointer* wr = CreateSamplePointer(sample, start, VP_WRITE | VP_PEAKS, "Dsp7Delay", __LINE__, 0);
    if (!wr) return 0;
    for (int32_t i = 0; i < produced; ++i) WritePointerValue(wr, out[static_cast<size_t>(i)]);
    FreePointer(wr, "Dsp7Delay", __LINE__);
    return 1;
}

int32_t ProcessDsp7Block(SampleInfo* sample, int32_t start, int32_t count, int16_t* out) {
    const Dsp7Settings s = GetDsp7Settings();
    Dsp7Tables t;
    if (!sample || !out || sample->si_ElementBytes != 2 ||
        !MakeDsp7Tables(s.delay, s.feedback, s.firstStage, s.endStage, &t))
        return 0;
    const int32_t L11 = t.length[11];
    const int32_t n = count - 2 * L11;
    if (n <= L11) return 0;
    // The values from L11 before the start; before the sample's start they read as silence.
    std::vector<float> in(static_cast<size_t>(n), 0.0f);
    const int64_t from = int64_t{start} - L11;
    // The number of leading zeros. With start 100 and L11 277, from is -177, so in[0..177) stays
    // zero and in[177] takes the sample's first value.
    const int64_t skip = std::max<int64_t>(0, -from);
    // The index in the input just past the last value the sample can supply; from there to n the
    // zeros remain.
    const int64_t avail = std::min<int64_t>(n, sample->si_Size - std::max<int64_t>(from, 0) + skip);
    if (avail > skip) {
        VPointer* rd = CreateSamplePointer(sample, std::max<int64_t>(from, 0), VP_READ, "Dsp7Delay", __LINE__, 0);
        if (!rd) return 0;
        for (int64_t d = skip; d < avail; ++d) in[static_cast<size_t>(d)] = ReadPointerValue(rd);
        FreePointer(rd, "Dsp7Delay", __LINE__);
    }
    return std::max(0, RunDsp7(s, in.data(), n, out));
}

// Plays the project's first track. The position moves on by the unit's frames even when there was
// no buffer or nothing left to process, so time keeps running past the sample's end.
int Dsp7PlayHook(AudioOutUnit* u) {
    if (!u || !u->pu_Project) return 0;
    int16_t* out = NextPreviewDeviceBuffer(u);
    SampleInfo* si = HeadOf<SampleInfo>(&u->pu_Project->pi_TrackList);
    if (out && si && si->si_Channels > 0) {
        const int32_t c = si->si_Channels;
        const int64_t start = int64_t{u->pu_RenderPosition} * c;
        // The buffer holds the sample's interleaved values as one stream.
        const int64_t count = std::min<int64_t>(u->pu_BufferBytes / 2, si->si_Size - start);
        if (count > 0 && start <= INT32_MAX)
            ProcessDsp7Block(si, static_cast<int32_t>(start), static_cast<int32_t>(count), out);
    }
    u->pu_RenderPosition += u->pu_Frames;
    return 1;
}

void ApplyDsp7(ProjektInfo* pi) {
    if (!pi) return;
    // The range's two ends may be stored in either order.
    const int32_t left = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    const int32_t right = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    if (left == right) {
        MsgNoRangeMarked();
        return;
    }
    AbortPolling = 1;
    // Set afresh because a 0 left by an earlier stop would end the loop before its first sample.
    KeepRunning = 1;
    int32_t count = 0, index = 0;
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si)) ++count;
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si && KeepRunning; si = NextOf(si), ++index) {
        // The range counts frames, while ProcessDsp7 counts interleaved values.
        const int32_t ch = std::max(1, si->si_Channels);
        ProcessDsp7(si, left * ch, right * ch, index, count);
    }
    AbortPolling = 0;
    KeepRunning = 1;
    CalcAllPeaks(pi, left, right - left);
    RedrawUsingVirtualProjekts(pi, 0);
    pi->pi_ChangeCount++;
    if (auto f = GetObjectEditHooks().updateProjectWindow) f(pi, 0);
    // A hard-disk wave project keeps its data in its file: written there now.
    if (auto f = GetAudioFileHooks().saveWaveProjectIfModified) f(pi);
    FlushSampleCaches(pi);
}

namespace {

namespace pw = plat::win;

// Edits go straight into the process-wide settings, without a working copy, so a running preview
// uses them from its next block and Cancel does not take them back.
class CDSP7 : public pw::DialogWindow {
public:
    CDSP7() : pw::DialogWindow(1562, pw::GetActiveWindow()) {}

protected:
    bool OnInitDialog() override {
        Dsp7Settings& s = GetDsp7Settings();
        // The algorithm restarts at 1 with each opening; the other settings keep their last
        // values.
        s.algorithm = 1;
        Show();
        return true;
    }
    void Show() {
        const Dsp7Settings& s = GetDsp7Settings();
        char text[64];
        std::snprintf(text, sizeof text, "%d", s.delay);
        pw::SetDlgItemText(Handle(), 379, text);
        std::snprintf(text, sizeof text, "%f", s.feedback);
        pw::SetDlgItemText(Handle(), 380, text);
        std::snprintf(text, sizeof text, "%d", s.firstStage);
        pw::SetDlgItemText(Handle(), 381, text);
        std::snprintf(text, sizeof text, "%d", s.endStage);
        pw::SetDlgItemText(Handle(), 382, text);
        for (int id = 376; id <= 378; ++id) pw::CheckDlgButton(Handle(), id, s.algorithm == id - 375 ? 1 : 0);
    }
    bool OnCommand(int id, int code, pw::HWND) override {
        Dsp7Settings& s = GetDsp7Settings();
        if (code == pw::EN_CHANGE && id >= 379 && id <= 382) {
            const std::string text = pw::GetDlgItemString(Handle(), id);
            switch (id) {
                // Text without digits reads as 0. For the delay that makes MakeDsp7Tables refuse,
                // so nothing is processed until a usable number is there.
                case 379: s.delay = static_cast<int16_t>(std::atol(text.c_str())); break;
                case 380: s.feedback = static_cast<float>(std::atof(text.c_str())); break;
                case 381: s.firstStage = static_cast<int32_t>(std::atol(text.c_str())); break;
                default: s.endStage = static_cast<int32_t>(std::atol(text.c_str())); break;
            }
            return true;
        }
        if (id >= 376 && id <= 378) {
            s.algorithm = static_cast<int16_t>(id - 375);
            return true;
        }
        if (id == 383) {
            // "TEST": a running preview ends; otherwise one starts through Dsp7PlayHook.
            if (project && EndEffectPreview(project, kDsp7PreviewKind)) StartEffectPreview(project, Handle(), kDsp7PreviewKind, -1);
            return true;
        }
        return false;
    }
    // Playback ends before the dialog closes, here and in OnOK, where ApplyDsp7 may rewrite the
    // sample next.
    void OnCancel() override {
        if (PlaybackActive) AbortPlay(0);
        pw::DialogWindow::OnCancel();
    }
    void OnOK() override {
        if (PlaybackActive) AbortPlay(0);
        pw::DialogWindow::OnOK();
    }

public:
    ProjektInfo* project = nullptr;
};

}  // namespace

int RunDsp7Dialog(ProjektInfo* pi) {
    CDSP7 dlg;
    // Must be set before DoModal, since the "TEST" button does nothing without a project. The
    // dialog does not own it.
    dlg.project = pi;
    return dlg.DoModal() == pw::IDOK ? 1 : 0;
}

void RunDsp7Command(ProjektInfo* pi) {
    if (!pi || !CheckEffectBitDepth(pi)) return;
    if (pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right) {
        MsgNoRangeMarked();
        return;
    }
    if (RunDsp7Dialog(pi)) ApplyDsp7(pi);
}
